// SPDX-License-Identifier: MIT
// cpm_directory.h - CP/M 2.2's directory: 32-byte entries, each one extent
// of a file, read under a parameter set; and the choice of the set whose
// directory parses.
//
// An entry: user number (0 to 15; 0xE5 unused or deleted), name 8 and
// extension 3 (7-bit text padded with spaces; the high bits are
// attributes: F1'-F4' for programs, T1' read-only, T2' system, T3'
// archive), EX (the extent number's low 5 bits), S1, S2 (the extent
// number's high bits), RC (records of 128 bytes in the entry's last
// extent, at most 128), then the block pointers: 16 of one byte, or 8 of
// two (little-endian) on a disk of more than 256 blocks. Pointer 0 is no
// block (block 0 is always the directory's).
//
// CP/M keeps no signature, so a disk is CP/M's when its directory parses
// under a set of the table: every entry in use has a user number, a name
// of text, an extent number and record count CP/M writes, and block
// pointers inside the disk, past the directory, and only as many as its
// records need; and at least one entry is a file's (a directory of nothing
// but 0xE5 is a disk formatted and never written: CP/M formats that way).

#ifndef D88_FS_CPM_CPM_DIRECTORY_H
#define D88_FS_CPM_CPM_DIRECTORY_H

#include <string>
#include <vector>

#include "fs/cpm/cpm_parameters.h"
#include "image/disk.h"

namespace d88 {

constexpr int CpmEntryBytes = 32;
constexpr int CpmRecordBytes = 128;
constexpr int CpmRecordsPerExtent = 128;  // 16 KiB
constexpr int CpmUnused = 0xE5;
constexpr int CpmMaxUser = 15;
constexpr int CpmMaxPointers = 16;

// The attribute bits of an entry's name bytes, as `CpmEntry::attributes`
// holds them: F1' to F8' from bit 15 down, T1' to T3' from bit 7 down.
constexpr unsigned CpmReadOnly = 0x80;  // T1'
constexpr unsigned CpmSystem = 0x40;    // T2'
constexpr unsigned CpmArchive = 0x20;   // T3'

// One entry of a file in use.
struct CpmEntry {
    int slot = -1;
    int user = 0;
    char name[12] = {};       // name 8 and extension 3, 7-bit, NUL-ended
    unsigned attributes = 0;  // the name bytes' high bits (see above)
    int extent = 0;           // S2 * 32 + EX
    int records = 0;          // of 128 bytes in the entry: (EX & EXM) * 128 + RC
    int pointers[CpmMaxPointers] = {};
    int pointerCount = 0;

    // Which entry of its file it is: extents over the entries they share.
    int order(const CpmParameters& p) const { return extent / (p.extentMask + 1); }
    // The blocks its records need.
    int blocksNeeded(const CpmParameters& p) const {
        return (records * CpmRecordBytes + p.blockBytes - 1) / p.blockBytes;
    }
};

// The directory as one set reads it.
struct CpmDirectory {
    CpmLayout layout;
    bool readable = false;          // its first sector is there, of the set's size
    std::vector<CpmEntry> entries;  // the entries in use, in slot order
    int deletedWithNames = 0;       // deleted entries that still spell a file's extent
    int badEntries = 0;             // entries in use that CP/M never writes
    std::string firstBad;           // the first, and why
    std::vector<CpmSector> sectors;          // its sectors, in order
    std::vector<CpmSector> missingSectors;   // ... of them not on the disk
    std::vector<CpmSector> errorSectors;     // ... read with an error status
    int slotsRead = 0;

    // True when the set fits: the directory parses and holds a file's entry.
    bool parses() const {
        return readable && badEntries == 0 && (!entries.empty() || deletedWithNames > 0);
    }
};

// Reads the directory of `disk` under `set`.
void readCpmDirectory(const Disk& disk, const CpmParameters& set, CpmDirectory* directory);

// The set of `sets` whose directory parses, with its reading: the one whose
// directory holds the most entries in use (a set of fewer entries reads
// only a larger directory's first blocks), the first in order among equals,
// which read the same files. In `alsoFits` the name of another set that
// reads as many, null when none. False when none parses.
bool chooseCpmParameters(const Disk& disk, const CpmParameters* sets, int count,
                         CpmDirectory* chosen, const char** alsoFits);

// An entry's name as a file's: name and extension with their padding
// removed, joined by a dot, no dot for a blank extension.
std::string cpmFileName(const CpmEntry& entry);

}  // namespace d88

#endif
