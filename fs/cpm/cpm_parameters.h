// SPDX-License-Identifier: MIT
// cpm_parameters.h - CP/M 2.2's disk parameters: where a disk's boot tracks,
// directory and blocks lie, as a small table of the sets machines use.
//
// A CP/M disk does not say how it is laid out: the machine's BIOS knows (its
// disk parameter block). So each set is a row of data, with the geometry it
// applies to, and the reader tries the rows that fit a disk's geometry and
// keeps the one whose directory parses (cpm_directory.h).
//
// Sectors are counted in C, H order over the geometry: the reserved track
// sides come first (the boot tracks), then the data area, whose first
// blocks hold the directory. A block is `blockBytes / sector size`
// consecutive logical sectors of the data area; where a set skews its
// sectors, the n-th logical sector of a data track is the skew table's n-th
// physical one.

#ifndef D88_FS_CPM_CPM_PARAMETERS_H
#define D88_FS_CPM_CPM_PARAMETERS_H

#include "fs/sector_map.h"
#include "image/disk.h"

namespace d88 {

struct CpmParameters {
    const char* name;  // the machine and medium: "X1turbo 2D"
    // The geometry the set applies to.
    int cylinders, heads, sectorsPerTrack, sizeCode, firstSector;
    int reservedSides;    // boot track sides before the data area (the DPB's OFF)
    int blockBytes;       // 1024, 2048, ...
    int blocks;           // DSM + 1
    int entries;          // DRM + 1
    int directoryBlocks;  // the blocks from 0 the directory takes (AL0, AL1)
    int extentMask;       // EXM: each entry holds extentMask + 1 extents of 16 KiB
    int pointerBytes;     // 1, or 2 on a disk of more than 256 blocks
    // The physical sector (from 0, added to firstSector) of each logical
    // sector of a data track; null when they are in order.
    const unsigned char* skew;
    // The sectors the set addresses on each track, and the same for a
    // one-sided disk stored without gaps (cylinder c at track c).
    ShapeOfTrack shape, packedShape;

    int sectorBytes() const { return 128 << sizeCode; }
    int sectorsPerBlock() const { return blockBytes / sectorBytes(); }
    int pointersPerEntry() const { return 16 / pointerBytes; }
    int entriesPerSector() const { return sectorBytes() / 32; }
};

// The sets the reader knows, in the order they are tried.
extern const CpmParameters CpmParameterSets[];
extern const int CpmParameterSetCount;

// Where a disk keeps a set's sectors: one-sided disks may be stored without
// gaps, so that cylinder c is at track c rather than 2c.
struct CpmLayout {
    const CpmParameters* set = nullptr;
    bool packed = false;

    ShapeOfTrack shape() const { return packed ? set->packedShape : set->shape; }
};

// A sector as CP/M reaches it: the track it is stored on and its full ID.
struct CpmSector {
    int track;
    SectorId id;

    SectorRef ref() const { return SectorRef{track, id.r}; }
};

// How `disk` stores a set of `heads` heads (CpmLayout::packed).
bool cpmStoredWithoutGaps(const Disk& disk, int heads);

// Sector `index` (from 0) of block `block`; false past the geometry.
bool cpmBlockSector(const CpmLayout& layout, int block, int index, CpmSector* sector);

// Sector `index` of reserved track side `side`, in order; false past them.
bool cpmBootSector(const CpmLayout& layout, int side, int index, CpmSector* sector);

// The sectors of the geometry past the last block: no part of the file
// system. Calls visit(sector) for each.
template <typename Visit>
void cpmSectorsPastBlocks(const CpmLayout& layout, Visit visit) {
    const CpmParameters& p = *layout.set;
    int dataSectors = (p.cylinders * p.heads - p.reservedSides) * p.sectorsPerTrack;
    int used = p.blocks * p.sectorsPerBlock();
    for (int n = used; n < dataSectors; n++) {
        CpmSector sector;
        if (cpmBlockSector(layout, n / p.sectorsPerBlock(), n % p.sectorsPerBlock(), &sector))
            visit(sector);
    }
}

// The shape of a disk of `cylinders` x `heads` tracks of R `first` to
// `last`, size code `n`: what the sets' shapes give, for tests' own sets.
TrackShape cpmTrackShape(int track, int cylinders, int heads, bool packed, int first, int last,
                         int n);

}  // namespace d88

#endif
