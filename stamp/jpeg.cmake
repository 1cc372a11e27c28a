# JPEG picture on libjpeg's v6 interface (libjpeg-turbo): no window toolkit.
add_library(stampora_jpeg STATIC
  ${CMAKE_CURRENT_LIST_DIR}/jpegpicture.h
  ${CMAKE_CURRENT_LIST_DIR}/jpegpicture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workingbitmap.h
  ${CMAKE_CURRENT_LIST_DIR}/jpegcodec.h
  ${CMAKE_CURRENT_LIST_DIR}/jpegcodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpegfileio.h
  ${CMAKE_CURRENT_LIST_DIR}/jpegfileio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/orient.cpp
)
add_library(Stampora::jpeg ALIAS stampora_jpeg)
target_include_directories(stampora_jpeg PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(stampora_jpeg PRIVATE JPEG::JPEG)
