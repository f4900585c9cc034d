// SPDX-License-Identifier: MIT
// get.h - the d88get command: writes the files of an image that its
// operands name (names or shell-style patterns) into a folder, under the
// names and with the safeguards d88unpack uses, or one file's bytes to
// standard output.

#ifndef D88_PROGRAMS_D88GET_GET_H
#define D88_PROGRAMS_D88GET_GET_H

#include <cstdio>

#include "image/d88_image.h"

namespace d88 {

// Runs d88get with the given arguments, reading the image with `image`,
// writing a listing line per file written (or, with -c, the file itself) to
// `out` and messages to `err`. Returns the exit status: 0 when every file
// named was written, 1 otherwise.
int runGet(int argc, char** argv, D88Image& image, FILE* out, FILE* err);

// d88get's options and --help (programs/shared/command_line.h).
struct CommandLineSpec;
const CommandLineSpec& getCommandLine();

}  // namespace d88

#endif
