// SPDX-License-Identifier: MIT
// sector_reads.h - reading a sector by its C, H, R, as file systems other
// than this one address their structures.
//
// Their tables and directories sit at fixed IDs. A dump keeps a sector of
// cylinder c, head h on track 2c + h, or on track c when it stores a
// one-sided disk without gaps (Disk::findByChr).

#ifndef D88_FS_SECTOR_READS_H
#define D88_FS_SECTOR_READS_H

#include "image/disk.h"

namespace d88 {

// Reads the sector with ID c, h, r, of any size, into `dest` (room for
// `max`); the bytes read, 0 when it is not there. `record` and `track` say
// which record it was.
int readById(const Disk& disk, int c, int h, int r, unsigned char* dest, int max,
             SectorRecord* record, int* track);

constexpr int Bytes256 = 256;

// Reads a 256-byte sector (size code 1) by its ID; false when it is missing,
// of another size, or stored short: the formats that keep their tables in
// such sectors never use another.
bool read256(const Disk& disk, int c, int h, int r, unsigned char* dest, int* track);

// True when `count` bytes of `text` hold a control byte (below 0x20, or
// 0x7F): a name never does.
bool hasControlBytes(const unsigned char* text, int count);

}  // namespace d88

#endif
