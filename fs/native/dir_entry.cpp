// SPDX-License-Identifier: MIT
// dir_entry.cpp - decoding and encoding directory entries.

#include "fs/native/dir_entry.h"

#include <cstring>

#include "image/d88_format.h"

namespace d88 {

namespace {

// Appends the bytes of a space-padded field up to its first space.
int copyField(const unsigned char* field, int size, char* dest) {
    int length = 0;
    // Stops at the first space or at the field's size, whichever comes first. A full field with no
    // space copies all of its bytes, and no NUL is written here.
    while (length < size && field[length] != ' ') {
        dest[length] = char(field[length]);
        length++;
    }
    return length;
}

}  // namespace

bool isEndMarker(const unsigned char* directory, int index) {
    return directory[DirEntrySize * index] == EndMarker;
}

bool decodeDirEntry(const unsigned char* directory, int index, DirEntry* entry) {
    // The end marker is tested before anything is copied, so `entry` is left untouched when this
    // returns false.
    if (isEndMarker(directory, index)) return false;
    const unsigned char* raw = directory + DirEntrySize * index;
    std::memcpy(entry->name, raw + EntryName, EntryNameSize);
    std::memcpy(entry->extension, raw + EntryExtension, EntryExtensionSize);
    entry->startTrack = raw[EntryStartTrack];
    entry->startSector = raw[EntryStartSector];
    entry->startAddress = int(d88::getLe16(raw + EntryStartAddress));
    entry->endAddress = int(d88::getLe16(raw + EntryEndAddress));
    // The difference can be 0 or negative when the end address is not above the start. For
    // example, start 0x8000 and end 0x8100 give 256 bytes.
    entry->length = entry->endAddress - entry->startAddress;
    entry->lastByte = raw[EntryLastByte];
    return true;
}

void encodeDirEntry(const DirEntry& entry, unsigned char raw[DirEntrySize]) {
    std::memcpy(raw + EntryName, entry.name, EntryNameSize);
    std::memcpy(raw + EntryExtension, entry.extension, EntryExtensionSize);
    // Only the low byte is stored, so a track or sector above 255 wraps.
    raw[EntryStartTrack] = (unsigned char)(entry.startTrack & 0xFF);
    raw[EntryStartSector] = (unsigned char)(entry.startSector & 0xFF);
    // Addresses are kept to 16 bits, matching the range decodeDirEntry reads back.
    d88::putLe16(raw + EntryStartAddress, uint32_t(entry.startAddress) & 0xFFFF);
    d88::putLe16(raw + EntryEndAddress, uint32_t(entry.endAddress) & 0xFFFF);
    raw[EntryLastByte] = entry.lastByte;
}

void makeFileName(const DirEntry& entry, char name[FileNameSize]) {
    int length = copyField(entry.name, EntryNameSize, name);
    // The dot is always written, even with an empty extension. The longest result, 6 + 1 + 3 bytes
    // plus NUL, fills FileNameSize exactly.
    name[length++] = '.';
    length += copyField(entry.extension, EntryExtensionSize, name + length);
    name[length] = '\0';
}

}  // namespace d88
