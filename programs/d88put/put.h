// SPDX-License-Identifier: MIT
// put.h - the d88put command: puts files into a disk of an image, replacing
// or adding entries, deletes entries, or makes a new image of one blank disk.
// Every other byte of the image stays as it was.

#ifndef D88_PROGRAMS_D88PUT_PUT_H
#define D88_PROGRAMS_D88PUT_PUT_H

#include <cstdio>

#include "image/d88_image.h"

namespace d88 {

// Runs d88put with the given arguments, reading the image with `image`,
// writing one line per change to `out` and messages to `err`. Returns the
// exit status: 0 when every change was made (or, with --dry-run, would be),
// 1 when none was.
int runPut(int argc, char** argv, D88Image& image, FILE* out, FILE* err);

// d88put's options and --help (programs/shared/command_line.h).
struct CommandLineSpec;
const CommandLineSpec& putCommandLine();

}  // namespace d88

#endif
