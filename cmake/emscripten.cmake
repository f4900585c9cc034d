# SPDX-License-Identifier: MIT
# The toolchain of the web preset: emscripten's own CMake toolchain, found
# through emcc on the PATH (Debian's emscripten package, or an emsdk), so
# that the preset names no folder of one machine.
find_program(D88_EMCC emcc)
if(NOT D88_EMCC)
  message(FATAL_ERROR "emcc was not found: install emscripten (Debian: apt-get install emscripten)")
endif()
# Debian's emcc is a link to a wrapper in emscripten's own folder.
file(REAL_PATH "${D88_EMCC}" d88_emcc_real)
get_filename_component(d88_emscripten_root "${d88_emcc_real}" DIRECTORY)
include("${d88_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
