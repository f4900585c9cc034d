// SPDX-License-Identifier: MIT
// blank_disk.cpp - laying out a blank disk.

#include "fs/native/blank_disk.h"

#include <cstring>

#include "fs/native/layout.h"
#include "image/d88_format.h"

namespace d88 {

void makeBlankDisk(const unsigned char* name, size_t nameLength, unsigned char* dest) {
    // Zeroing the whole buffer first leaves every file sector's data at 0x00 and every header byte
    // not set below at 0, including track-table slots past the last track.
    std::memset(dest, 0, BlankDiskBytes);
    // Names longer than the header field are cut; shorter ones leave the rest of the field at 0.
    std::memcpy(dest + d88::HeaderName, name,
                nameLength < size_t(d88::HeaderNameSize) ? nameLength : size_t(d88::HeaderNameSize));
    dest[d88::HeaderMediaType] = d88::MediaType2D;
    d88::putLe32(dest + d88::HeaderDiskSize, BlankDiskBytes);

    // Records follow the header with no gaps, so track t starts at HeaderSize + t * 16 *
    // (RecordSize + 256).
    int offset = d88::HeaderSize;
    for (int t = 0; t < BlankDiskTracks; t++) {
        d88::putLe32(dest + d88::HeaderTrackTable + 4 * t, uint32_t(offset));
        for (int r = FirstSectorNumber; r <= LastSectorNumber; r++) {
            unsigned char* record = dest + offset;
            // The ID is built from the track index, so track 3 gets cylinder 1, head 1, as the run
            // rule expects.
            record[d88::RecordC] = (unsigned char)cylinderOf(t);
            record[d88::RecordH] = (unsigned char)headOf(t);
            record[d88::RecordR] = (unsigned char)r;
            record[d88::RecordN] = FileSizeCode;
            d88::putLe16(record + d88::RecordSectorCount, SectorsPerTrack);
            d88::putLe16(record + d88::RecordDataLength, SectorBytes);
            // Filling the directory's sectors with 0xFF makes entry 0 the end marker, so the new
            // disk lists no files.
            bool directory = t == DirectoryTrack && r < FirstSectorNumber + DirectorySectors;
            if (directory) std::memset(record + d88::RecordSize, 0xFF, SectorBytes);
            offset += d88::RecordSize + SectorBytes;
        }
    }
}

}  // namespace d88
