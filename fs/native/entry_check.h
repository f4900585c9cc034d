// SPDX-License-Identifier: MIT
// entry_check.h - what d88unpack makes of each directory entry, decided
// without writing anything.
//
// d88unpack writes by this decision and d88ls lists by it: both read the
// file's run the same way and map its name by the same rule, and so call the
// same files whole.

#ifndef D88_FS_ENTRY_CHECK_H
#define D88_FS_ENTRY_CHECK_H

#include "fs/native/dir_entry.h"
#include "fs/names.h"
#include "fs/native/file_run.h"
#include "image/disk.h"

namespace d88 {

static_assert(HostNameSize >= FileNameSize, "a host name holds a file name");

// What d88unpack makes of one entry.
enum class EntryFate {
    Skipped,      // nothing to read (no length, or no first sector): silent
    Whole,        // every byte read: written and listed
    Partial,      // the run stopped early: written padded with zeros, listed
    NameRefused,  // read, but its host name must never be created: not written
};

// Decides the fate of a file whose run delivered `delivered` of `wanted`
// bytes, under a host name that the host's rule allowed or refused.
EntryFate decideFate(int wanted, int delivered, bool nameAllowed);

// An entry's fate found without writing anything.
struct EntryCheck {
    EntryFate fate;
    int delivered;                // bytes the run delivered, 0 to the length
    // The name it is written and listed under: its host name, or the name
    // of its own it is kept apart under (fs/names.h).
    char safeName[KeptNameSize];
};

// Reads `wanted` bytes of the run that starts at sector (c, h, r, n) of
// `track` of `disk` into `dest`, padding what it did not deliver with
// zeros, and decides the fate of the file `name` (as the entry spells it)
// under `rule`.
void checkRun(const Disk& disk, const char* name, int track, int c, int h, int r, int n,
              unsigned char* dest, int wanted, SectorTrace* trace, NameRule rule,
              EntryCheck* check);

// Reads the file of `entry` from `disk` into `dest` (room for `room`
// bytes) as d88unpack does, noting its sectors in `trace`, and decides its
// fate under `rule`. `dest` then holds the bytes d88unpack writes.
void checkEntry(const Disk& disk, const DirEntry& entry, unsigned char* dest, int room,
                SectorTrace* trace, NameRule rule, EntryCheck* check);

}  // namespace d88

#endif
