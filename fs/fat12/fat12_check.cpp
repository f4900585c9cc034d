// SPDX-License-Identifier: MIT
// fat12_check.cpp - a layout borne out by the disk's FATs and root
// directory, and the choice of a layout.

#include "fs/fat12/fat12_check.h"

#include <cstdio>
#include <vector>

#include "fs/fat12/fat12_entry.h"
#include "fs/fat12/fat12_table.h"

namespace d88 {

namespace {

// True when every entry is free, bad, the last of a chain or the number of
// a cluster of the disk: the values the system writes. Random bytes and
// tables of other formats break this within a few entries.
bool tableIsSound(const FatTable& table) {
    for (int cluster = 2; cluster <= table.lastCluster(); cluster++) {
        int value = table.entry(cluster);
        bool next = value >= 2 && value <= table.lastCluster();
        if (value != FatFree && value != FatBad && value < FatLastLow && !next) return false;
    }
    return true;
}

// True when the entry's first cluster is one the FAT has in use, or, for an
// empty file, none.
bool startsInUse(const FatDirEntry& entry, const FatTable& table) {
    if (entry.firstCluster == 0) return entry.kind == FatEntryKind::File && entry.size == 0;
    int value = table.entry(entry.firstCluster);
    return entry.firstCluster >= 2 && entry.firstCluster <= table.lastCluster() &&
           value != FatFree && value != FatBad && value >= 0;
}

// True when every sector of the root directory is there and each entry up to
// its end is what the system writes: a name of text, no attribute bit past
// 0x20, at most one volume label, and a first cluster in use. Counts the
// files and folders.
bool rootIsSound(const Disk& disk, const Fat12Layout& layout, const FatTable& table,
                 int* entries) {
    constexpr int UnusedAttributes = 0xC0;
    std::vector<unsigned char> sector(size_t(layout.bytesPerSector));
    int labels = 0;
    *entries = 0;
    for (int n = layout.rootStart; n < layout.dataStart; n++) {
        bool error = false;
        if (!readLogical(disk, layout, n, sector.data(), &error)) return false;
        for (int at = 0; at < layout.bytesPerSector; at += FatEntryBytes) {
            FatDirEntry entry;
            decodeFatEntry(sector.data() + at, &entry);
            switch (entry.kind) {
                case FatEntryKind::End: return true;
                case FatEntryKind::Deleted:
                case FatEntryKind::LongName: continue;
                case FatEntryKind::Dot: return false;
                case FatEntryKind::VolumeLabel:
                    if ((entry.attributes & ~FatArchive) != FatVolumeLabel || entry.badName ||
                        ++labels > 1)
                        return false;
                    continue;
                case FatEntryKind::File:
                case FatEntryKind::Folder:
                    if (entry.badName || (entry.attributes & UnusedAttributes) ||
                        !startsInUse(entry, table))
                        return false;
                    ++*entries;
                    continue;
            }
        }
    }
    return true;
}

}  // namespace

bool layoutIsEvident(const Disk& disk, const Fat12Layout& layout, int* entries) {
    FatTable table;
    table.read(disk, layout);
    *entries = 0;
    return table.complete() && table.copiesAgree() && tableIsSound(table) &&
           rootIsSound(disk, layout, table, entries);
}

bool findLayout(const Disk& disk, Fat12Layout* layout, LayoutFinding* finding) {
    *finding = LayoutFinding();
    std::string why;
    if (layoutFromParameterBlock(disk, layout, &why)) {
        finding->fromParameterBlock = true;
        return true;
    }
    if (!why.empty()) finding->refusal = "parameter block refused: " + why;
    // A block that is there but refused may say the disk is not of the
    // usual layout: that one is taken only when all of it reads.
    std::string media;
    int entries = 0;
    if (layoutFromMediaByte(disk, layout, &media)) {
        if (finding->refusal.empty() || layoutIsEvident(disk, *layout, &entries)) return true;
        char text[160];
        std::snprintf(text, sizeof text, "media byte 0x%02x's usual layout, %s, does not read "
                      "in full", layout->media, layout->mediaLayout->name);
        media = text;
    }
    why = media;
    finding->evidence = finding->refusal.empty() ? "no parameter block; " + why
                                                 : finding->refusal + "; " + why;
    return false;
}

}  // namespace d88
