// SPDX-License-Identifier: MIT
// n88_basic.h - N88-BASIC, the disk BASIC of the PC-8801, PC-9801 and
// PC-6001: its signature and its files.
//
// A system track holding the directory and three copies of a table of one
// byte per cluster, on 2D, 1D, 2DD and 2HD disks (fs/n88_basic/n88_layout.h).

#ifndef D88_FS_N88_BASIC_N88_BASIC_H
#define D88_FS_N88_BASIC_N88_BASIC_H

#include <cstddef>

#include "fs/mount.h"
#include "image/disk.h"

namespace d88 {

// True when `disk` shows the format's signature, with what was seen in
// `evidence` (`size` bytes).
bool probeN88Basic(const Disk& disk, char* evidence, size_t size);

// Reads the files of `disk` into `mount` (fs/mount.h): the layout is the
// one whose tables the disk shows (the probe's, or, on a damaged disk, one
// where two of the three copies agree); each file is the sectors its chain
// uses, with what is wrong with it. False, with the evidence, when no
// layout fits or no sector of the directory can be read.
bool mountN88Basic(const Disk& disk, Mount* mount);

}  // namespace d88

#endif
