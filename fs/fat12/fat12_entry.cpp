// SPDX-License-Identifier: MIT
// fat12_entry.cpp - decoding a directory entry.

#include "fs/fat12/fat12_entry.h"

#include <cstdio>
#include <cstring>

#include "fs/sector_reads.h"
#include "image/d88_format.h"

namespace d88 {

namespace {

constexpr int EntryName = 0;
constexpr int NameBytes = 8;
constexpr int EntryExtension = 8;
constexpr int ExtensionBytes = 3;
constexpr int EntryAttributes = 11;
constexpr int EntryTime = 22;
constexpr int EntryDate = 24;
constexpr int EntryCluster = 26;
constexpr int EntrySize = 28;
// The low six attribute bits all being 0x0F (read-only, hidden, system and volume label at once)
// marks a long-name piece; archive and the two top bits are ignored.
constexpr int LongNameMask = 0x3F;
constexpr int LongNameMark = 0x0F;
constexpr unsigned char EndMark = 0x00;
constexpr unsigned char DeletedMark = 0xE5;
constexpr unsigned char LeadingE5 = 0x05;

// The field's bytes without the spaces that pad it.
std::string unpadded(const unsigned char* field, int size) {
    while (size > 0 && field[size - 1] == ' ') size--;
    // A field of all spaces gives an empty string.
    return std::string(reinterpret_cast<const char*>(field), size_t(size));
}

// Compares the raw 11 bytes of name and extension, so "." and ".." match only when padded with
// spaces.
bool isDotName(const unsigned char* raw) {
    return std::memcmp(raw, ".          ", 11) == 0 || std::memcmp(raw, "..         ", 11) == 0;
}

int daysIn(int year, int month) {
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is leap, 2100 is not, and FAT years reach 2107.
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : Days[month - 1];
}

}  // namespace

void decodeFatEntry(const unsigned char* raw, FatDirEntry* entry) {
    *entry = FatDirEntry();
    // Kept even for end, deleted and long-name entries, which return below with no name.
    entry->attributes = raw[EntryAttributes];
    if (raw[EntryName] == EndMark) return;
    if (raw[EntryName] == DeletedMark) {
        entry->kind = FatEntryKind::Deleted;
        return;
    }
    // Tested before the volume-label bit, which 0x0F also sets.
    if ((entry->attributes & LongNameMask) == LongNameMark) {
        entry->kind = FatEntryKind::LongName;
        return;
    }
    unsigned char name[NameBytes];
    std::memcpy(name, raw + EntryName, NameBytes);
    // Restored before the name is built and before the control-byte test, so a leading 0x05 is not
    // counted as bad.
    if (name[0] == LeadingE5) name[0] = DeletedMark;
    entry->name = unpadded(name, NameBytes);
    std::string extension = unpadded(raw + EntryExtension, ExtensionBytes);
    if (!extension.empty()) entry->name += "." + extension;
    entry->badName = name[0] == ' ' || hasControlBytes(name, NameBytes) ||
                     hasControlBytes(raw + EntryExtension, ExtensionBytes) ||
                     entry->name.find('/') != std::string::npos;
    entry->firstCluster = int(getLe16(raw + EntryCluster));
    entry->size = int64_t(getLe32(raw + EntrySize));
    entry->date = fatDate(int(getLe16(raw + EntryDate)), int(getLe16(raw + EntryTime)));
    // A volume label wins over a dot name and a folder; "." or ".." with the folder bit becomes
    // Dot.
    if (entry->attributes & FatVolumeLabel)
        entry->kind = FatEntryKind::VolumeLabel;
    else if (isDotName(raw))
        entry->kind = FatEntryKind::Dot;
    else if (entry->attributes & FatFolder)
        entry->kind = FatEntryKind::Folder;
    else
        entry->kind = FatEntryKind::File;
}

std::string fatDate(int date, int time) {
    int year = 1980 + (date >> 9), month = date >> 5 & 0x0F, day = date & 0x1F;
    // A month of 0 or 13 to 15, or a day of 0 or past the month's end, gives the empty string.
    if (date == 0 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return "";
    // Time 0xBF7D gives hour 23, minute 59 and seconds 29 × 2 = 58.
    int hour = time >> 11, minute = time >> 5 & 0x3F, second = (time & 0x1F) * 2;
    char text[32];
    // Hours 24 to 31, minutes 60 to 63 and doubled seconds of 60 or 62 fall back to the date
    // alone.
    if (hour < 24 && minute < 60 && second < 60)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                      minute, second);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

}  // namespace d88
