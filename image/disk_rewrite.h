// SPDX-License-Identifier: MIT
// disk_rewrite.h - a disk written again in the plainest layout: its tracks
// in the order of the track table, back to back after a header of 164
// entries, and the size field its real size. For images that other tools
// refuse (tracks stored out of order, a size field that is wrong, a table
// of 160 entries) while every sector stays as it was.
//
// What must never break:
//   1. Every sector record is copied byte for byte, all 16 bytes, with its
//      data, in the order the reader walks its track; so is the header
//      before the track table (name, reserved bytes, write protection,
//      media byte). Nothing a reader finds changes: the same records at the
//      same track-table entries.
//   2. Entries that point at the same track keep pointing at one copy; an
//      entry the reader finds no record at becomes 0.
//   3. A disk whose image ends inside a record, its data or a track's walk
//      is not rewritten.

#ifndef D88_IMAGE_DISK_REWRITE_H
#define D88_IMAGE_DISK_REWRITE_H

#include <vector>

#include "image/disk.h"

namespace d88 {

// Appends the rewritten `disk` to `out`. False, leaving `out` as it was,
// when the image ends inside one of its records, their data or a track's
// walk, or the disk
// would pass the 2 GiB a D88 image can address.
bool appendRewrittenDisk(const Disk& disk, std::vector<unsigned char>* out);

}  // namespace d88

#endif
