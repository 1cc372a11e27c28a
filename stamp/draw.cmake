# Stamp drawing on a photo's raster, with QtGui's painter and fonts (no widgets).
add_library(stampora_draw STATIC
  drawstamp.cpp
  drawstamp.h
  workingbitmap.h
)
add_library(stampora::draw ALIAS stampora_draw)
target_include_directories(stampora_draw PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(stampora_draw PUBLIC Qt6::Gui)
