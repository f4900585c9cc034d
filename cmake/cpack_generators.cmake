# SPDX-License-Identifier: MIT
# Read by CPack for each generator it runs (CPACK_PROJECT_CONFIG_FILE in
# packaging.cmake). The .deb holds, beside what a plain install gives, the
# install component "debian": the copyright file and the changelogs, which
# belong in Debian's documentation folder and nowhere else.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${build} ${CPACK_PACKAGE_NAME} debian /)
endif()
