// SPDX-License-Identifier: MIT
// f_basic_layout.h - where F-BASIC keeps its structures on a 2D disk (40
// cylinders, 2 heads, 16 sectors of 256 bytes), and where its clusters lie.
//
//   cylinder 0       the system's: sector 1 of head 0 the boot sector,
//                    sector 3 the ID sector, the rest what the boot loads
//   cylinder 1       head 0: sector 1 the allocation table, 2 and 3 the
//                    system's (unused, 0xff), 4 to 16 the directory; head 1:
//                    1 to 16 the directory's rest (29 sectors, 232 entries
//                    of 32 bytes)
//   cylinders 2-39   152 clusters of 8 sectors, half a side each: cluster n
//                    is cylinder 2 + n / 4, head n / 2 % 2, sectors 1 to 8
//                    for an even n, 9 to 16 for an odd one
//
// The table: 0x00 and four 0xff, then one byte per cluster (cluster n at
// byte 5 + n): 0xff free, 0xfe reserved, 0xc0 to 0xc7 a file's last cluster
// of which (value - 0xc0 + 1) sectors are used, any other the next cluster.

#ifndef D88_FS_F_BASIC_F_BASIC_LAYOUT_H
#define D88_FS_F_BASIC_F_BASIC_LAYOUT_H

#include "fs/cluster_table.h"

namespace d88 {

constexpr int FBasicCylinders = 40;
constexpr int FBasicHeads = 2;
constexpr int FBasicSectorsPerTrack = 16;
constexpr int FBasicSizeCode = 1;  // 256 bytes
constexpr int FBasicSectorBytes = 256;

constexpr int FBasicBootSector = 1;  // cylinder 0, head 0
constexpr int FBasicIdSector = 3;    // cylinder 0, head 0

constexpr int FBasicTableCylinder = 1;  // head 0, sector 1
constexpr int FBasicTableSector = 1;
constexpr int FBasicTableStart = 5;  // bytes before the first cluster's
constexpr TableCodes FBasicCodes = {0xFF, 0xFE, 0xC0, 0xC7};

constexpr int FBasicDirectoryCylinder = 1;
constexpr int FBasicDirectoryFirstSector = 4;  // on head 0; all of head 1 follows
constexpr int FBasicDirectorySectors =
    FBasicSectorsPerTrack - FBasicDirectoryFirstSector + 1 + FBasicSectorsPerTrack;
constexpr int FBasicEntryBytes = 32;
constexpr int FBasicEntriesPerSector = FBasicSectorBytes / FBasicEntryBytes;

constexpr int FBasicFirstClusterCylinder = 2;
constexpr int FBasicSectorsPerCluster = 8;
constexpr int FBasicClusters = (FBasicCylinders - FBasicFirstClusterCylinder) * FBasicHeads *
                               FBasicSectorsPerTrack / FBasicSectorsPerCluster;

// Where a sector sits: its ID's cylinder, head and number, and the track a
// dump of the whole disk keeps it on.
struct FBasicSector {
    int c, h, r;
    int track() const { return FBasicHeads * c + h; }
};

// Sector `index` (0 to 7) of cluster `cluster`.
inline FBasicSector clusterSector(int cluster, int index) {
    int halves = FBasicSectorsPerTrack / FBasicSectorsPerCluster;
    return FBasicSector{FBasicFirstClusterCylinder + cluster / (halves * FBasicHeads),
                        cluster / halves % FBasicHeads,
                        1 + cluster % halves * FBasicSectorsPerCluster + index};
}

// Sector `index` (0 to 28) of the directory.
inline FBasicSector directorySector(int index) {
    int onHead0 = FBasicSectorsPerTrack - FBasicDirectoryFirstSector + 1;
    if (index < onHead0)
        return FBasicSector{FBasicDirectoryCylinder, 0, FBasicDirectoryFirstSector + index};
    return FBasicSector{FBasicDirectoryCylinder, 1, 1 + index - onHead0};
}

}  // namespace d88

#endif
