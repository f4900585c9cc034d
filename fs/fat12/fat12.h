// SPDX-License-Identifier: MIT
// fat12.h - FAT12, as MS-DOS, MSX-DOS, FM TOWNS and the X1's and PC-98's
// DOSes write it: its signature, and its files.
//
// A boot sector, with a parameter block or without (the media byte the FAT
// starts with then names a usual layout, fat12_layout.h), one or two FATs
// of 12-bit entries, a root directory of 32-byte entries, and clusters of
// files and folders.

#ifndef D88_FS_FAT12_FAT12_H
#define D88_FS_FAT12_FAT12_H

#include <cstddef>

#include "fs/mount.h"
#include "image/disk.h"

namespace d88 {

// True when `disk` shows the format's signature, with what was seen in
// `evidence` (`size` bytes).
bool probeFat12(const Disk& disk, char* evidence, size_t size);

// Reads the disk's files and folders into `mount` (fs/mount.h); false, with
// the reason in its evidence, when no layout fits the disk or its root
// directory is not on it.
bool mountFat12(const Disk& disk, Mount* mount);

}  // namespace d88

#endif
