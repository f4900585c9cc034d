// SPDX-License-Identifier: MIT
// blank_disk.h - a new, empty disk of this file system, as image bytes.
//
// Media 2D (0x00); 80 tracks (cylinders 0 to 39, both heads), each of
// sixteen 256-byte sectors (size code 1, sector count 16, double density,
// status 0); every data byte 0x00 except the directory's sectors (track 1,
// sectors 1 to 15), which are filled with 0xFF, the end marker.

#ifndef D88_FS_BLANK_DISK_H
#define D88_FS_BLANK_DISK_H

#include <cstddef>

#include "fs/native/layout.h"
#include "image/d88_format.h"

namespace d88 {

constexpr int BlankDiskTracks = 80;
constexpr int BlankDiskBytes =
    d88::HeaderSize + BlankDiskTracks * SectorsPerTrack * (d88::RecordSize + SectorBytes);
static_assert(BlankDiskBytes == 348848, "a blank disk is the size of a 2D dump");

// Lays a blank disk named `name` (up to 16 bytes, more are cut) out in
// `dest`, which holds BlankDiskBytes.
void makeBlankDisk(const unsigned char* name, size_t nameLength, unsigned char* dest);

}  // namespace d88

#endif
