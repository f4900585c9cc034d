// SPDX-License-Identifier: MIT
// file_run.cpp - reading the directory and the files as runs of sectors.

#include "fs/file_run.h"

#include <cstring>

namespace d88 {

// Advances one sector through stepRun, within the sector numbers FirstSectorNumber to
// LastSectorNumber; cylinder and head come from the track.
SectorRef nextInRun(SectorRef at) {
    int track = at.track, c = cylinderOf(at.track), h = headOf(at.track), r = at.sector;
    stepRun(&track, &c, &h, &r, FirstSectorNumber, LastSectorNumber);
    return SectorRef{track, r};
}

// Returns the full count even when it exceeds max; only the first max places are written. The
// length is rounded up, so one byte past a whole sector takes one more sector.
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

int readDirectory(D88Image& image, int index, unsigned char* directory, SectorTrace* trace) {
    image.selectDisk(index);
    image.setSectorRange(FirstSectorNumber, LastSectorNumber);
    // Zeroed first, so any part the read does not deliver stays zero.
    std::memset(directory, 0, DirectoryBytes);
    return image.readSectors(DirectoryTrack, cylinderOf(DirectoryTrack), headOf(DirectoryTrack),
                             FirstSectorNumber, FileSizeCode, directory, DirectoryBytes, trace);
}

int readRun(D88Image& image, int track, int c, int h, int r, int n, unsigned char* dest,
            int wanted, SectorTrace* trace) {
    int delivered = image.readSectors(track, c, h, r, n, dest, wanted, trace);
    // Never the bytes an earlier file left in the buffer.
    if (delivered > 0 && delivered < wanted)
        std::memset(dest + delivered, 0, size_t(wanted - delivered));
    return delivered;
}

int readFileRun(D88Image& image, const DirEntry& entry, unsigned char* dest, int room,
                SectorTrace* trace) {
    // A file longer than room asks for no bytes at all.
    int wanted = entry.length <= room ? entry.length : 0;
    return readRun(image, entry.startTrack, cylinderOf(entry.startTrack), headOf(entry.startTrack),
                   entry.startSector, FileSizeCode, dest, wanted, trace);
}

}  // namespace d88
