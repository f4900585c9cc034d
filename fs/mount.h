// SPDX-License-Identifier: MIT
// mount.h - what a file system reads of a disk, in the one shape every
// program understands: its files and folders, the sectors each takes, and
// the system areas it keeps.
//
// A file system's reader (fs/format.h, its mount) fills a Mount from a Disk
// and prints nothing; the sector map, the listings, d88get and the page all
// work from it, so none of them knows which file system they look at.

#ifndef D88_FS_MOUNT_H
#define D88_FS_MOUNT_H

#include <cstdint>
#include <string>
#include <vector>

#include "fs/sector_map.h"

namespace d88 {

struct FileSystemFormat;

// A sector a file or the system claims, and which sector of the file it is.
struct ClaimedSector {
    SectorRef at;
    int fileSector;  // from 0; -1 for a system area
};

// A system area: sectors the file system keeps for itself.
struct SystemArea {
    SectorRef at;
    SectorRole role;  // Reserved (a file may still cover it) or Directory (never)
};

// A file or a folder, as its directory spells it.
struct MountedFile {
    int slot = -1;        // where its entry stands in its directory, from 0
    int parent = -1;      // the folder it is in (an index of Mount::files); -1 at the top
    bool folder = false;
    std::string name;     // its name's bytes, as the file system joins them ("MAIN.BAS")
    std::string path;     // the names of its folders and its own, joined with '/'
    int64_t size = 0;     // the bytes it holds
    std::vector<ClaimedSector> sectors;  // the sectors its bytes come from, in order
};

struct Mount {
    const FileSystemFormat* format = nullptr;
    // The sectors the file system addresses on each track.
    ShapeOfTrack shape = nullptr;
    std::vector<SystemArea> system;
    std::vector<MountedFile> files;
    // False when the directory could not be read: the files are not known,
    // and neither is what is free.
    bool filesKnown = false;
};

// Maps `disk` as `mount` says: its shape, its system areas, the sectors its
// files claim; what nothing claims is free (fs/sector_map.h).
void mapMount(const Disk& disk, const Mount& mount, SectorMap* map);

}  // namespace d88

#endif
