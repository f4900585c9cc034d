// SPDX-License-Identifier: MIT
// unpack.h - the d88unpack command: arguments, the loop over disks, and the
// per-disk output folders.

#ifndef D88_PROGRAMS_D88UNPACK_UNPACK_H
#define D88_PROGRAMS_D88UNPACK_UNPACK_H

#include <cstdio>

#include "image/d88_image.h"

namespace d88 {

// Runs d88unpack with the given arguments on `image` (which it opens),
// writing the header and listing lines to `out` and messages to `err`.
// Returns the exit status: 1 for a usage error, an image that cannot be
// opened or read, disks beyond the 64th, any file or folder that could not
// be written, or output that was lost; 0 otherwise.
int runUnpack(int argc, char** argv, D88Image& image, FILE* out, FILE* err);

}  // namespace d88

#endif
