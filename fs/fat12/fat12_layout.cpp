// SPDX-License-Identifier: MIT
// fat12_layout.cpp - a FAT12 disk's layout, from its parameter block or its
// media byte.

#include "fs/fat12/fat12_layout.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "fs/sector_check.h"
#include "fs/sector_reads.h"

namespace d88 {

// The layouts MS-DOS, MSX-DOS and their kin give a disk by its media byte
// alone. PC-98 and FM TOWNS write 0xfe on 2HD disks of 8 sectors of 1024
// bytes; IBM's 0xfe is a one-sided disk of 8 x 512: the sector size tells
// them apart, as the sectors per track tell 0xf9's 720 KB from its 1.2 MB.
const FatMediaLayout FatMediaLayouts[FatMediaLayoutCount] = {
    {"2HD, 77 x 2 x 8 x 1024 (PC-98, FM TOWNS)", 0xFE, 3, 8, 2, 77, 1, 2, 192},
    {"2HD, 80 x 2 x 18 x 512 (1.44 MB)", 0xF0, 2, 18, 2, 80, 1, 9, 224},
    {"2HD, 80 x 2 x 15 x 512 (1.2 MB)", 0xF9, 2, 15, 2, 80, 1, 7, 224},
    {"2DD, 80 x 2 x 9 x 512 (720 KB)", 0xF9, 2, 9, 2, 80, 2, 3, 112},
    {"2DD, 80 x 2 x 8 x 512 (640 KB)", 0xFB, 2, 8, 2, 80, 2, 2, 112},
    {"1DD, 80 x 1 x 9 x 512 (360 KB)", 0xF8, 2, 9, 1, 80, 2, 2, 112},
    {"1DD, 80 x 1 x 8 x 512 (320 KB)", 0xFA, 2, 8, 1, 80, 2, 1, 112},
    {"2D, 40 x 2 x 9 x 512 (360 KB)", 0xFD, 2, 9, 2, 40, 2, 2, 112},
    {"2D, 40 x 2 x 8 x 512 (320 KB)", 0xFF, 2, 8, 2, 40, 2, 1, 112},
    {"1D, 40 x 1 x 9 x 512 (180 KB)", 0xFC, 2, 9, 1, 40, 1, 2, 64},
    {"1D, 40 x 1 x 8 x 512 (160 KB)", 0xFE, 2, 8, 1, 40, 1, 1, 64},
};

namespace {

// Where the boot sector keeps its parameter block.
constexpr int BpbBytesPerSector = 0x0B;
constexpr int BpbSectorsPerCluster = 0x0D;
constexpr int BpbReservedSectors = 0x0E;
constexpr int BpbFats = 0x10;
constexpr int BpbRootEntries = 0x11;
constexpr int BpbTotalSectors = 0x13;
constexpr int BpbMedia = 0x15;
constexpr int BpbSectorsPerFat = 0x16;
constexpr int BpbSectorsPerTrack = 0x18;
constexpr int BpbHeads = 0x1A;
constexpr int BpbEnd = 0x1C;
constexpr int MaxSectorBytes = 1024;
constexpr int EntryBytes = 32;
// What 12-bit cluster numbers can count, the codes above them excluded.
constexpr int MaxFat12Clusters = 4084;

bool isPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

// Says why in `why`, as printf would; false, for a refusal.
#if defined(__GNUC__)
bool refuse(std::string* why, const char* pattern, ...) __attribute__((format(printf, 2, 3)));
#endif
bool refuse(std::string* why, const char* pattern, ...) {
    char text[160];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    *why = text;
    return false;
}

// The boot sector opens with an x86 jump past the block, or FM TOWNS'
// "IPL4" tag.
bool hasOpening(const unsigned char* boot) {
    return (boot[0] == 0xEB && boot[2] == 0x90) || boot[0] == 0xE9 ||
           std::memcmp(boot, "IPL4", 4) == 0;
}

// The sizes the block's fields may take on their own; a refusal says which
// field and its value.
bool fieldsAreSound(const Fat12Layout& l, int bootSizeCode, std::string* why) {
    if (l.sizeCode < 0) return refuse(why, "%d bytes per sector", l.bytesPerSector);
    if (l.sizeCode != bootSizeCode && (bootSizeCode < 0 || bootSizeCode > 7))
        return refuse(why, "%d bytes per sector, but sector 1 of track 0 has size code %d",
                      l.bytesPerSector, bootSizeCode);
    if (l.sizeCode != bootSizeCode)
        return refuse(why, "%d bytes per sector, but sector 1 of track 0 holds %d",
                      l.bytesPerSector, 128 << bootSizeCode);
    if (!isPowerOfTwo(l.sectorsPerCluster))
        return refuse(why, "%d sectors per cluster", l.sectorsPerCluster);
    if (l.reservedSectors < 1) return refuse(why, "no reserved sector");
    if (l.fatCount < 1 || l.fatCount > 2) return refuse(why, "%d FATs", l.fatCount);
    if (l.rootEntries < 1) return refuse(why, "no root directory entry");
    if (l.totalSectors < 1) return refuse(why, "0 sectors in all");
    if (l.media < 0xF0) return refuse(why, "media byte 0x%02x", l.media);
    if (l.sectorsPerFat < 1) return refuse(why, "0 sectors per FAT");
    if (l.sectorsPerTrack < 1 || l.sectorsPerTrack > FatMaxSectorsPerTrack)
        return refuse(why, "%d sectors per track", l.sectorsPerTrack);
    if (l.heads < 1 || l.heads > 2) return refuse(why, "%d heads", l.heads);
    return true;
}

int sizeCodeOf(int bytes) {
    for (int n = 0; n <= 3; n++)
        if (128 << n == bytes) return n;
    return -1;
}

// Works out where the root directory and the clusters are, and checks that
// they fit: the data area inside the disk, a FAT12's count of clusters, a
// FAT long enough for them, the last sector on a track a D88 image holds.
bool workOut(Fat12Layout* l, std::string* why) {
    l->rootStart = l->reservedSectors + l->fatCount * l->sectorsPerFat;
    l->rootSectors = (l->rootEntries * EntryBytes + l->bytesPerSector - 1) / l->bytesPerSector;
    l->dataStart = l->rootStart + l->rootSectors;
    if (l->dataStart >= l->totalSectors)
        return refuse(why, "the data area starts at sector %d, past the disk's %d", l->dataStart,
                      l->totalSectors);
    l->clusterCount = (l->totalSectors - l->dataStart) / l->sectorsPerCluster;
    if (l->clusterCount < 1) return refuse(why, "no whole cluster");
    if (l->clusterCount > MaxFat12Clusters)
        return refuse(why, "%d clusters, more than 12-bit entries count", l->clusterCount);
    int entries = l->sectorsPerFat * l->bytesPerSector * 2 / 3;
    if (entries < l->clusterCount + 2)
        return refuse(why, "sectors per FAT %d: %d entries, fewer than the %d clusters need",
                      l->sectorsPerFat, entries, l->clusterCount + 2);
    FatSectorPlace last = placeOf(*l, l->totalSectors - 1);
    if (last.track >= TrackCount)
        return refuse(why, "%d sectors reach track %d, past the %d a D88 image holds",
                      l->totalSectors, last.track, TrackCount);
    return true;
}

// What the dump's tracks 1 to 4 show: the sectors of size code `n` per
// track, and whether the disk has two sides or one side stored without
// gaps.
struct TrackEvidence {
    int sectorsPerTrack = 0;
    bool twoSides = false;
    bool compact = false;
};

TrackEvidence trackEvidence(const Disk& disk, int n) {
    TrackEvidence seen;
    for (int t = 1; t <= 4; t++) {
        int highest = 0;
        disk.visitRecords(t, [&](const SectorRecord& record) {
            if (record.id.h == 1) seen.twoSides = true;
            if (record.id.h == 0 && record.id.c == t) seen.compact = true;
            if (record.id.n == n && record.id.r > highest) highest = record.id.r;
            return true;
        });
        if (seen.sectorsPerTrack == 0) seen.sectorsPerTrack = highest;
    }
    if (seen.twoSides) seen.compact = false;
    return seen;
}

// Whether track 0 holds records of another size than the file system's,
// and, when it does, the boot records right after its last logical sector.
void findMixedTrack0(const Disk& disk, Fat12Layout* l) {
    bool present[FatMaxSectorsPerTrack + FatMaxBootExtra + 2] = {};
    disk.visitRecords(0, [&](const SectorRecord& record) {
        if (record.id.c != 0 || record.id.h != 0) return true;
        if (record.id.n != l->sizeCode) l->mixedTrack0 = true;
        if (record.id.r >= 1 && record.id.r <= l->sectorsPerTrack + FatMaxBootExtra)
            present[record.id.r] = true;
        return true;
    });
    l->track0Last = l->sectorsPerTrack;
    while (l->mixedTrack0 && l->track0Last < l->sectorsPerTrack + FatMaxBootExtra &&
           present[l->track0Last + 1])
        l->track0Last++;
}

void setCompact(const Disk& disk, Fat12Layout* l) {
    SectorRecord record;
    int track = -1;
    // A one-sided disk stored without gaps keeps cylinder 1 at track 1.
    l->compact = l->heads == 1 && disk.findByChr(1, 0, 1, &record, &track) && track == 1;
}

// The shape of a track, for each geometry a layout may have: N the size
// code, Spt the sectors per track, Compact one side stored without gaps,
// Track0 0 for a track 0 like the others, else 1 + the boot records after
// the last logical sector of a mixed track 0, whose sectors may have any
// size. The map takes a plain function, so each geometry has its own.
template <int N, int Spt, bool Compact, int Track0>
TrackShape fatTrackShape(int track) {
    TrackShape shape;
    shape.c = Compact ? track : track / 2;
    shape.h = Compact ? 0 : track % 2;
    shape.first = 1;
    shape.last = Spt;
    shape.n = N;
    if (Track0 > 0 && track == 0) {
        shape.n = -1;
        shape.last = Spt + Track0 - 1;
    }
    return shape;
}

constexpr int Track0Forms = FatMaxBootExtra + 2;
constexpr int ShapesPerSize = FatMaxSectorsPerTrack * 2 * Track0Forms;
constexpr int ShapeCount = 4 * ShapesPerSize;

constexpr int shapeIndex(int n, int spt, bool compact, int track0) {
    return n * ShapesPerSize + ((spt - 1) * 2 + (compact ? 1 : 0)) * Track0Forms + track0;
}

template <size_t I>
constexpr ShapeOfTrack shapeAt() {
    constexpr int index = int(I);
    constexpr int n = index / ShapesPerSize;
    constexpr int rest = index % ShapesPerSize;
    constexpr int track0 = rest % Track0Forms;
    constexpr bool compact = (rest / Track0Forms) % 2 == 1;
    constexpr int spt = rest / Track0Forms / 2 + 1;
    static_assert(shapeIndex(n, spt, compact, track0) == index);
    return &fatTrackShape<n, spt, compact, track0>;
}

template <size_t... I>
constexpr std::array<ShapeOfTrack, sizeof...(I)> makeShapes(std::index_sequence<I...>) {
    return {shapeAt<I>()...};
}

constexpr std::array<ShapeOfTrack, ShapeCount> Shapes =
    makeShapes(std::make_index_sequence<ShapeCount>());

}  // namespace

FatSectorPlace placeOf(const Fat12Layout& layout, int n) {
    int perCylinder = layout.sectorsPerTrack * layout.heads;
    int cylinder = n / perCylinder;
    int head = n / layout.sectorsPerTrack % layout.heads;
    int r = n % layout.sectorsPerTrack + 1;
    int track = layout.compact ? cylinder : 2 * cylinder + head;
    return FatSectorPlace{track, SectorId{cylinder, head, r, layout.sizeCode}};
}

bool layoutFromParameterBlock(const Disk& disk, Fat12Layout* layout, std::string* why) {
    unsigned char boot[MaxSectorBytes];
    SectorRecord record;
    int track;
    why->clear();
    if (readById(disk, 0, 0, 1, boot, MaxSectorBytes, &record, &track) < BpbEnd ||
        !hasOpening(boot))
        return false;
    Fat12Layout l;
    l.bytesPerSector = int(getLe16(boot + BpbBytesPerSector));
    l.sizeCode = sizeCodeOf(l.bytesPerSector);
    l.sectorsPerCluster = boot[BpbSectorsPerCluster];
    l.reservedSectors = int(getLe16(boot + BpbReservedSectors));
    l.fatCount = boot[BpbFats];
    l.rootEntries = int(getLe16(boot + BpbRootEntries));
    l.totalSectors = int(getLe16(boot + BpbTotalSectors));
    l.media = boot[BpbMedia];
    l.sectorsPerFat = int(getLe16(boot + BpbSectorsPerFat));
    l.sectorsPerTrack = int(getLe16(boot + BpbSectorsPerTrack));
    l.heads = int(getLe16(boot + BpbHeads));
    if (!fieldsAreSound(l, record.id.n, why)) return false;
    setCompact(disk, &l);
    if (!workOut(&l, why)) return false;
    findMixedTrack0(disk, &l);
    *layout = l;
    return true;
}

bool layoutFromMediaByte(const Disk& disk, Fat12Layout* layout, std::string* why) {
    // Every usual layout has one reserved sector: the FAT starts at sector 2.
    unsigned char fat[MaxSectorBytes];
    SectorRecord record;
    int track;
    int got = readById(disk, 0, 0, 2, fat, MaxSectorBytes, &record, &track);
    if (got < 3) return refuse(why, "sector 2 of track 0 is missing");
    if (fat[1] != 0xFF || fat[2] != 0xFF || fat[0] < 0xF0)
        return refuse(why, "sector 2 of track 0 starts %02x %02x %02x, not a media byte and ff ff",
                      fat[0], fat[1], fat[2]);
    TrackEvidence seen = trackEvidence(disk, record.id.n);
    for (const FatMediaLayout& row : FatMediaLayouts) {
        if (row.media != fat[0] || row.sizeCode != record.id.n ||
            row.sectorsPerTrack != seen.sectorsPerTrack || (row.heads == 2) != seen.twoSides)
            continue;
        Fat12Layout l;
        l.sizeCode = row.sizeCode;
        l.bytesPerSector = 128 << row.sizeCode;
        l.sectorsPerCluster = row.sectorsPerCluster;
        l.reservedSectors = 1;
        l.fatCount = 2;
        l.rootEntries = row.rootEntries;
        l.totalSectors = row.cylinders * row.heads * row.sectorsPerTrack;
        l.media = row.media;
        l.sectorsPerFat = row.sectorsPerFat;
        l.sectorsPerTrack = row.sectorsPerTrack;
        l.heads = row.heads;
        l.compact = seen.compact;
        l.mediaLayout = &row;
        if (!workOut(&l, why)) return false;
        findMixedTrack0(disk, &l);
        *layout = l;
        return true;
    }
    // A size code past 7 is no sector size: it is said as the code it is.
    char sectors[40];
    if (record.id.n <= 7)
        std::snprintf(sectors, sizeof sectors, "%d-byte sectors", 128 << record.id.n);
    else
        std::snprintf(sectors, sizeof sectors, "sectors of size code %d", record.id.n);
    return refuse(why, "media byte 0x%02x with %s, %d per track on %s: no usual layout", fat[0],
                  sectors, seen.sectorsPerTrack, seen.twoSides ? "two sides" : "one side");
}

ShapeOfTrack shapeOf(const Fat12Layout& layout) {
    int track0 = layout.mixedTrack0 ? 1 + layout.track0Last - layout.sectorsPerTrack : 0;
    return Shapes[size_t(shapeIndex(layout.sizeCode, layout.sectorsPerTrack, layout.compact,
                                    track0))];
}

bool readLogical(const Disk& disk, const Fat12Layout& layout, int n, unsigned char* dest,
                 bool* errorStatus) {
    FatSectorPlace place = placeOf(layout, n);
    SectorRecord record;
    *errorStatus = false;
    if (!disk.findSector(place.track, place.id, &record)) return false;
    *errorStatus = isErrorStatus(record.status);
    return disk.readData(record, dest, layout.bytesPerSector) == layout.bytesPerSector;
}

}  // namespace d88
