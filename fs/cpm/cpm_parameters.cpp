// SPDX-License-Identifier: MIT
// cpm_parameters.cpp - the table of CP/M disk parameter sets, and where a
// set puts each block's sectors.

#include "fs/cpm/cpm_parameters.h"

namespace d88 {

namespace {

TrackShape shape2D(int track) { return cpmTrackShape(track, 40, 2, false, 1, 16, 1); }
TrackShape shape8Inch(int track) { return cpmTrackShape(track, 77, 1, false, 1, 26, 0); }
TrackShape shape8InchPacked(int track) { return cpmTrackShape(track, 77, 1, true, 1, 26, 0); }

// The standard 8-inch disk's sector skew of 6, from 0.
constexpr unsigned char Skew8Inch[26] = {0,  6,  12, 18, 24, 4,  10, 16, 22, 2,  8,  14, 20,
                                         1,  7,  13, 19, 25, 5,  11, 17, 23, 3,  9,  15, 21};

}  // namespace

// X1turbo 2D, as its disks show it: two boot cylinders, then 2048-byte
// blocks in order (block 0 is sectors 1 to 8 of cylinder 2 head 0, block 1
// sectors 9 to 16, block 2 head 1's first half), the directory of 64
// entries in block 0, 152 blocks to the disk's end.
// PC-8801 2D, as documented: the same blocks with 128 entries in blocks 0
// and 1.
// 8-inch single density (IBM 3740), the disk CP/M 2.2's own documentation
// lays out: two boot tracks of 26 sectors of 128 bytes, then 1024-byte
// blocks over sectors skewed by 6, 64 entries in blocks 0 and 1.
const CpmParameters CpmParameterSets[] = {
    {"X1turbo 2D", 40, 2, 16, 1, 1, 4, 2048, 152, 64, 1, 1, 1, nullptr, shape2D, shape2D},
    {"PC-8801 2D", 40, 2, 16, 1, 1, 4, 2048, 152, 128, 2, 1, 1, nullptr, shape2D, shape2D},
    {"8-inch single density", 77, 1, 26, 0, 1, 2, 1024, 243, 64, 2, 0, 1, Skew8Inch, shape8Inch,
     shape8InchPacked},
};

const int CpmParameterSetCount = int(sizeof CpmParameterSets / sizeof CpmParameterSets[0]);

TrackShape cpmTrackShape(int track, int cylinders, int heads, bool packed, int first, int last,
                         int n) {
    TrackShape shape;
    shape.c = packed ? track : track / 2;
    shape.h = packed ? 0 : track % 2;
    shape.n = n;
    if (shape.h < heads && shape.c < cylinders) {
        shape.first = first;
        shape.last = last;
    }
    return shape;
}

bool cpmStoredWithoutGaps(const Disk& disk, int heads) {
    if (heads != 1) return false;
    bool packed = false;
    disk.visitRecords(1, [&](const SectorRecord& record) {
        packed = record.id.c == 1 && record.id.h == 0;
        return false;
    });
    return packed;
}

namespace {

// Sector `index` (from 0) of track side `side`, counted over the geometry.
bool sideSector(const CpmLayout& layout, int side, int index, bool skewed, CpmSector* sector) {
    const CpmParameters& p = *layout.set;
    if (side < 0 || side >= p.cylinders * p.heads || index < 0 || index >= p.sectorsPerTrack)
        return false;
    int c = side / p.heads, h = side % p.heads;
    int r = p.firstSector + (skewed && p.skew != nullptr ? p.skew[index] : index);
    sector->track = layout.packed ? c : 2 * c + h;
    sector->id = SectorId{c, h, r, p.sizeCode};
    return true;
}

}  // namespace

bool cpmBlockSector(const CpmLayout& layout, int block, int index, CpmSector* sector) {
    const CpmParameters& p = *layout.set;
    if (block < 0 || index < 0 || index >= p.sectorsPerBlock()) return false;
    long n = long(block) * p.sectorsPerBlock() + index;
    long side = p.reservedSides + n / p.sectorsPerTrack;
    if (side >= long(p.cylinders) * p.heads) return false;
    return sideSector(layout, int(side), int(n % p.sectorsPerTrack), true, sector);
}

bool cpmBootSector(const CpmLayout& layout, int side, int index, CpmSector* sector) {
    if (side >= layout.set->reservedSides) return false;
    return sideSector(layout, side, index, false, sector);
}

}  // namespace d88
