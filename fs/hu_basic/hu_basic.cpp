// SPDX-License-Identifier: MIT
// hu_basic.cpp - Hu-BASIC, the X1's disk BASIC: its signature, checked where and as the format lays
// its structures out.

#include "fs/hu_basic/hu_basic.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "fs/hu_basic/hu_layout.h"
#include "fs/sector_reads.h"

namespace d88 {

namespace {

constexpr int EntryName = 1;  // 13 bytes of name and 3 of extension, padded with spaces
constexpr int NameBytes = 16;
constexpr int EntryPassword = 0x11;  // 0x20: none
constexpr int EntryStart = 0x1E;     // the first cluster, and its high part

bool inUse(const HuLink& link) {
    return link.kind == HuLinkKind::Last || link.kind == HuLinkKind::Next;
}

// Reads the table's sector(s) into a link for each cluster; false when one
// is missing or not of 256 bytes. `first` and `second` get their bytes
// (the second zeros on 2D).
bool readLinks(const Disk& disk, const HuLayout& layout, std::vector<HuLink>* links,
               unsigned char* first, unsigned char* second, int* track) {
    unsigned char bytes[2][Bytes256] = {};
    for (int i = 0; i < layout.tableSectors; i++) {
        HuSectorPlace at = huSectorPlace(layout, HuTableSector + i);
        if (!read256(disk, at.c, at.h, at.r, bytes[i], track)) return false;
    }
    std::memcpy(first, bytes[0], Bytes256);
    std::memcpy(second, bytes[1], Bytes256);
    links->clear();
    for (int cluster = 0; cluster < layout.clusters; cluster++)
        links->push_back(huLink(bytes[0][cluster], bytes[1][cluster], layout.clusters));
    return true;
}

// True when the system's clusters are marked as the format marks them
// (cluster 0 leads to 1, which is a last cluster of 16 sectors), and every
// other value is free, a last cluster, or the number of another cluster in
// use: what the format writes. Random bytes and code break this within a
// few entries, and so does a table of a format with other codes.
bool linksAreSound(const std::vector<HuLink>& links, int* used) {
    *used = 0;
    if (links[0].kind != HuLinkKind::Next || links[0].next != 1 ||
        links[1].kind != HuLinkKind::Last || links[1].sectors != HuClusterSectors)
        return false;
    for (size_t i = 0; i < links.size(); i++) {
        const HuLink& link = links[i];
        if (link.kind == HuLinkKind::Free) continue;
        ++*used;
        if (link.kind == HuLinkKind::Invalid) return false;
        if (link.kind == HuLinkKind::Next &&
            (size_t(link.next) == i || !inUse(links[size_t(link.next)])))
            return false;
    }
    return true;
}

// True when an entry in use has a name of text, no password and a first
// cluster the table has in use.
bool entryIsSound(const unsigned char* entry, const HuLayout& layout,
                  const std::vector<HuLink>& links) {
    if (hasControlBytes(entry + EntryName, NameBytes) || entry[EntryPassword] != 0x20)
        return false;
    int start = huStartCluster(layout, entry[EntryStart], entry[EntryStart + 1]);
    return start < layout.clusters && inUse(links[size_t(start)]);
}

// Checks the directory's sectors (LS 16 to 31) up to its end marker;
// counts the entries in use.
bool directoryIsSound(const Disk& disk, const HuLayout& layout, const std::vector<HuLink>& links,
                      int* entries, int* track) {
    *entries = 0;
    for (int i = 0; i < HuDirectorySectors; i++) {
        unsigned char sector[Bytes256];
        HuSectorPlace at = huSectorPlace(layout, HuDirectorySector + i);
        if (!read256(disk, at.c, at.h, at.r, sector, track)) return false;
        for (int offset = 0; offset < Bytes256; offset += HuEntryBytes) {
            const unsigned char* entry = sector + offset;
            if (entry[0] == HuEndMarker) return true;
            if (entry[0] == HuDeleted) continue;
            if (!entryIsSound(entry, layout, links)) return false;
            ++*entries;
        }
    }
    return true;
}

}  // namespace

bool probeHuBasic(const Disk& disk, char* evidence, size_t size) {
    const HuLayout& layout = huLayoutOf(disk);
    std::vector<HuLink> links;
    unsigned char table[Bytes256], high[Bytes256];
    int tableTrack, directoryTrack, entries, used;
    if (!readLinks(disk, layout, &links, table, high, &tableTrack) || !linksAreSound(links, &used) ||
        !directoryIsSound(disk, layout, links, &entries, &directoryTrack))
        return false;
    char directory[80];
    if (entries == 0)
        std::snprintf(directory, sizeof directory, "no entry before the end marker (0xff)");
    else
        std::snprintf(directory, sizeof directory,
                      "%d entr%s of 32 bytes, each starting at a cluster in use", entries,
                      entries == 1 ? "y" : "ies");
    if (layout.tableSectors == 1)
        std::snprintf(evidence, size,
                      "sector 15 of track %d starts 01 8f: an allocation table of %d clusters, %d "
                      "in use; track %d holds %s",
                      tableTrack, layout.clusters, used, directoryTrack, directory);
    else
        std::snprintf(evidence, size,
                      "sectors 15 and 16 of track 0 (2HD) start %02x %02x and %02x %02x: an "
                      "allocation table of %d clusters, %d in use; the next 16 sectors hold %s",
                      table[0], table[1], high[0], high[1], layout.clusters, used, directory);
    return true;
}

}  // namespace d88
