// SPDX-License-Identifier: MIT
// f_basic.cpp - F-BASIC, the FM-7 family's disk BASIC: its signature,
// checked where and as the format lays its structures out
// (f_basic_layout.h).

#include "fs/f_basic/f_basic.h"

#include <cstdio>
#include <cstring>

#include "fs/cluster_table.h"
#include "fs/f_basic/f_basic_layout.h"
#include "fs/sector_reads.h"

namespace d88 {

// Reads the first five bytes of `table`, so the caller must supply at least that many.
bool fBasicTableStarts(const unsigned char* table) {
    return table[0] == 0x00 && table[1] == 0xFF && table[2] == 0xFF && table[3] == 0xFF &&
           table[4] == 0xFF;
}

bool probeFBasic(const Disk& disk, char* evidence, size_t size) {
    unsigned char id[Bytes256], table[Bytes256];
    int idTrack, tableTrack;
    TableCounts counts;
    // The checks short-circuit: the table is read only after the ID sector on cylinder 0, head 0
    // starts "S  ". The cluster bytes after byte 5 must then pass tableIsSound, which also counts
    // them.
    if (!read256(disk, 0, 0, FBasicIdSector, id, &idTrack) || id[0] != 'S' || id[1] != ' ' ||
        id[2] != ' ' ||
        !read256(disk, FBasicTableCylinder, 0, FBasicTableSector, table, &tableTrack) ||
        !fBasicTableStarts(table) ||
        !tableIsSound(table + FBasicTableStart, Bytes256 - FBasicTableStart, FBasicCodes, &counts))
        return false;
    char use[48];
    // Chooses singular or plural, so 1 cluster in 1 chain reads "1 cluster in use in 1 chain".
    if (counts.used == 0)
        std::snprintf(use, sizeof use, "no cluster in use");
    else
        std::snprintf(use, sizeof use, "%d cluster%s in use in %d chain%s", counts.used,
                      counts.used == 1 ? "" : "s", counts.chains, counts.chains == 1 ? "" : "s");
    // The track numbers are those read256 reported, which need not be 0 and 2.
    std::snprintf(evidence, size,
                  "sector 3 of track %d starts \"S  \" (its ID sector); sector 1 of track %d "
                  "starts 00 ff ff ff ff: an allocation table, %s",
                  idTrack, tableTrack, use);
    return true;
}

}  // namespace d88
