// SPDX-License-Identifier: MIT
// scratch_file.h - an unnamed temporary file for the reader.

#ifndef D88_IMAGE_SCRATCH_FILE_H
#define D88_IMAGE_SCRATCH_FILE_H

#include <cstdio>

namespace d88 {

// Opens a new temporary file for binary reading and writing that no name
// leads to: it disappears when closed, or when the process ends however it
// ends. On POSIX hosts it is made in $TMPDIR, or /tmp when that is unset.
// Null when none can be made.
FILE* openScratchFile();

// The folder openScratchFile makes its file in: $TMPDIR, or /tmp when that
// is unset or empty; null where the host chooses it (Windows).
const char* scratchFolder();

}  // namespace d88

#endif
