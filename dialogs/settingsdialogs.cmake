# Date settings, quality and About windows, with the look and the error box text
# that every window of the program shares.
add_library(stampora_settingsdialogs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/formstyle.h
  ${CMAKE_CURRENT_LIST_DIR}/formstyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colorlist.h
  ${CMAKE_CURRENT_LIST_DIR}/colorlist.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dateedit.h
  ${CMAKE_CURRENT_LIST_DIR}/dateedit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linklabel.h
  ${CMAKE_CURRENT_LIST_DIR}/linklabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit2.h
  ${CMAKE_CURRENT_LIST_DIR}/unit2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit4.h
  ${CMAKE_CURRENT_LIST_DIR}/unit4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unit5.h
  ${CMAKE_CURRENT_LIST_DIR}/unit5.cpp
)
add_library(Stampora::settingsdialogs ALIAS stampora_settingsdialogs)
set_target_properties(stampora_settingsdialogs PROPERTIES AUTOMOC ON)
target_include_directories(stampora_settingsdialogs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(stampora_settingsdialogs PUBLIC Qt6::Widgets stampora_datetext PRIVATE stampora_draw)
# The two addresses of the About window and the Help menu are values of the build.
target_compile_definitions(stampora_settingsdialogs PRIVATE
  "STAMPORA_CONTACT_EMAIL=\"${STAMPORA_CONTACT_EMAIL}\""
  "STAMPORA_WEBSITE_URL=\"${STAMPORA_WEBSITE_URL}\"")
