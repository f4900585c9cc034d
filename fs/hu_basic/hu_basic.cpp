// SPDX-License-Identifier: MIT
// hu_basic.cpp - Hu-BASIC, the X1's disk BASIC: its signature, checked where and as the format lays
// its structures out.

#include "fs/hu_basic/hu_basic.h"

#include <cstdio>
#include <cstring>

#include "fs/cluster_table.h"
#include "fs/sector_reads.h"

namespace d88 {

namespace {

// On a 2D disk: one cluster per track, 80 tracks. The table is sector 15 of
// track 0; its clusters 0 and 1 are the boot track and the directory's.
constexpr int HuClusters = 80;
constexpr TableCodes HuCodes = {0x00, -1, 0x80, 0x8F};
constexpr int HuTableSector = 15;
constexpr int HuDirectorySectors = 16;
constexpr int HuEntryBytes = 32;
constexpr int HuEntryName = 1;  // 13 bytes of name and 3 of extension, padded with spaces
constexpr int HuNameBytes = 16;
constexpr int HuEntryPassword = 0x11;  // 0x20: none
constexpr int HuEntryStart = 0x1E;     // the first cluster, 16 bits
constexpr int HuEndMarker = 0xFF;
constexpr int HuDeleted = 0x00;

// True when an entry in use has a name of text, no password and a first
// cluster the table has in use.
bool huEntryIsSound(const unsigned char* entry, const unsigned char* table) {
    if (hasControlBytes(entry + HuEntryName, HuNameBytes) || entry[HuEntryPassword] != 0x20)
        return false;
    int start = int(d88::getLe16(entry + HuEntryStart));
    return start < HuClusters && clusterInUse(HuCodes, table, start, HuClusters);
}

// Checks the directory's sectors 1 to 16 on track 1 (C0 H1) up to its end
// marker; counts the entries in use.
bool huDirectoryIsSound(const Disk& disk, const unsigned char* table, int* entries, int* track) {
    *entries = 0;
    for (int r = 1; r <= HuDirectorySectors; r++) {
        unsigned char sector[Bytes256];
        if (!read256(disk, 0, 1, r, sector, track)) return false;
        for (int offset = 0; offset < Bytes256; offset += HuEntryBytes) {
            const unsigned char* entry = sector + offset;
            if (entry[0] == HuEndMarker) return true;
            if (entry[0] == HuDeleted) continue;
            if (!huEntryIsSound(entry, table)) return false;
            ++*entries;
        }
    }
    return true;
}

}  // namespace

bool probeHuBasic(const Disk& disk, char* evidence, size_t size) {
    unsigned char table[Bytes256];
    int tableTrack, directoryTrack, entries;
    TableCounts counts;
    if (!read256(disk, 0, 0, HuTableSector, table, &tableTrack) || table[0] != 0x01 ||
        table[1] != 0x8F || !tableIsSound(table, HuClusters, HuCodes, &counts) ||
        !huDirectoryIsSound(disk, table, &entries, &directoryTrack))
        return false;
    char directory[80];
    if (entries == 0)
        std::snprintf(directory, sizeof directory, "no entry before the end marker (0xff)");
    else
        std::snprintf(directory, sizeof directory,
                      "%d entr%s of 32 bytes, each starting at a cluster in use", entries,
                      entries == 1 ? "y" : "ies");
    std::snprintf(evidence, size,
                  "sector 15 of track %d starts 01 8f: an allocation table of %d clusters, %d in "
                  "use; track %d holds %s",
                  tableTrack, HuClusters, counts.used, directoryTrack, directory);
    return true;
}

}  // namespace d88
