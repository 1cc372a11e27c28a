# Settings record and date.ini, with the INI reader and writer (no window toolkit).
add_library(stampora_settings STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/inifile.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/inifile.h
  ${CMAKE_CURRENT_SOURCE_DIR}/settings.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/settings.h
)
add_library(Stampora::settings ALIAS stampora_settings)
target_include_directories(stampora_settings PUBLIC ${PROJECT_SOURCE_DIR})
