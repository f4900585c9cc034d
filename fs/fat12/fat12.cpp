// SPDX-License-Identifier: MIT
// fat12.cpp - FAT12's signature, checked where and as the format lays its
// structures out: a parameter block and the FAT it points at, or, without
// a block, a usual layout's FATs and root directory, every one sound.

#include "fs/fat12/fat12.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "fs/fat12/fat12_entry.h"
#include "fs/fat12/fat12_layout.h"
#include "fs/fat12/fat12_table.h"
#include "fs/sector_reads.h"

namespace d88 {

namespace {

// Where the boot sector keeps its parameter block.
constexpr int BpbBytesPerSector = 0x0B;
constexpr int BpbSectorsPerCluster = 0x0D;
constexpr int BpbReservedSectors = 0x0E;
constexpr int BpbFats = 0x10;
constexpr int BpbMedia = 0x15;
constexpr int BpbSectorsPerTrack = 0x18;
constexpr int BpbHeads = 0x1A;
constexpr int BpbEnd = 0x1C;
constexpr int MaxFatSectorBytes = 1024;

// What the boot sector starts with: an x86 jump past the parameter block,
// or the "IPL4" tag FM TOWNS disks carry there instead (their parameter
// block and FAT are as on any other); null for anything else.
const char* bootOpening(const unsigned char* boot) {
    if ((boot[0] == 0xEB && boot[2] == 0x90) || boot[0] == 0xE9) return "a jump";
    if (std::memcmp(boot, "IPL4", 4) == 0) return "\"IPL4\"";
    return nullptr;
}

bool isPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

// The parameter block's fields a FAT12 disk needs, each checked against the
// sector it is read from.
struct Bpb {
    int bytesPerSector, sectorsPerCluster, reserved, fats, media, sectorsPerTrack, heads;
};

bool readBpb(const unsigned char* boot, int sizeCode, Bpb* bpb) {
    bpb->bytesPerSector = int(d88::getLe16(boot + BpbBytesPerSector));
    bpb->sectorsPerCluster = boot[BpbSectorsPerCluster];
    bpb->reserved = int(d88::getLe16(boot + BpbReservedSectors));
    bpb->fats = boot[BpbFats];
    bpb->media = boot[BpbMedia];
    bpb->sectorsPerTrack = int(d88::getLe16(boot + BpbSectorsPerTrack));
    bpb->heads = int(d88::getLe16(boot + BpbHeads));
    return sizeCode >= 0 && sizeCode <= 3 && bpb->bytesPerSector == 128 << sizeCode &&
           isPowerOfTwo(bpb->sectorsPerCluster) && bpb->reserved >= 1 &&
           (bpb->fats == 1 || bpb->fats == 2) && bpb->media >= 0xF0 &&
           bpb->sectorsPerTrack >= 1 && (bpb->heads == 1 || bpb->heads == 2);
}

// Reads the first sector of the first FAT, which follows the reserved
// sectors, into `fat`; its sector number and track, or false.
bool readFirstFatSector(const Disk& disk, const Bpb& bpb, unsigned char* fat, int* r, int* track) {
    int trackOfDisk = bpb.reserved / bpb.sectorsPerTrack;
    *r = bpb.reserved % bpb.sectorsPerTrack + 1;
    SectorRecord record;
    int got = readById(disk, trackOfDisk / bpb.heads, trackOfDisk % bpb.heads, *r, fat,
                       MaxFatSectorBytes, &record, track);
    return got >= 3 && record.id.n >= 0 && record.id.n <= 3 &&
           128 << record.id.n == bpb.bytesPerSector;
}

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

// A disk without a parameter block: a usual layout for the media byte the
// FAT starts with and the sectors the tracks hold, every FAT copy there
// and alike and sound, and a root directory that reads.
bool probeWithoutBlock(const Disk& disk, char* evidence, size_t size) {
    Fat12Layout layout;
    std::string why;
    if (!layoutFromMediaByte(disk, &layout, &why)) return false;
    FatTable table;
    table.read(disk, layout);
    int entries = 0;
    if (!table.complete() || !table.copiesAgree() || !tableIsSound(table) ||
        !rootIsSound(disk, layout, table, &entries))
        return false;
    std::snprintf(evidence, size,
                  "no parameter block; sector 2 of track 0 starts %02x ff ff and 2 FATs of %d "
                  "sectors agree: media 0x%02x, %s; %d root entr%s, each at a cluster in use",
                  layout.media, layout.sectorsPerFat, layout.media, layout.mediaLayout->name,
                  entries, entries == 1 ? "y" : "ies");
    return true;
}

}  // namespace

bool probeFat12(const Disk& disk, char* evidence, size_t size) {
    unsigned char boot[MaxFatSectorBytes];
    SectorRecord record;
    int bootTrack, fatSector, fatTrack;
    if (readById(disk, 0, 0, 1, boot, MaxFatSectorBytes, &record, &bootTrack) < BpbEnd)
        return probeWithoutBlock(disk, evidence, size);
    const char* opening = bootOpening(boot);
    Bpb bpb;
    unsigned char fat[MaxFatSectorBytes];
    if (opening == nullptr || !readBpb(boot, record.id.n, &bpb) ||
        !readFirstFatSector(disk, bpb, fat, &fatSector, &fatTrack) || fat[0] != bpb.media ||
        fat[1] != 0xFF || fat[2] != 0xFF)
        return probeWithoutBlock(disk, evidence, size);
    std::snprintf(evidence, size,
                  "sector 1 of track %d: %s, then a parameter block of %d-byte sectors, %d per "
                  "cluster, %d FAT%s, media 0x%02x; sector %d of track %d starts %02x ff ff "
                  "(its FAT)",
                  bootTrack, opening, bpb.bytesPerSector, bpb.sectorsPerCluster, bpb.fats,
                  bpb.fats == 1 ? "" : "s", bpb.media, fatSector, fatTrack, fat[0]);
    return true;
}

}  // namespace d88
