// SPDX-License-Identifier: MIT
// format.h - the file systems a disk may hold, in one table.
//
// Each format is a folder of fs/ with a probe, which looks at a disk and
// says what it saw when the disk shows the format's own structures, and a
// mount, which reads the disk's files (fs/mount.h); a format that is named
// but not read yet has no mount. Programs go through the table and never
// name a format.
//
// This file system comes first: it is the one d88unpack reads and d88put
// writes. The others follow in the order a disk is tried against them:
// formats by the structures they write, and a disk formatted but never
// written last, since every format starts out as one.
//
// Most disks in users' archives hold other machines' file systems, so a
// disk that is not this file system's is named by the first format whose
// signature it shows. A signature is the format's own structure where the
// format keeps it: a boot sector's fields that agree with the sectors and
// the allocation table, or an allocation table whose every value is one the
// format writes and whose chains lead to clusters in use. A byte or two
// proves nothing, so no signature rests on them, and a disk that shows none
// is named nothing.

#ifndef D88_FS_FORMAT_H
#define D88_FS_FORMAT_H

#include <cstddef>

#include "fs/mount.h"
#include "image/disk.h"

namespace d88 {

struct FileSystemFormat {
    const char* key;   // for machine-readable output: "hu_basic", "fat12", ...
    const char* name;  // as shown to people: "Hu-BASIC", "FAT12", ...
    // True when `disk` shows the format, with what was seen in `evidence`
    // (`size` bytes).
    bool (*probe)(const Disk& disk, char* evidence, size_t size);
    // Reads the disk's files into `mount` (whose format the caller sets);
    // false when they cannot be read. Null for a format that is named but
    // not read.
    bool (*mount)(const Disk& disk, Mount* mount);
    // d88put may change a disk of this format.
    bool writable;
};

constexpr int FileSystemFormatCount = 7;
extern const FileSystemFormat FileSystemFormats[FileSystemFormatCount];

// This file system: the table's first entry.
const FileSystemFormat& nativeFormat();

// The table's entry of `key`; null when there is none.
const FileSystemFormat* findFormat(const char* key);

// The foreign format a disk shows, with what was seen.
struct FormatHint {
    const char* key = nullptr;   // null: none
    const char* name = nullptr;
    char evidence[192] = {};
};

// Tries the formats after this file system, in order: true, with `hint`
// filled, for the first `disk` shows; false, with `hint` empty, when it
// shows none. Reads sectors; changes nothing.
bool findFormatHint(const Disk& disk, FormatHint* hint);

}  // namespace d88

#endif
