// SPDX-License-Identifier: MIT
// allocation.h - which sectors of a disk this file system can write to, and
// where a file of a given size fits.
//
// A sector this file system can use is a 256-byte sector (ID t >> 1, t & 1,
// R, 1, R 1 to 16) of a present track that the reader finds as the first of
// its ID, whose dump recorded no error, no deleted data and the full 256
// bytes, and whose ID occurs only once on its track (SectorMap::state). Free space is the usable
// sectors of track 2 and later that no entry's run covers. A file takes the
// first run of free sectors long enough for it, in the order runs are read:
// sector 1 to 16 of track 2, then of track 3, and so on.

#ifndef D88_FS_ALLOCATION_H
#define D88_FS_ALLOCATION_H

#include <cstdint>

#include "fs/native/file_run.h"
#include "fs/native/layout.h"
#include "fs/sector_map.h"
#include "image/d88_image.h"

namespace d88 {

// Which sectors entries' runs cover, by track and sector number.
class Coverage {
public:
    void clear();
    // Marks the run of a file of `length` bytes from `start` (nothing for 0
    // or less).
    void cover(SectorRef start, int length);
    bool covered(SectorRef at) const;

private:
    bool covered_[D88Image::TrackCount][SectorsPerTrack];
};

// The number of sectors a file of `length` bytes takes (0 for none).
int sectorsFor(int length);

// Finds the first run of `count` free sectors (usable, uncovered, on track 2
// or later). True with its first sector in `start`; false when there is
// none, with the longest free run in `longest`.
bool findFreeRun(const SectorMap& map, const Coverage& coverage, int count, SectorRef* start,
                 int* longest);

}  // namespace d88

#endif
