// SPDX-License-Identifier: MIT
// conv.h - the d88conv command: a disk of a D88 image to a plain sector
// image and back, an image split into one file per disk, and images joined
// into one.

#ifndef D88_PROGRAMS_D88CONV_CONV_H
#define D88_PROGRAMS_D88CONV_CONV_H

#include <cstdio>

namespace d88 {

// Runs d88conv with the given arguments, writing what it did to `out` and
// messages to `err`. Returns the exit status: 0 when everything asked for
// was written, 1 otherwise (nothing is then written).
int runConv(int argc, char** argv, FILE* out, FILE* err);

// d88conv's options and --help (programs/shared/command_line.h).
struct CommandLineSpec;
const CommandLineSpec& convCommandLine();

}  // namespace d88

#endif
