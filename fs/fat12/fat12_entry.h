// SPDX-License-Identifier: MIT
// fat12_entry.h - a FAT12 directory's 32-byte entries.
//
//   0  name, 8 bytes, padded with spaces; its first byte 0x00 ends the
//      directory, 0xe5 marks the entry deleted, 0x05 stands for a name
//      starting with 0xe5 (a Shift_JIS lead byte)
//   8  extension, 3 bytes, padded with spaces
//  11  attributes: 0x01 read-only, 0x02 hidden, 0x04 system, 0x08 volume
//      label, 0x10 folder, 0x20 archive; 0x0f marks a long name's piece
//  22  time, 24 date (see fatDate), 26 first cluster, 28 size (32 bits)

#ifndef D88_FS_FAT12_FAT12_ENTRY_H
#define D88_FS_FAT12_FAT12_ENTRY_H

#include <cstdint>
#include <string>

namespace d88 {

constexpr int FatEntryBytes = 32;

constexpr int FatReadOnly = 0x01;
constexpr int FatHidden = 0x02;
constexpr int FatSystem = 0x04;
constexpr int FatVolumeLabel = 0x08;
constexpr int FatFolder = 0x10;
constexpr int FatArchive = 0x20;

enum class FatEntryKind {
    End,          // first byte 0x00: no entry follows
    Deleted,      // first byte 0xe5
    LongName,     // a piece of a long name (attributes 0x0f), which names the entry after it
    VolumeLabel,  // the disk's name, not a file
    Dot,          // a folder's "." or "..", not a file
    File,
    Folder,
};

struct FatDirEntry {
    FatEntryKind kind = FatEntryKind::End;
    std::string name;     // name and extension without their padding, joined by a dot;
                          // no dot for a blank extension; its bytes as stored
    int attributes = 0;
    int firstCluster = 0;
    int64_t size = 0;
    std::string date;     // "YYYY-MM-DD HH:MM:SS" as far as stored; empty when none
    bool badName = false; // a control byte or a '/' in it (no Shift_JIS byte is one), or a
                          // blank name: never written by the system
};

// Decodes the entry at `raw` (32 bytes).
void decodeFatEntry(const unsigned char* raw, FatDirEntry* entry);

// A date and time as the entry packs them: the date's bits 15-9 are the
// year from 1980, 8-5 the month, 4-0 the day; the time's 15-11 the hour,
// 10-5 the minute, 4-0 the seconds halved. Empty for a date of 0 or one no
// calendar has; the date alone when the time is not one.
std::string fatDate(int date, int time);

}  // namespace d88

#endif
