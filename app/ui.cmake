add_library(stampora_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/application.cpp
  ${CMAKE_CURRENT_LIST_DIR}/application.h
  ${CMAKE_CURRENT_LIST_DIR}/unit1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit1.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/widgets.h
)
set_target_properties(stampora_ui PROPERTIES AUTOMOC ON)
target_include_directories(stampora_ui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(stampora_ui PUBLIC
  Qt6::Widgets stampora_settings stampora_datetext stampora_pipeline
  stampora_listdialogs stampora_settingsdialogs)

add_executable(stampora ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(stampora PRIVATE stampora_ui)
