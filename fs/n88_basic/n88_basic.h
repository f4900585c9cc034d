// SPDX-License-Identifier: MIT
// n88_basic.h - N88-BASIC, the PC-8801's disk BASIC: its signature.
//
// A system track holding the directory and three copies of a table of one
// byte per cluster.

#ifndef D88_FS_N88_BASIC_N88_BASIC_H
#define D88_FS_N88_BASIC_N88_BASIC_H

#include <cstddef>

#include "image/disk.h"

namespace d88 {

// True when `disk` shows the format's signature, with what was seen in
// `evidence` (`size` bytes).
bool probeN88Basic(const Disk& disk, char* evidence, size_t size);

}  // namespace d88

#endif
