// SPDX-License-Identifier: MIT
// file_run.h - the runs of sectors that hold the directory and each file.
//
// A run starts at a track and sector and goes on through sectors 1 to 16 of
// each following track: after sector 16 of track t comes sector 1 of track
// t + 1 (head 0 to head 1 of a cylinder, head 1 to head 0 of the next).

#ifndef D88_FS_FILE_RUN_H
#define D88_FS_FILE_RUN_H

#include "fs/native/dir_entry.h"
#include "fs/sector_map.h"
#include "image/d88_image.h"

namespace d88 {

// A sector of this file system is a SectorRef (fs/sector_map.h): its
// track-table index and its number R; its ID is (track >> 1, track & 1, R, 1).

// True for a sector this file system addresses: a track of the table, R 1
// to 16.
inline bool isAddressable(SectorRef at) {
    return at.track >= 0 && at.track < TrackCount && at.sector >= FirstSectorNumber &&
           at.sector <= LastSectorNumber;
}

// The sector after `at` in a run.
SectorRef nextInRun(SectorRef at);

// The sectors the run of `entry` covers, in order, for a file of its length
// (none for a length of 0 or less), whether or not they exist. Stores at most
// `max` in `dest`; returns how many the run has.
int runSectors(const DirEntry& entry, SectorRef* dest, int max);

// Reads the directory area of `disk` into `directory` (DirectoryBytes,
// cleared first), noting the sectors taken in `trace` when one is given.
// Returns the bytes delivered; fewer than DirectoryBytes means it cannot be
// read.
int readDirectory(const Disk& disk, unsigned char* directory, SectorTrace* trace = nullptr);

// Reads `wanted` bytes of the run that starts at (c, h, r, n) of `track` of
// `disk` into `dest`, noting its sectors in `trace` when one is given. What
// the run does not deliver is written as zeros, so that `dest` holds exactly
// the bytes a file gets. Returns the bytes delivered.
int readRun(const Disk& disk, int track, int c, int h, int r, int n, unsigned char* dest,
            int wanted, SectorTrace* trace);

// The same for the file of `entry`: its length from its start track and
// sector. Reads nothing (returns 0) for a length of 0 or less, or one larger
// than `room`.
int readFileRun(const Disk& disk, const DirEntry& entry, unsigned char* dest, int room,
                SectorTrace* trace);

}  // namespace d88

#endif
