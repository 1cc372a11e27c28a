# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a help2man include file with a section per command of PROGRAM, as `PROGRAM --help`
# lists them under "Commands:": "INFO COMMAND" holds the text of `PROGRAM info --help`, kept as
# printed, and so on. Run with cmake -DPROGRAM=... -DOUTPUT=... -P.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE usage RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${status}")
endif()
string(REGEX MATCH "\nCommands:\n(  [^\n]*\n)+" listed "${usage}")
string(REGEX MATCHALL "\n  [a-z][a-z-]*" commands "${listed}")
if(NOT commands)
  message(FATAL_ERROR "${PROGRAM} --help lists no commands:\n${usage}")
endif()

set(include "")
foreach(command IN LISTS commands)
  string(STRIP "${command}" command)
  execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${command} --help failed: ${status}")
  endif()
  # roff: a backslash is written \e, a minus sign \- (a bare "-" may print as a hyphen); a line
  # that starts with a dot or an apostrophe gets \& first.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REPLACE "-" "\\-" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(TOUPPER "${command}" title)
  string(APPEND include "[${title} COMMAND]\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${include}")
