// SPDX-License-Identifier: MIT
// layout.h - where this file system keeps things on a disk.
//
// Every track holds sixteen 256-byte sectors (size code 1) numbered 1 to 16;
// track index t is cylinder t >> 1, head t & 1. The directory fills sectors
// 1 to 15 of track 1 (cylinder 0, head 1): 240 entries of 16 bytes. Each file
// is one run of sectors from its start track and sector on, through sectors
// 1 to 16 of each following track.

#ifndef D88_FS_LAYOUT_H
#define D88_FS_LAYOUT_H

namespace d88 {

constexpr int SectorBytes = 256;
constexpr int FileSizeCode = 1;  // 128 << 1 = 256 bytes
constexpr int FirstSectorNumber = 1;
constexpr int LastSectorNumber = 16;
constexpr int SectorsPerTrack = LastSectorNumber - FirstSectorNumber + 1;

constexpr int DirectoryTrack = 1;
constexpr int DirectorySectors = 15;
constexpr int DirEntrySize = 16;
constexpr int MaxDirEntries = 240;
constexpr int DirectoryBytes = DirEntrySize * MaxDirEntries;  // 3,840

static_assert(DirectorySectors * SectorBytes == DirectoryBytes,
              "the directory fills its sectors exactly");
static_assert(128 << FileSizeCode == SectorBytes, "the size code names the sector size");

// A file's length is the difference of two 16-bit addresses.
constexpr int MaxFileBytes = 0xFFFF;

// Tracks 0 and 1 hold the system and the directory, never a file's data.
constexpr int FirstFileTrack = 2;

// The cylinder and head of a track index.
constexpr int cylinderOf(int track) { return track >> 1; }
constexpr int headOf(int track) { return track & 1; }

}  // namespace d88

#endif
