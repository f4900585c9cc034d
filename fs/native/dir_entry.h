// SPDX-License-Identifier: MIT
// dir_entry.h - the 16-byte directory entry of this file system.
//
//   offset  size  field
//        0     6  name, padded with spaces
//        6     3  extension, padded with spaces
//        9     1  start track (track-table index)
//       10     1  start sector (R)
//       11     2  start address, little-endian
//       13     2  end address, little-endian
//       15     1  not interpreted
//
// A first byte of 0xFF ends the directory; every entry before it is a file,
// end address - start address bytes long.

#ifndef D88_FS_DIR_ENTRY_H
#define D88_FS_DIR_ENTRY_H

#include "fs/native/layout.h"

namespace d88 {

constexpr int EntryName = 0;
constexpr int EntryNameSize = 6;
constexpr int EntryExtension = 6;
constexpr int EntryExtensionSize = 3;
constexpr int EntryStartTrack = 9;
constexpr int EntryStartSector = 10;
constexpr int EntryStartAddress = 11;
constexpr int EntryEndAddress = 13;
constexpr int EntryLastByte = 15;
static_assert(EntryLastByte + 1 == DirEntrySize, "the last byte ends the entry");

constexpr unsigned char EndMarker = 0xFF;

// One directory entry, decoded; the name fields stay raw bytes.
struct DirEntry {
    unsigned char name[EntryNameSize];
    unsigned char extension[EntryExtensionSize];
    int startTrack;    // track-table index, 0 to 255
    int startSector;   // sector number R, 0 to 255
    int startAddress;  // 0 to 0xFFFF
    int endAddress;    // 0 to 0xFFFF
    int length;        // end - start; 0 or less means no data
    unsigned char lastByte;
};

// True when entry `index` (0 to 239) of `directory` is the end marker.
bool isEndMarker(const unsigned char* directory, int index);

// Decodes entry `index` of `directory`. False when it is the end marker, in
// which case it and every entry after it are no files.
bool decodeDirEntry(const unsigned char* directory, int index, DirEntry* entry);

// Writes `entry` back as its 16 bytes; the length is not stored, the end
// address is.
void encodeDirEntry(const DirEntry& entry, unsigned char raw[DirEntrySize]);

// The file's name as this file system spells it: the name up to its first
// space, a dot, the extension up to its first space ("MAIN  " + "   " is
// "MAIN."). It is a C string, so a NUL byte in the fields ends it there.
constexpr int FileNameSize = EntryNameSize + 1 + EntryExtensionSize + 1;
void makeFileName(const DirEntry& entry, char name[FileNameSize]);

}  // namespace d88

#endif
