// SPDX-License-Identifier: MIT
// fat12.h - FAT12, as MS-DOS, MSX-DOS and FM TOWNS write it: its signature.
//
// A boot sector with a parameter block, then FATs of 12-bit entries.

#ifndef D88_FS_FAT12_FAT12_H
#define D88_FS_FAT12_FAT12_H

#include <cstddef>

#include "image/disk.h"

namespace d88 {

// True when `disk` shows the format's signature, with what was seen in
// `evidence` (`size` bytes).
bool probeFat12(const Disk& disk, char* evidence, size_t size);

}  // namespace d88

#endif
