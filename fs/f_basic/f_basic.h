// SPDX-License-Identifier: MIT
// f_basic.h - F-BASIC, the FM-7 family's disk BASIC: its signature, and its
// files.
//
// An ID sector on track 0, a table of one byte per cluster on track 2, and a
// directory after it (f_basic_layout.h). A 2D disk of 40 cylinders is read
// as such: its tracks kept at 2c + h.

#ifndef D88_FS_F_BASIC_F_BASIC_H
#define D88_FS_F_BASIC_F_BASIC_H

#include <cstddef>

#include "fs/mount.h"
#include "fs/sector_map.h"
#include "image/disk.h"

namespace d88 {

// True when `disk` shows the format's signature, with what was seen in
// `evidence` (`size` bytes).
bool probeFBasic(const Disk& disk, char* evidence, size_t size);

// The sectors F-BASIC addresses on track `track`: 1 to 16 of 256 bytes on
// the 80 tracks of a 2D disk, none past them.
TrackShape fBasicTrackShape(int track);

// Reads the files of `disk` into `mount` (fs/mount.h), keeping the format
// the caller set. Each entry of the directory before its end is a file of
// the sectors its chain uses; its type comes from the entry ("basic",
// "ascii" for a program saved as text, "data", "machine_code", whose load
// and start addresses are those of the blocks SAVEM wrote at its head).
// False, with the evidence, when the allocation table or the directory's
// first sector cannot be read.
bool mountFBasic(const Disk& disk, Mount* mount);

// True when `table` starts as the allocation table does: 00 ff ff ff ff.
bool fBasicTableStarts(const unsigned char* table);

}  // namespace d88

#endif
