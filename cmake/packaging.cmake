# SPDX-License-Identifier: MIT
# Packages made by CPack from the install rules: every program declared with
# d88_program and its manual page, with the licence and the changelog.
#
#     cmake --workflow --preset release && cd build/release && cpack -G DEB
#
# gives d88unpack_<version>-<revision>_<arch>.deb, with the machine-readable
# copyright file, changelog.gz (CHANGELOG.md) and changelog.Debian.gz in
# /usr/share/doc/d88unpack. Its dependencies are worked out by dpkg-shlibdeps
# (package dpkg-dev) from the programs themselves. In the MinGW build
#
#     bash scripts/mingw.sh        # or: cd build/mingw && cpack -G ZIP
#
# gives d88unpack-<version>-win64.zip: one folder with every .exe, LICENSE.txt,
# README.txt and the manual pages as text, all with Windows line ends.
#
# The maintainer named in the package and its changelog is
# CPACK_PACKAGE_CONTACT; whoever publishes a package sets it to themselves:
#
#     cmake --preset release -DCPACK_PACKAGE_CONTACT="Name <address>"

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the d88unpack authors")
# The project has no mail address of its own: the default names the project,
# at a host that by its name (RFC 2606) can be no one's.
set(CPACK_PACKAGE_CONTACT "the d88unpack authors <authors@d88unpack.invalid>"
  CACHE STRING "Maintainer named in the packages: Name <address>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract, check and change the files of D88 floppy-disk images")
set(CPACK_PACKAGE_DESCRIPTION
  "D88 images hold the disks of old Japanese home computers, up to 64 disks
in one file. These programs read the simple file system of those disks.
d88unpack writes every file of every disk of an image to a host file of the
same name, one folder per disk, and lists it with its start track, sector
and address range; it never writes outside the folder it is run in, and
says what it could not read.
d88ls tells what each disk of an image holds and whether every file can be
read whole, as text or JSON, without writing anything.
d88put puts files into a disk of an image, deletes them, or makes an image
of one blank disk, changing no other byte.
d88get writes the files of an image that names or shell-style patterns
choose into one folder, as d88unpack writes them, or one file to standard
output.
d88conv writes a disk as a plain sector image (.2d, .2hd, .hdm, ...) and a
plain sector image as a disk, and splits and joins images, byte for byte.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
endif()
# CPack reads this for each generator: only the .deb takes Debian's files.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generators.cmake)

# --- the Windows zip ---------------------------------------------------------
if(WIN32)
  set(texts ${PROJECT_BINARY_DIR}/windows)
  configure_file(packaging/README-windows.txt.in ${texts}/README-source.txt @ONLY)
  foreach(pair "${texts}/README-source.txt|README.txt" "${PROJECT_SOURCE_DIR}/LICENSE|LICENSE.txt")
    string(REPLACE "|" ";" pair ${pair})
    list(GET pair 0 source)
    list(GET pair 1 name)
    add_custom_command(OUTPUT ${texts}/${name}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${texts}/${name}
              -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
      COMMENT "Writing ${name} with Windows line ends"
      VERBATIM)
    list(APPEND windows_texts ${texts}/${name})
  endforeach()
  add_custom_target(windows_texts ALL DEPENDS ${windows_texts})
  install(FILES ${windows_texts} DESTINATION .)
endif()

# --- the Debian package ------------------------------------------------------
# The package's version gets a Debian revision: without one Debian takes the
# package for a native one, which keeps no changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

if(NOT WIN32)
  # The release's date comes from its entry in CHANGELOG.md, so the package
  # is the same whenever it is built.
  file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release
    REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9]+-[0-9]+-[0-9]+$")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  if(release MATCHES "- ([0-9]+)-([0-9]+)-([0-9]+)$")
    set(year ${CMAKE_MATCH_1})
    math(EXPR month "${CMAKE_MATCH_2}")
    math(EXPR day "${CMAKE_MATCH_3}")
  else()
    message(WARNING "CHANGELOG.md has no entry \"## [${PROJECT_VERSION}] - YYYY-MM-DD\"; "
      "the Debian changelog takes today's date")
    string(TIMESTAMP year "%Y" UTC)
    string(TIMESTAMP month "%m" UTC)
    string(TIMESTAMP day "%d" UTC)
    math(EXPR month "${month}")
    math(EXPR day "${day}")
  endif()
  # The day of the week (Zeller's congruence, 0 = Saturday), which the date
  # of a Debian changelog names.
  if(month LESS 3)
    math(EXPR m "${month} + 12")
    math(EXPR y "${year} - 1")
  else()
    set(m ${month})
    set(y ${year})
  endif()
  math(EXPR weekday "(${day} + (13 * (${m} + 1)) / 5 + ${y} % 100 + (${y} % 100) / 4 + (${y} / 100) / 4 + 5 * (${y} / 100)) % 7")
  set(weekdays "Sat;Sun;Mon;Tue;Wed;Thu;Fri")
  list(GET weekdays ${weekday} weekday)
  math(EXPR month_index "${month} - 1")
  set(months "Jan;Feb;Mar;Apr;May;Jun;Jul;Aug;Sep;Oct;Nov;Dec")
  list(GET months ${month_index} month_name)
  if(day LESS 10)
    set(day "0${day}")
  endif()
  set(D88_RELEASE_DATE "${weekday}, ${day} ${month_name} ${year} 00:00:00 +0000")
  set(D88_DEBIAN_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

  # The copyright file quotes LICENSE: its holder, and its text indented as
  # the format wants, an empty line written " .".
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  set(D88_COPYRIGHT "")
  set(D88_LICENSE_TEXT "")
  foreach(line IN LISTS license)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(D88_COPYRIGHT ${CMAKE_MATCH_1})
    elseif(D88_COPYRIGHT AND line STREQUAL "")
      string(APPEND D88_LICENSE_TEXT " .\n")
    elseif(D88_COPYRIGHT)
      string(APPEND D88_LICENSE_TEXT " ${line}\n")
    endif()
  endforeach()
  if(NOT D88_COPYRIGHT)
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
  endif()
  string(REGEX REPLACE "^ \\.\n" "" D88_LICENSE_TEXT "${D88_LICENSE_TEXT}")
  string(REGEX REPLACE "\n$" "" D88_LICENSE_TEXT "${D88_LICENSE_TEXT}")

  set(docs ${PROJECT_BINARY_DIR}/debian)
  configure_file(packaging/copyright.in ${docs}/copyright @ONLY)
  configure_file(packaging/changelog.Debian.in ${docs}/changelog.Debian @ONLY)
  configure_file(CHANGELOG.md ${docs}/changelog COPYONLY)
  if(GZIP_EXECUTABLE)
    foreach(changelog changelog changelog.Debian)
      add_custom_command(OUTPUT ${docs}/${changelog}.gz
        COMMAND ${GZIP_EXECUTABLE} -9 -n -k -f ${docs}/${changelog}
        DEPENDS ${docs}/${changelog}
        COMMENT "Compressing ${changelog}"
        VERBATIM)
      list(APPEND debian_docs ${docs}/${changelog}.gz)
    endforeach()
    add_custom_target(debian_docs ALL DEPENDS ${debian_docs})
    # Only for the package (cmake/cpack_generators.cmake): an install into a
    # prefix of one's own gets no Debian changelog.
    install(FILES ${docs}/copyright ${debian_docs}
      DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  else()
    message(WARNING "gzip was not found, so a Debian package would lack its copyright "
      "file and changelogs")
  endif()
endif()

include(CPack)
