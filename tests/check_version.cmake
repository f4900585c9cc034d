# SPDX-License-Identifier: MIT
# Fails unless everything that shows the version shows project(VERSION):
# each program's --version (except those in NO_VERSION_OPTION), the footer of
# each manual page as the build made it, and an entry for the version in
# CHANGELOG.md, dated, below the Unreleased section.
#
#   cmake -DVERSION=1.0.0 -DBIN_DIR=dir -DPROGRAMS=a,b -DNO_VERSION_OPTION=a
#         -DMAN_DIR=dir -DCHANGELOG=CHANGELOG.md -P check_version.cmake

cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")
string(REPLACE "," ";" NO_VERSION_OPTION "${NO_VERSION_OPTION}")
string(REPLACE "." "\\." version_pattern "${VERSION}")
# A string, not a list: what a program prints may hold "[" or ";".
set(problems "")

if(NOT PROGRAMS)
  string(APPEND problems "\n  no program to check")
endif()
foreach(program ${PROGRAMS})
  if(NOT program IN_LIST NO_VERSION_OPTION)
    execute_process(COMMAND ${BIN_DIR}/${program} --version
      OUTPUT_VARIABLE shown ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT shown STREQUAL "${program} ${VERSION}\n" OR NOT errors STREQUAL "")
      string(STRIP "${shown}" shown)
      string(STRIP "${errors}" errors)
      string(APPEND problems "\n  ${program} --version gave status ${status}, \"${shown}\" and \"${errors}\"")
    endif()
  endif()

  # .TH NAME SECTION DATE SOURCE MANUAL: the source is "program version".
  file(STRINGS ${MAN_DIR}/${program}.1 title REGEX "^\\.TH ")
  if(NOT title MATCHES "^\\.TH [^ ]+ 1 \"[^\"]+\" \"${program} ${version_pattern}\" ")
    string(APPEND problems "\n  the footer of ${program}.1 (${title}) does not show ${program} ${VERSION}")
  endif()
  file(READ ${MAN_DIR}/${program}.1 page)
  if(page MATCHES "@[A-Za-z_]+@")
    string(APPEND problems "\n  ${program}.1 keeps a placeholder: ${CMAKE_MATCH_0}")
  endif()
endforeach()

file(STRINGS ${CHANGELOG} sections REGEX "^## ")
list(GET sections 0 first)
if(NOT first STREQUAL "## [Unreleased]")
  string(APPEND problems "\n  CHANGELOG.md does not begin with an Unreleased section")
endif()
list(FILTER sections INCLUDE REGEX "^## \\[${version_pattern}\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
if(NOT sections)
  string(APPEND problems "\n  CHANGELOG.md has no dated entry \"## [${VERSION}] - YYYY-MM-DD\"")
endif()

if(problems)
  message(FATAL_ERROR "version ${VERSION} is not shown everywhere:${problems}")
endif()
