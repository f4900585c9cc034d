// SPDX-License-Identifier: MIT
// hu_layout.h - where Hu-BASIC keeps its structures, counted in logical
// sectors.
//
// Logical sector n (LS n) is sector n % perTrack + 1 of track n / perTrack,
// track t being cylinder t / 2, head t % 2: the disk's sectors side by side
// from cylinder 0 head 0. A cluster is 16 logical sectors, so on a 2D disk
// (16 sectors a track side) cluster n is track n. Clusters 0 and 1 are the
// system's: the boot sector (LS 0), the allocation table (LS 14) and the
// directory (LS 16 to 31).

#ifndef D88_FS_HU_BASIC_HU_LAYOUT_H
#define D88_FS_HU_BASIC_HU_LAYOUT_H

#include "fs/sector_map.h"

namespace d88 {

constexpr int HuSectorBytes = 256;  // size code 1, on every sector the format uses
constexpr int HuClusterSectors = 16;
constexpr int HuSystemClusters = 2;
constexpr int HuDirectoryCluster = 1;
constexpr int HuBootSector = 0;       // LS
constexpr int HuTableSector = 14;     // LS
constexpr int HuDirectorySector = 16; // LS, the first of 16
constexpr int HuDirectorySectors = 16;
constexpr int HuEntryBytes = 32;
constexpr int HuEntriesPerSector = HuSectorBytes / HuEntryBytes;
constexpr int HuEndMarker = 0xFF;
constexpr int HuDeleted = 0x00;

// One size of disk the format is written on.
struct HuLayout {
    const char* name;     // "2D"
    int sectorsPerTrack;  // a track side's
    int tracks;           // track sides, both heads counted
    int clusters;         // the table's entries that name clusters of the disk
    ShapeOfTrack shape;   // the sectors it addresses on each track
};

extern const HuLayout Hu2D;

// Where logical sector `ls` is: its track, and its ID's C, H, R.
struct HuSectorPlace {
    int track, c, h, r;
};

inline HuSectorPlace huSectorPlace(const HuLayout& layout, int ls) {
    int track = ls / layout.sectorsPerTrack;
    return {track, track / 2, track % 2, ls % layout.sectorsPerTrack + 1};
}

}  // namespace d88

#endif
