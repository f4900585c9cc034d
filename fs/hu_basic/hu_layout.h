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
#include "image/disk.h"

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
//
// On a 2HD disk (77 cylinders, 26 sectors a track side) the table has 250
// clusters, more than a byte's 7 bits of cluster number name, so it takes
// two sectors, LS 14 and 15: the first holds each cluster's byte as a 2D
// disk's table does, the second the high part of a next cluster's number,
// in 128s. No 2HD disk was at hand to check this on: the mount and the
// probe take it as the 2D layout carried over, and a disk that does not fit
// it in every value is not named.
struct HuLayout {
    const char* name;     // "2D", "2HD"
    int sectorsPerTrack;  // a track side's
    int tracks;           // track sides, both heads counted
    int clusters;         // the table's entries that name clusters of the disk
    int tableSectors;     // 1, or 2 (the second the high parts)
    ShapeOfTrack shape;   // the sectors it addresses on each track
};

extern const HuLayout Hu2D;
extern const HuLayout Hu2HD;

// The layout of `disk`: 2HD when track 0 holds sectors 17 and 26 of 256
// bytes, 2D otherwise.
const HuLayout& huLayoutOf(const Disk& disk);

// What the table says of a cluster.
enum class HuLinkKind { Free, Last, Next, Invalid };

struct HuLink {
    HuLinkKind kind;
    int next;     // Next: the next cluster; Invalid: what the value names, or -1
    int sectors;  // Last: the sectors of it the file uses, 1 to 16
};

// The link of a cluster whose table bytes are `low` and `high` (0 on a 2D
// disk), on a disk of `clusters`: 0x00 free; 0x80 to 0x8F the last
// cluster, its low nibble the last sector used; below 0x80 the next
// cluster, plus 128 for each unit of `high`.
HuLink huLink(int low, int high, int clusters);

// The first cluster an entry's bytes 30 (`low`) and 31 (`high`) name: on a
// 2D disk low + 256 * high; on a 2HD disk, whose table counts 128s in its
// high parts, low + 128 * high where low is below 0x80 and that is a
// cluster of the disk.
int huStartCluster(const HuLayout& layout, int low, int high);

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
