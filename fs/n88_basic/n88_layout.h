// SPDX-License-Identifier: MIT
// n88_layout.h - where N88-BASIC keeps its structures on each kind of disk,
// as one table, and how a disk shows which row it is.
//
// Every kind of disk follows one scheme: a system track in the middle of
// the disk holds the directory (16-byte entries), an ID sector and three
// copies of the allocation table, one byte per cluster; a cluster is a run
// of sectors of one track side. The kinds differ only in the numbers of the
// table below. A disk carries no field saying its kind: it is the row whose
// system track holds agreeing tables that reserve that track's own clusters.
//
// One-sided disks (1D) come stored two ways: cylinder c at track 2c (the
// other side's slots empty), or at track c, without gaps.

#ifndef D88_FS_N88_BASIC_N88_LAYOUT_H
#define D88_FS_N88_BASIC_N88_LAYOUT_H

#include "fs/cluster_table.h"
#include "fs/sector_map.h"
#include "image/disk.h"

namespace d88 {

struct N88Layout {
    const char* name;  // "2D", "1D", "2DD", "2HD"
    int cylinders, heads, sectorsPerTrack;
    int systemCylinder, systemHead;
    int directoryFirst, directoryLast;  // the directory's sectors (R)
    int idSector;                       // R
    int firstTable;                     // R of the first of the three tables
    int sectorsPerCluster;
    int clusters;                       // entries of the table
    bool anySizeOnTrack0;               // cylinder 0 side 0 may hold sectors of
                                        // another size (128 bytes on a PC-9801 2HD)
};

constexpr int N88LayoutCount = 4;
// Checked against real disks: 2D (PC-8801) and 1D (PC-6001). The 2DD and
// 2HD rows follow the format's documentation; no real disk of theirs was at
// hand.
inline constexpr N88Layout N88Layouts[N88LayoutCount] = {
    // name  geometry     system  directory  ID  tables  cluster  clusters
    {"2D", 40, 2, 16, 18, 1, 1, 12, 13, 14, 8, 160, false},
    {"1D", 40, 1, 16, 18, 0, 1, 12, 13, 14, 8, 80, false},
    {"2DD", 80, 2, 16, 40, 0, 1, 12, 13, 14, 16, 160, false},
    {"2HD", 77, 2, 26, 35, 0, 1, 22, 23, 24, 26, 154, true},
};

constexpr int N88TableCopies = 3;
constexpr int N88SectorBytes = 256;
constexpr int N88SizeCode = 1;
constexpr int N88EntryBytes = 16;
constexpr int N88Free = 0xFF;
constexpr int N88Reserved = 0xFE;
constexpr int N88LastBase = 0xC0;  // a last cluster: 0xC0 + the sectors it uses
constexpr int N88ClusterLimit = 0xA0;  // cluster numbers, and so next-cluster values, stay below

// A layout as one disk stores it.
struct N88Placement {
    int layout = 0;       // index into N88Layouts
    bool packed = false;  // one-sided, cylinder c at track c
};

// The table's codes for a layout: a last cluster uses 1 to sectorsPerCluster sectors.
TableCodes n88Codes(const N88Layout& layout);

// The track a placement keeps cylinder c, head h on.
int n88Track(const N88Placement& placement, int c, int h);

// Cluster n: its cylinder, head and first sector.
struct N88ClusterPlace {
    int c, h, firstSector;
};
N88ClusterPlace n88ClusterPlace(const N88Layout& layout, int cluster);

// The clusters of the system track's side: the first and how many.
int n88SystemCluster(const N88Layout& layout);
int n88ClustersPerSide(const N88Layout& layout);

// The sectors a placement addresses on each track (fs/sector_map.h).
ShapeOfTrack n88Shape(const N88Placement& placement);

// What the three tables of a layout's system track hold.
struct N88Tables {
    unsigned char copies[N88TableCopies][N88SectorBytes] = {};
    bool read[N88TableCopies] = {};   // present, 256 bytes
    bool error[N88TableCopies] = {};  // stored with an error status
    int track = -1;                   // where the first one read was found
    int agreeing = 0;                 // how many copies agree with `chosen`
    int chosen = -1;                  // a copy that most others agree with; -1: none read
};

// Reads the tables of `layout` and finds the copy most agree with.
void readN88Tables(const Disk& disk, const N88Layout& layout, N88Tables* tables);

// The layout `disk` shows, with its tables: first one whose three copies
// are identical and sound; else one where two copies agree. Both reserve
// their own system track. False when no layout fits.
bool chooseN88Placement(const Disk& disk, N88Placement* placement, N88Tables* tables);

// True when `table` reserves every cluster of the layout's system track.
bool reservesSystemTrack(const N88Layout& layout, const unsigned char* table);

}  // namespace d88

#endif
