// SPDX-License-Identifier: MIT
// hu_entry.cpp - decoding a Hu-BASIC directory entry.

#include "fs/hu_basic/hu_entry.h"

#include <cstdio>

#include "image/d88_format.h"

namespace d88 {

namespace {

constexpr int NameAt = 1, NameBytes = 13, ExtensionAt = 14, ExtensionBytes = 3;
constexpr int SizeAt = 0x12, LoadAt = 0x14, ExecAt = 0x16, DateAt = 0x18, ClusterAt = 0x1E;

// The `count` bytes at `text` without their trailing spaces.
std::string trimmed(const unsigned char* text, int count) {
    while (count > 0 && text[count - 1] == ' ') count--;
    return std::string(reinterpret_cast<const char*>(text), size_t(count));
}

// The value of the BCD byte `value`; -1 when a digit is past 9.
int fromBcd(int value) {
    int high = value >> 4, low = value & 0x0F;
    return high > 9 || low > 9 ? -1 : high * 10 + low;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : Days[month - 1];
}

// 0 for Sunday to 6 for Saturday.
int dayOfWeek(int year, int month, int day) {
    static constexpr int Offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) year--;
    return (year + year / 4 - year / 100 + year / 400 + Offsets[month - 1] + day) % 7;
}

}  // namespace

// The six bytes are, as the disks show them: the year's last two digits in
// BCD; the month as a hexadecimal digit (1 to 12) in the high nibble and
// the day of the week (0 Sunday to 6 Saturday) in the low one; then day,
// hours, minutes and seconds in BCD. The day of the week picks the century
// (1900s or 2000s) where it agrees with one; where it agrees with neither,
// years 80 to 99 are the 1900s. A field out of range (all zeros, as a disk
// written without a clock leaves it, or another packing) gives no date.
std::string huDate(const unsigned char* stamp) {
    int year = fromBcd(stamp[0]), month = stamp[1] >> 4, weekday = stamp[1] & 0x0F;
    int day = fromBcd(stamp[2]), hour = fromBcd(stamp[3]), minute = fromBcd(stamp[4]),
        second = fromBcd(stamp[5]);
    if (year < 0 || month < 1 || month > 12 || weekday > 6 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59 || day < 1)
        return std::string();
    int century = year >= 80 ? 1900 : 2000;
    if (dayOfWeek(1900 + year, month, 1) != dayOfWeek(2000 + year, month, 1)) {
        if (day <= daysInMonth(1900 + year, month) &&
            dayOfWeek(1900 + year, month, day) == weekday)
            century = 1900;
        else if (day <= daysInMonth(2000 + year, month) &&
                 dayOfWeek(2000 + year, month, day) == weekday)
            century = 2000;
    }
    if (day > daysInMonth(century + year, month)) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", century + year, month, day,
                  hour, minute, second);
    return text;
}

void decodeHuEntry(const unsigned char* raw, HuEntry* entry) {
    *entry = HuEntry();
    entry->mode = raw[0];
    entry->name = trimmed(raw + NameAt, NameBytes);
    std::string extension = trimmed(raw + ExtensionAt, ExtensionBytes);
    if (!extension.empty()) entry->name += "." + extension;
    entry->size = int(getLe16(raw + SizeAt));
    entry->loadAddress = int(getLe16(raw + LoadAt));
    entry->execAddress = int(getLe16(raw + ExecAt));
    entry->date = huDate(raw + DateAt);
    entry->firstCluster = int(getLe16(raw + ClusterAt));
}

const char* huType(int mode) {
    if (mode & HuModeFolder) return nullptr;
    if (mode & HuModeBasic) return "basic";
    if (mode & HuModeBinary) return "binary";
    if (mode & HuModeAscii) return "ascii";
    return nullptr;
}

}  // namespace d88
