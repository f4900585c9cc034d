// SPDX-License-Identifier: MIT
// n88_basic.cpp - N88-BASIC, the PC-8801's disk BASIC: its signature, checked where and as the format lays
// its structures out.

#include "fs/n88_basic/n88_basic.h"

#include <cstdio>
#include <cstring>

#include "fs/cluster_table.h"
#include "fs/sector_reads.h"

namespace d88 {

namespace {

// On a 2D disk: two clusters of 8 sectors per track, 80 tracks. Track 37
// (C18 H1) holds the directory in sectors 1 to 12 and the table three
// times in sectors 14 to 16; the table marks that track's own clusters
// reserved.
constexpr int N88Cylinder = 18;
constexpr int N88Head = 1;
constexpr int N88Clusters = 160;
constexpr int N88OwnCluster = 2 * (2 * N88Cylinder + N88Head);  // 74 and 75
constexpr TableCodes N88Codes = {0xFF, 0xFE, 0xC1, 0xC8};
constexpr int N88DirectorySectors = 12;
constexpr int N88FirstTableSector = 14;
constexpr int N88Tables = 3;
constexpr int N88EntryBytes = 16;
constexpr int N88NameBytes = 9;  // 6 of name and 3 of extension
constexpr int N88EntryStart = 10;
constexpr int N88Unused = 0xFF;
constexpr int N88Deleted = 0x00;

// Reads the three tables and checks that they agree; the track they are on.
bool readN88Tables(const Disk& disk, unsigned char tables[N88Tables][Bytes256], int* track) {
    for (int i = 0; i < N88Tables; i++)
        if (!read256(disk, N88Cylinder, N88Head, N88FirstTableSector + i, tables[i], track))
            return false;
    for (int i = 1; i < N88Tables; i++)
        if (std::memcmp(tables[0], tables[i], N88Clusters) != 0) return false;
    return true;
}

// Checks every entry in use in sectors 1 to 12: a name of text and a first
// cluster the table has in use. Counts them.
bool n88DirectoryIsSound(const Disk& disk, const unsigned char* table, int* entries) {
    *entries = 0;
    for (int r = 1; r <= N88DirectorySectors; r++) {
        unsigned char sector[Bytes256];
        int track;
        if (!read256(disk, N88Cylinder, N88Head, r, sector, &track)) return false;
        for (int offset = 0; offset < Bytes256; offset += N88EntryBytes) {
            const unsigned char* entry = sector + offset;
            if (entry[0] == N88Unused || entry[0] == N88Deleted) continue;
            int start = entry[N88EntryStart];
            if (hasControlBytes(entry, N88NameBytes) || start >= N88Clusters ||
                !clusterInUse(N88Codes, table, start, N88Clusters))
                return false;
            ++*entries;
        }
    }
    return true;
}

}  // namespace

bool probeN88Basic(const Disk& disk, char* evidence, size_t size) {
    unsigned char tables[N88Tables][Bytes256];
    int track, entries;
    TableCounts counts;
    if (!readN88Tables(disk, tables, &track) ||
        !tableIsSound(tables[0], N88Clusters, N88Codes, &counts) ||
        tables[0][N88OwnCluster] != 0xFE || tables[0][N88OwnCluster + 1] != 0xFE ||
        !n88DirectoryIsSound(disk, tables[0], &entries))
        return false;
    std::snprintf(evidence, size,
                  "sectors 14 to 16 of track %d hold three identical allocation tables of %d "
                  "clusters: %d in use, %d reserved (this track's %d and %d among them); %d "
                  "entr%s in sectors 1 to 12",
                  track, N88Clusters, counts.used, counts.reserved, N88OwnCluster,
                  N88OwnCluster + 1, entries, entries == 1 ? "y" : "ies");
    return true;
}

}  // namespace d88
