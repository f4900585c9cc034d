// SPDX-License-Identifier: MIT
// f_basic.h - F-BASIC, the FM-7 family's disk BASIC: its signature.
//
// An ID sector on track 0 and a table of one byte per cluster on track 2.

#ifndef D88_FS_F_BASIC_F_BASIC_H
#define D88_FS_F_BASIC_F_BASIC_H

#include <cstddef>

#include "image/disk.h"

namespace d88 {

// True when `disk` shows the format's signature, with what was seen in
// `evidence` (`size` bytes).
bool probeFBasic(const Disk& disk, char* evidence, size_t size);

}  // namespace d88

#endif
