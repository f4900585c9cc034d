# SPDX-License-Identifier: MIT
# Writes a text file as Windows users read it: lines ending in CR LF, and a
# UTF-8 byte order mark when it holds anything but ASCII, so that Notepad
# on a Japanese Windows does not take it for Shift_JIS.
#
#     cmake -DINPUT=page.1 -DOUTPUT=page.txt -DGROFF=/usr/bin/groff -P windows_text.cmake
#     cmake -DINPUT=README.txt -DOUTPUT=out/README.txt -P windows_text.cmake
#
# With GROFF, INPUT is a manual page in UTF-8, rendered as plain text: no
# bold or underline, and no hyphenation, whose U+2010 would break option
# names across lines. The register Windows is set to 1, so that the parts of
# a page that differ on Windows (.ie \n[Windows] ... .el ...) speak of it.

foreach(variable INPUT OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "windows_text.cmake: ${variable} is not set")
  endif()
endforeach()

if(DEFINED GROFF)
  execute_process(
    COMMAND ${GROFF} -Kutf-8 -man -Tutf8 -P-cbou -rHY=0 -rWindows=1 ${INPUT}
    OUTPUT_VARIABLE text
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff failed on ${INPUT} (${status}):\n${errors}")
  endif()
else()
  file(READ ${INPUT} text)
endif()

string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
# CMake has no byte escapes: look for a byte of 0x80 or more in hex.
string(HEX "${text}" hex)
if(hex MATCHES "^([0-7][0-9a-f])*[89a-f]")
  string(ASCII 239 187 191 mark)
  string(PREPEND text "${mark}")
endif()
file(WRITE ${OUTPUT} "${text}")
