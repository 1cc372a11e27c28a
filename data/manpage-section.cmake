# Writes a help2man include file whose section "STAMP COMMAND" holds the text of
# `PROGRAM stamp --help`, kept as printed. Run with cmake -DPROGRAM=... -DOUTPUT=... -P.
execute_process(COMMAND ${PROGRAM} stamp --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} stamp --help failed: ${status}")
endif()
# roff: a backslash is written \e, a minus sign \- (a bare "-" may print as a hyphen); a line
# that starts with a dot or an apostrophe gets \& first.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
file(WRITE ${OUTPUT} "[STAMP COMMAND]\n.nf\n${help}.fi\n")
