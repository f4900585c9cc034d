// SPDX-License-Identifier: MIT
// n88_basic.cpp - N88-BASIC, the disk BASIC of the PC-8801, PC-9801 and
// PC-6001: its signature, checked where and as each kind of disk lays its
// structures out (fs/n88_basic/n88_layout.h).

#include "fs/n88_basic/n88_basic.h"

#include <cstdio>

#include "fs/cluster_table.h"
#include "fs/n88_basic/n88_layout.h"
#include "fs/sector_reads.h"

namespace d88 {

namespace {

constexpr int N88NameBytes = 9;  // 6 of name and 3 of extension
constexpr int N88EntryStart = 10;
constexpr int N88Unused = 0xFF;
constexpr int N88Deleted = 0x00;

// Checks every entry in use in the directory's sectors: a name of text and
// a first cluster the table has in use. Counts them.
bool directoryIsSound(const Disk& disk, const N88Layout& layout, const unsigned char* table,
                      int* entries) {
    *entries = 0;
    TableCodes codes = n88Codes(layout);
    for (int r = layout.directoryFirst; r <= layout.directoryLast; r++) {
        unsigned char sector[Bytes256];
        int track;
        if (!read256(disk, layout.systemCylinder, layout.systemHead, r, sector, &track))
            return false;
        for (int offset = 0; offset < Bytes256; offset += N88EntryBytes) {
            const unsigned char* entry = sector + offset;
            if (entry[0] == N88Unused || entry[0] == N88Deleted) continue;
            int start = entry[N88EntryStart];
            if (hasControlBytes(entry, N88NameBytes) || start >= layout.clusters ||
                !clusterInUse(codes, table, start, layout.clusters))
                return false;
            ++*entries;
        }
    }
    return true;
}

// Layout `index`'s signature: three identical tables, sound, reserving
// their own track, and a directory whose entries start at clusters in use.
bool showsLayout(const Disk& disk, int index, char* evidence, size_t size) {
    const N88Layout& layout = N88Layouts[index];
    N88Tables tables;
    readN88Tables(disk, layout, &tables);
    if (tables.agreeing != N88TableCopies) return false;
    const unsigned char* table = tables.copies[tables.chosen];
    TableCounts counts;
    int entries;
    if (!tableIsSound(table, layout.clusters, n88Codes(layout), &counts) ||
        !reservesSystemTrack(layout, table) || !directoryIsSound(disk, layout, table, &entries))
        return false;
    // The PC-8801's 2D disk is the common one: it goes unnamed.
    char kind[16] = "";
    if (index > 0) std::snprintf(kind, sizeof kind, "%s, ", layout.name);
    int own = n88SystemCluster(layout);
    char owned[32];
    if (n88ClustersPerSide(layout) == 2)
        std::snprintf(owned, sizeof owned, "%d and %d", own, own + 1);
    else
        std::snprintf(owned, sizeof owned, "%d", own);
    std::snprintf(evidence, size,
                  "%ssectors %d to %d of track %d hold three identical allocation tables of %d "
                  "clusters: %d in use, %d reserved (this track's %s among them); %d "
                  "entr%s in sectors %d to %d",
                  kind, layout.firstTable, layout.firstTable + N88TableCopies - 1, tables.track,
                  layout.clusters, counts.used, counts.reserved, owned, entries,
                  entries == 1 ? "y" : "ies", layout.directoryFirst, layout.directoryLast);
    return true;
}

}  // namespace

bool probeN88Basic(const Disk& disk, char* evidence, size_t size) {
    for (int i = 0; i < N88LayoutCount; i++)
        if (showsLayout(disk, i, evidence, size)) return true;
    return false;
}

}  // namespace d88
