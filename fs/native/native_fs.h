// SPDX-License-Identifier: MIT
// native_fs.h - this file system as the format table sees it: its probe,
// its mount, and its free space.
//
// Every track holds sectors 1 to 16 of 256 bytes with the track's cylinder
// and head. Track 0, and sector 16 of track 1, are the system's (reserved:
// a run may still cover them); sectors 1 to 15 of track 1 are the
// directory, which no run takes. Each entry before the end marker is a
// file whose run claims its sectors.

#ifndef D88_FS_NATIVE_NATIVE_FS_H
#define D88_FS_NATIVE_NATIVE_FS_H

#include <cstddef>

#include "fs/mount.h"
#include "fs/sector_map.h"
#include "image/disk.h"

namespace d88 {

// The sectors this file system addresses on track `track`.
TrackShape nativeTrackShape(int track);

// True when `disk` holds this file system (recognizeDisk says so), with the
// evidence.
bool probeNative(const Disk& disk, char* evidence, size_t size);

// Reads the directory of `disk` and mounts it (see mountNativeDirectory).
bool mountNative(const Disk& disk, Mount* mount);

// Mounts a disk whose directory area (DirectoryBytes) is `directory`. A
// directory not read in full is no record of what the files take (d88unpack
// stops at such a disk, and d88ls lists nothing of it): then no file is
// known, and nothing is known to be free.
void mountNativeDirectory(const unsigned char* directory, bool directoryRead, Mount* mount);

// Free space as d88put finds it, on a disk mapped from a directory read in
// full: sound sectors no run covers, taken in the order runs go, from track
// 2 on, and the directory's slots.
FreeSpace nativeFreeSpace(const SectorMap& map, const unsigned char* directory);

}  // namespace d88

#endif
