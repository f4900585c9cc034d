// SPDX-License-Identifier: MIT
// sector_reads.cpp - sectors by C, H, R.

#include "fs/sector_reads.h"

namespace d88 {

int readById(const Disk& disk, int c, int h, int r, unsigned char* dest, int max,
             SectorRecord* record, int* track) {
    // When no record has this ID, 0 is returned at once and `dest` is left unwritten, so a caller
    // cannot tell a missing sector from an empty one by its bytes.
    if (!disk.findByChr(c, h, r, record, track)) return 0;
    return disk.readData(*record, dest, max);
}

bool read256(const Disk& disk, int c, int h, int r, unsigned char* dest, int* track) {
    SectorRecord record;
    // A record can hold 256 bytes yet carry another size code, so both checks are needed; `record`
    // stays local, and only the track reaches the caller.
    return readById(disk, c, h, r, dest, Bytes256, &record, track) == Bytes256 &&
           record.id.n == 1;
}

bool hasControlBytes(const unsigned char* text, int count) {
    // A count of zero or less finds nothing and gives false.
    for (int i = 0; i < count; i++)
        if (text[i] < 0x20 || text[i] == 0x7F) return true;
    return false;
}

}  // namespace d88
