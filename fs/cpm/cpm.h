// SPDX-License-Identifier: MIT
// cpm.h - CP/M 2.2, as X1turbo and PC-8801 disks carry it: its signature and
// its reader.
//
// CP/M writes no signature: a disk is CP/M's when its directory parses
// under one of the parameter sets the reader knows (cpm_parameters.h,
// cpm_directory.h), and Mount::parameters names the set.
//
// What the reader makes of a disk:
//   - A file is the entries of one user number and name, taken in the order
//     of their extent numbers; its size is its records of 128 bytes, its
//     bytes those of the blocks its entries list, as far as its records
//     reach. CP/M stores no dates and no types.
//   - Files of user areas other than 0 sit in folders u1, u2, ... Entries
//     whose first byte is 0xE5 are deleted or unused: no file.
//   - The name bytes' high bits are attributes (read-only T1', system T2',
//     archive T3'), never part of the name.
//   - The boot tracks are the Boot area, the directory's blocks the
//     Directory; the blocks no entry lists are free, and a block an entry
//     lists that no file reads (a duplicated extent's) is unreached.
//   - Findings: an extent missing or listed twice, an extent that ends
//     short of its records while another follows, no block where the
//     records need one, a block listed twice or shared with another file, a
//     sector missing or read with an error. Each walk is bounded by the
//     directory: at most its entries, each listing at most 16 blocks.

#ifndef D88_FS_CPM_CPM_H
#define D88_FS_CPM_CPM_H

#include <cstddef>

#include "fs/cpm/cpm_parameters.h"
#include "fs/mount.h"
#include "image/disk.h"

namespace d88 {

// True when `disk` shows the format's signature, with what was seen in
// `evidence` (`size` bytes).
bool probeCpm(const Disk& disk, char* evidence, size_t size);

// Reads the files of `disk` under the set of the table whose directory
// parses; false, with the evidence saying why, when none does.
bool mountCpm(const Disk& disk, Mount* mount);

// The same with the sets `sets` (`count` of them) in place of the table.
bool mountCpmWith(const Disk& disk, const CpmParameters* sets, int count, Mount* mount);

}  // namespace d88

#endif
