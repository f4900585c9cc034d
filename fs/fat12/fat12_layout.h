// SPDX-License-Identifier: MIT
// fat12_layout.h - where a FAT12 disk keeps its structures: read from the
// boot sector's parameter block, or, on a disk without one, from the media
// byte the FAT starts with and the sectors the disk's tracks hold.
//
// The file system counts logical sectors of one size from 0: sector k is
// sector k mod (sectors per track) + 1 of its track, cylinder by cylinder,
// head by head. On a disk whose first sector has another size than the
// rest (an X1 IPL sector of 256 bytes before sectors of 512), that sector is
// still logical sector 0, the boot: records are counted by their R, never by
// their position or size, and records of track 0 past the track's last
// logical sector (the IPL's loader) belong to the boot.

#ifndef D88_FS_FAT12_FAT12_LAYOUT_H
#define D88_FS_FAT12_FAT12_LAYOUT_H

#include <string>

#include "fs/sector_map.h"
#include "image/disk.h"

namespace d88 {

// A usual layout of a disk without a parameter block, known by its media
// byte and the size and number of its sectors. Every one has one reserved
// sector (the boot) and two FATs.
struct FatMediaLayout {
    const char* name;  // "2D, 40 x 2 x 9 x 512", said in the mount's parameters
    int media;
    int sizeCode;
    int sectorsPerTrack;
    int heads;
    int cylinders;
    int sectorsPerCluster;
    int sectorsPerFat;
    int rootEntries;
};

constexpr int FatMediaLayoutCount = 11;
extern const FatMediaLayout FatMediaLayouts[FatMediaLayoutCount];

// Sectors of a track the file system may count; a parameter block saying
// more is refused (2.88 MB disks hold 36 of 512 bytes).
constexpr int FatMaxSectorsPerTrack = 36;
// Records of track 0 past its last logical sector that a mixed track 0 may
// hold for its boot.
constexpr int FatMaxBootExtra = 2;

struct Fat12Layout {
    // As the parameter block (or the media layout) says.
    int sizeCode = 0;
    int bytesPerSector = 0;
    int sectorsPerCluster = 0;
    int reservedSectors = 0;
    int fatCount = 0;
    int rootEntries = 0;
    int totalSectors = 0;
    int media = 0;
    int sectorsPerFat = 0;
    int sectorsPerTrack = 0;
    int heads = 0;
    // How the dump stores it.
    bool compact = false;     // one side stored without gaps: cylinder c at track c
    bool mixedTrack0 = false; // track 0 holds records of another size
    int track0Last = 0;       // the last R of track 0 (a mixed one's boot records included)
    const FatMediaLayout* mediaLayout = nullptr;  // null: read from a parameter block
    // Worked out.
    int rootStart = 0;        // logical sector
    int rootSectors = 0;
    int dataStart = 0;
    int clusterCount = 0;     // clusters 2 to clusterCount + 1

    int clusterBytes() const { return sectorsPerCluster * bytesPerSector; }
    int lastCluster() const { return clusterCount + 1; }
    int firstSectorOf(int cluster) const { return dataStart + (cluster - 2) * sectorsPerCluster; }
};

// Where logical sector `n` is: its track (the track-table index) and its ID.
struct FatSectorPlace {
    int track;
    SectorId id;
};

FatSectorPlace placeOf(const Fat12Layout& layout, int n);

// Reads the parameter block of sector 1 of track 0 into `layout`; false,
// with the reason in `why`, when there is none or a field is zero or
// absurd. Checks the block alone and against the sector it is in.
bool layoutFromParameterBlock(const Disk& disk, Fat12Layout* layout, std::string* why);

// Finds the usual layout whose media byte the FAT starts with and whose
// sectors the disk's tracks hold; false when none fits.
bool layoutFromMediaByte(const Disk& disk, Fat12Layout* layout, std::string* why);

// The shape of every track under `layout`.
ShapeOfTrack shapeOf(const Fat12Layout& layout);

// Reads logical sector `n` into `dest` (bytesPerSector bytes): false when it
// is missing or stored short; `errorStatus` says when its status is an error.
bool readLogical(const Disk& disk, const Fat12Layout& layout, int n, unsigned char* dest,
                 bool* errorStatus);

}  // namespace d88

#endif
