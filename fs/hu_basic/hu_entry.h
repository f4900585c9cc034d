// SPDX-License-Identifier: MIT
// hu_entry.h - a Hu-BASIC directory entry, decoded.
//
// 32 bytes: the mode (0x00 deleted, 0xFF the directory's end, otherwise
// bits: 0x01 binary, 0x02 BASIC, 0x04 ASCII, 0x10 hidden, 0x40 read-only,
// 0x80 folder), 13 bytes of name and 3 of extension padded with spaces,
// a password byte (0x20: none), the size, load and exec addresses (16 bits
// each, little-endian), six bytes of date and time, and the first cluster
// (16 bits).

#ifndef D88_FS_HU_BASIC_HU_ENTRY_H
#define D88_FS_HU_BASIC_HU_ENTRY_H

#include <string>

namespace d88 {

constexpr int HuModeBinary = 0x01;
constexpr int HuModeBasic = 0x02;
constexpr int HuModeAscii = 0x04;
constexpr int HuModeHidden = 0x10;
constexpr int HuModeReadOnly = 0x40;
constexpr int HuModeFolder = 0x80;

struct HuEntry {
    int mode = 0;
    std::string name;       // name and extension, padding removed, joined by a dot
    int size = 0;           // the size field: 0 on ASCII files
    int loadAddress = 0;
    int execAddress = 0;
    std::string date;       // "YYYY-MM-DD HH:MM:SS", empty when none is stored
    int firstCluster = 0;
};

// Decodes the 32 bytes at `raw`.
void decodeHuEntry(const unsigned char* raw, HuEntry* entry);

// The date and time of the six bytes at `stamp`, or empty (see hu_entry.cpp).
std::string huDate(const unsigned char* stamp);

// The type the mode names: "basic", "binary", "ascii"; null for none.
const char* huType(int mode);

}  // namespace d88

#endif
