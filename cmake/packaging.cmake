# Packages made by CPack from the install rules: every program declared with
# d88_program and its manual page. In a release build:
#
#     cmake --workflow --preset release && cd build/release && cpack -G DEB
#
# gives d88unpack_<version>_<arch>.deb. Its dependencies are worked out by
# dpkg-shlibdeps (package dpkg-dev) from the programs themselves.

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "d88unpack developers <d88unpack@example.org>"
  CACHE STRING "Maintainer named in the packages")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "extract and check the files of D88 floppy-disk images")
set(CPACK_PACKAGE_DESCRIPTION
  "d88unpack reads every disk of a D88 floppy-disk image, writes each file
of the disk's own simple file system to a host file of the same name and
lists it with its start track, sector and address range. It never writes
outside the folder it is run in.
d88ls lists what images hold and whether every file can be read whole, as
text or JSON, without writing anything.")
set(CPACK_STRIP_FILES ON)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
