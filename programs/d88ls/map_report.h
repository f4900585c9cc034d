// SPDX-License-Identifier: MIT
// map_report.h - d88ls's map of a disk, its free space and the owner of a
// sector, as text and as JSON.
//
// The text map has one line per present track and one character per sector:
// IDs 1 to 16 in order, then the records this file system never addresses.
//
//     =  reserved (track 0, sector 16 of track 1)     @  directory
//     A-Z a-z 0-9  the file of entry 0, 1, 2, ...     *  a file past the 62nd
//     +  crosslinked     .  free     :  free, holding data
//     ~  foreign         _  missing

#ifndef D88_PROGRAMS_D88LS_MAP_REPORT_H
#define D88_PROGRAMS_D88LS_MAP_REPORT_H

#include <cstdio>

#include "fs/native/file_run.h"
#include "fs/volume.h"
#include "programs/shared/findings_words.h"

namespace d88 {

// The character the text map draws a cell with.
char mapCharacter(const MapCell& cell);

// The legend, the map lines, the key from characters to files and every
// sector in doubt with its owner; names shown as `style` says.
void printMapText(FILE* out, Volume& volume, NameStyle style);

// The free-space line: free sectors and bytes, the longest run, directory
// slots, and the sectors in doubt inside files, in the directory and outside
// both.
void printFreeText(FILE* out, const FreeSpace& free);

// True when the disk has sectors in doubt outside its files and its
// directory, which the listing counts even without the map.
bool hasUnhealthyElsewhere(const FreeSpace& free);

// ,"free":{...},"unhealthy":{...}
void printFreeJson(FILE* out, const FreeSpace& free);

// ,"map":{"tracks":[...]}
void printMapJson(FILE* out, const SectorMap& map);

// What holds sector `at` of the disk: the file, its sector and byte range,
// and the sector's health; or the sector's role.
void printOwnerText(FILE* out, Volume& volume, SectorRef at, NameStyle style);

// ,"owner":{...}
void printOwnerJson(FILE* out, Volume& volume, SectorRef at);

}  // namespace d88

#endif
