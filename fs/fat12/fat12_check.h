// SPDX-License-Identifier: MIT
// fat12_check.h - whether a FAT12 layout is borne out by the disk, and the
// choice of a disk's layout.

#ifndef D88_FS_FAT12_FAT12_CHECK_H
#define D88_FS_FAT12_FAT12_CHECK_H

#include <string>

#include "fs/fat12/fat12_layout.h"
#include "image/disk.h"

namespace d88 {

// True when the disk bears `layout` out in full: every sector of every FAT
// copy there, the copies alike, each entry a value the system writes, and
// every sector of the root directory there with entries as the system
// writes them, each starting at a cluster in use. Counts the root's files
// and folders in `entries`.
bool layoutIsEvident(const Disk& disk, const Fat12Layout& layout, int* entries);

// How a layout was found, or why none was.
struct LayoutFinding {
    bool fromParameterBlock = false;
    std::string evidence;    // what was seen, or why nothing fits
    std::string refusal;     // a parameter block that was there but refused, and why
};

// Finds the disk's layout: its parameter block's; without one, its media
// byte's; with one refused, its media byte's only when that layout is
// evident.
bool findLayout(const Disk& disk, Fat12Layout* layout, LayoutFinding* finding);

}  // namespace d88

#endif
