# SPDX-License-Identifier: GPL-3.0-or-later
# Reads CHANGELOG.md for the package's changelog and the AppStream release list.
#
# CHANGELOG.md has a section per release, newest first, headed "## VERSION (YYYY-MM-DD)", whose
# entries are Markdown list items ("- " then lines indented by two spaces); a section
# "## Unreleased" collects what the next release brings and is left out here.
#
# stampora_changelog(FILE VERSION MAINTAINER DEBIAN_REVISION DEBIAN_OUT RELEASES_VAR) writes the
# Debian changelog to DEBIAN_OUT (uncompressed) and sets RELEASES_VAR to the metainfo's
# <release> elements. VERSION, the project's, must be the newest release.

# Text kept in CMake lists: ";" and brackets would split or join list items, so they travel as
# these stand-ins until the text is written.
set(_changelog_semicolon "<SEMICOLON>")
set(_changelog_open "<OPENBRACKET>")
set(_changelog_close "<CLOSEBRACKET>")

function(_changelog_restore text out)
  string(REPLACE "${_changelog_semicolon}" ";" text "${text}")
  string(REPLACE "${_changelog_open}" "[" text "${text}")
  string(REPLACE "${_changelog_close}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Markdown's inline marks dropped: links keep their text, code spans and emphasis their words.
function(_changelog_plain text out)
  _changelog_restore("${text}" text)
  string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" text "${text}")
  string(REPLACE "`" "" text "${text}")
  string(REPLACE "**" "" text "${text}")
  string(REGEX REPLACE "(^|[ (])\\*([^* ][^*]*)\\*" "\\1\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Day of the week of a date (Zeller's congruence), as RFC 2822 names it.
function(_changelog_weekday year month day out)
  # Leading zeros dropped: "08" is no number to math().
  string(REGEX REPLACE "^0+([0-9])" "\\1" month "${month}")
  string(REGEX REPLACE "^0+([0-9])" "\\1" day "${day}")
  if(month LESS 3)
    math(EXPR month "${month} + 12")
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR k "${year} % 100")
  math(EXPR j "${year} / 100")
  math(EXPR h "(${day} + (13 * (${month} + 1)) / 5 + ${k} + ${k} / 4 + ${j} / 4 + 5 * ${j}) % 7")
  list(GET _changelog_weekdays ${h} name)
  set(${out} "${name}" PARENT_SCOPE)
endfunction()
set(_changelog_weekdays Sat Sun Mon Tue Wed Thu Fri)
set(_changelog_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

# One Debian changelog item: "  * " then the words, lines of at most 78 bytes (Cyrillic words
# count twice, so those lines end earlier; a word longer than a line gets one of its own).
function(_changelog_debian_item text out)
  string(REGEX REPLACE "[ \t]+" " " rest "${text}")
  string(STRIP "${rest}" rest)
  set(result "")
  set(lead "  * ")
  string(LENGTH "${rest}" length)
  while(length GREATER 74)
    string(SUBSTRING "${rest}" 0 75 head)
    string(FIND "${head}" " " cut REVERSE)
    if(cut LESS 1)
      string(FIND "${rest}" " " cut)
      if(cut LESS 1)
        break()
      endif()
    endif()
    string(SUBSTRING "${rest}" 0 ${cut} line)
    math(EXPR cut "${cut} + 1")
    string(SUBSTRING "${rest}" ${cut} -1 rest)
    string(APPEND result "${lead}${line}\n")
    set(lead "    ")
    string(LENGTH "${rest}" length)
  endwhile()
  string(APPEND result "${lead}${rest}\n")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(_changelog_xml text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(stampora_changelog file version maintainer revision debian_out releases_var)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(READ "${file}" text)
  string(REPLACE ";" "${_changelog_semicolon}" text "${text}")
  string(REPLACE "[" "${_changelog_open}" text "${text}")
  string(REPLACE "]" "${_changelog_close}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")

  # Each release: its version, date and items, the items of release N in items_N, separated
  # by newlines (an item is one line once its continuation lines are joined).
  set(releases "")
  set(current "")
  set(item "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      set(item "")
      if(line MATCHES "^## Unreleased[ \t]*$")
        set(current "")
      elseif(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)[ \t]*$")
        set(current "${CMAKE_MATCH_1}")
        list(APPEND releases "${current}")
        set(date_${current} "${CMAKE_MATCH_2};${CMAKE_MATCH_3};${CMAKE_MATCH_4}")
        set(items_${current} "")
      else()
        message(FATAL_ERROR "${file}: a release's heading is \"## VERSION (YYYY-MM-DD)\", not \"${line}\"")
      endif()
    elseif(current STREQUAL "")
      # the title, or the Unreleased section
    elseif(line MATCHES "^- (.*)$")
      string(APPEND items_${current} "\n${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  +([^ ].*)$")
      if(items_${current} STREQUAL "")
        message(FATAL_ERROR "${file}: release ${current}: an indented line before any \"- \" item")
      endif()
      string(APPEND items_${current} " ${CMAKE_MATCH_1}")
    elseif(NOT line MATCHES "^[ \t]*$")
      message(FATAL_ERROR "${file}: release ${current}: not a \"- \" item: \"${line}\"")
    endif()
  endforeach()

  if(NOT releases)
    message(FATAL_ERROR "${file}: no release \"## VERSION (YYYY-MM-DD)\"")
  endif()
  list(GET releases 0 newest)
  if(NOT newest STREQUAL version)
    message(FATAL_ERROR "${file}: the newest release is ${newest}, the project's version is ${version}: "
                        "head the version's entries \"## ${version} (YYYY-MM-DD)\"")
  endif()

  set(debian "")
  set(xml "")
  foreach(release IN LISTS releases)
    list(GET date_${release} 0 year)
    list(GET date_${release} 1 month)
    list(GET date_${release} 2 day)
    if(items_${release} STREQUAL "")
      message(FATAL_ERROR "${file}: release ${release} has no entries")
    endif()
    string(SUBSTRING "${items_${release}}" 1 -1 items)
    string(REPLACE "\n" ";" items "${items}")

    string(APPEND debian "stampora (${release}-${revision}) unstable; urgency=medium\n\n")
    string(APPEND xml "    <release version=\"${release}\" date=\"${year}-${month}-${day}\">\n"
                      "      <description>\n        <ul>\n")
    foreach(entry IN LISTS items)
      _changelog_plain("${entry}" entry)
      _changelog_debian_item("${entry}" lines)
      string(APPEND debian "${lines}")
      _changelog_xml("${entry}" entry)
      string(APPEND xml "          <li>${entry}</li>\n")
    endforeach()
    _changelog_weekday(${year} ${month} ${day} weekday)
    string(REGEX REPLACE "^0" "" month_index "${month}")
    math(EXPR month_index "${month_index} - 1")
    list(GET _changelog_months ${month_index} month_name)
    string(APPEND debian "\n -- ${maintainer}  ${weekday}, ${day} ${month_name} ${year} 12:00:00 +0000\n\n")
    string(APPEND xml "        </ul>\n      </description>\n    </release>\n")
  endforeach()

  string(REGEX REPLACE "\n\n$" "\n" debian "${debian}")
  # Rewritten only when it changed, so that an unchanged changelog is not compressed again.
  file(WRITE "${debian_out}.new" "${debian}")
  file(COPY_FILE "${debian_out}.new" "${debian_out}" ONLY_IF_DIFFERENT)
  file(REMOVE "${debian_out}.new")
  string(REGEX REPLACE "\n$" "" xml "${xml}")
  set(${releases_var} "${xml}" PARENT_SCOPE)
endfunction()
