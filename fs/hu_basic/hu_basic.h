// SPDX-License-Identifier: MIT
// hu_basic.h - Hu-BASIC, the X1's disk BASIC: its signature and its files.
//
// A table of one byte per cluster in sector 15 of track 0 and a directory of
// 32-byte entries on track 1.

#ifndef D88_FS_HU_BASIC_HU_BASIC_H
#define D88_FS_HU_BASIC_HU_BASIC_H

#include <cstddef>

#include "fs/mount.h"
#include "image/disk.h"

namespace d88 {

// True when `disk` shows the format's signature, with what was seen in
// `evidence` (`size` bytes).
bool probeHuBasic(const Disk& disk, char* evidence, size_t size);

// Reads the files of `disk` into `mount` (hu_mount.cpp): its directory and
// folders, each file's chain of clusters and its size, what is wrong with
// them, the system areas and what the allocation table calls free. False,
// with the evidence, when the table or every directory sector is missing.
bool mountHuBasic(const Disk& disk, Mount* mount);

}  // namespace d88

#endif
