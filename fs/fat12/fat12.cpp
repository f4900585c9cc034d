// SPDX-License-Identifier: MIT
// fat12.cpp - FAT12's signature, checked where and as the format lays its
// structures out: a parameter block and the FAT it points at, or, without
// a block, a usual layout's FATs and root directory, every one sound.

#include "fs/fat12/fat12.h"

#include <cstdio>
#include <cstring>

#include "fs/fat12/fat12_check.h"
#include "fs/fat12/fat12_layout.h"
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

// A disk without a parameter block: a usual layout for the media byte the
// FAT starts with and the sectors the tracks hold, every FAT copy there
// and alike and sound, and a root directory that reads.
bool probeWithoutBlock(const Disk& disk, char* evidence, size_t size) {
    Fat12Layout layout;
    std::string why;
    if (!layoutFromMediaByte(disk, &layout, &why)) return false;
    int entries = 0;
    if (!layoutIsEvident(disk, layout, &entries)) return false;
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
