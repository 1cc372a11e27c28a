add_library(stampora_listdialogs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dirdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dirdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/photopreview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/photopreview.h
  ${CMAKE_CURRENT_LIST_DIR}/unit3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit3.h
)
set_target_properties(stampora_listdialogs PROPERTIES AUTOMOC ON)
target_include_directories(stampora_listdialogs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(stampora_listdialogs PUBLIC Qt6::Widgets stampora_settingsdialogs)
