add_library(stampora_pipeline STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pipeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline.h
)
target_include_directories(stampora_pipeline PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(stampora_pipeline PUBLIC stampora_jpeg stampora_draw stampora_datetext PRIVATE stampora_exif)
