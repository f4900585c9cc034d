// SPDX-License-Identifier: MIT
// file_run.cpp - reading the directory and the files as runs of sectors.

#include "fs/native/file_run.h"

#include <cstring>

namespace d88 {

SectorRef nextInRun(SectorRef at) {
    int track = at.track, c = cylinderOf(at.track), h = headOf(at.track), r = at.sector;
    stepRun(&track, &c, &h, &r, FirstSectorNumber, LastSectorNumber);
    return SectorRef{track, r};
}

int runSectors(const DirEntry& entry, SectorRef* dest, int max) {
    if (entry.length <= 0) return 0;
    int count = (entry.length + SectorBytes - 1) / SectorBytes;
    SectorRef at{entry.startTrack, entry.startSector};
    for (int i = 0; i < count && i < max; i++) {
        dest[i] = at;
        at = nextInRun(at);
    }
    return count;
}

// The run rule of this file system: sectors 1 to 16 of each track.
constexpr SectorRange Sectors{FirstSectorNumber, LastSectorNumber};

int readDirectory(const Disk& disk, unsigned char* directory, SectorTrace* trace) {
    std::memset(directory, 0, DirectoryBytes);
    SectorId first{cylinderOf(DirectoryTrack), headOf(DirectoryTrack), FirstSectorNumber,
                   FileSizeCode};
    return disk.readRun(DirectoryTrack, first, Sectors, directory, DirectoryBytes, trace);
}

int readRun(const Disk& disk, int track, int c, int h, int r, int n, unsigned char* dest,
            int wanted, SectorTrace* trace) {
    int delivered = disk.readRun(track, SectorId{c, h, r, n}, Sectors, dest, wanted, trace);
    // Never the bytes an earlier file left in the buffer.
    if (delivered > 0 && delivered < wanted)
        std::memset(dest + delivered, 0, size_t(wanted - delivered));
    return delivered;
}

int readFileRun(const Disk& disk, const DirEntry& entry, unsigned char* dest, int room,
                SectorTrace* trace) {
    int wanted = entry.length <= room ? entry.length : 0;
    return readRun(disk, entry.startTrack, cylinderOf(entry.startTrack), headOf(entry.startTrack),
                   entry.startSector, FileSizeCode, dest, wanted, trace);
}

}  // namespace d88
