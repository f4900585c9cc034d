// SPDX-License-Identifier: MIT
// format.cpp - the table of formats.

#include "fs/format.h"

#include <cstring>

#include "fs/cpm/cpm.h"
#include "fs/f_basic/f_basic.h"
#include "fs/fat12/fat12.h"
#include "fs/formatted.h"
#include "fs/hu_basic/hu_basic.h"
#include "fs/n88_basic/n88_basic.h"
#include "fs/native/native_fs.h"

namespace d88 {

// The order matters: findFormatHint tries the entries from index 1 in this order, and the first
// match wins. "formatted" comes last and has no mount.
const FileSystemFormat FileSystemFormats[FileSystemFormatCount] = {
    {"native", "this file system", probeNative, mountNative, true},
    {"hu_basic", "Hu-BASIC", probeHuBasic, mountHuBasic, false},
    {"fat12", "FAT12", probeFat12, mountFat12, false},
    {"n88_basic", "N88-BASIC", probeN88Basic, mountN88Basic, false},
    {"f_basic", "F-BASIC", probeFBasic, mountFBasic, false},
    {"cpm", "CP/M", probeCpm, mountCpm, false},
    {"formatted", "formatted, nothing written", probeFormatted, nullptr, false},
};

// Depends on this file system staying at index 0.
const FileSystemFormat& nativeFormat() { return FileSystemFormats[0]; }

// Searches the table linearly, comparing key with strcmp; key must not be null.
const FileSystemFormat* findFormat(const char* key) {
    for (const FileSystemFormat& format : FileSystemFormats)
        if (std::strcmp(format.key, key) == 0) return &format;
    return nullptr;
}

bool findFormatHint(const Disk& disk, FormatHint* hint) {
    *hint = FormatHint();
    if (!disk.present()) return false;
    // Starts at 1 so this file system is never offered as a foreign hint.
    for (int i = 1; i < FileSystemFormatCount; i++) {
        const FileSystemFormat& format = FileSystemFormats[i];
        if (format.probe(disk, hint->evidence, sizeof hint->evidence)) {
            hint->key = format.key;
            hint->name = format.name;
            return true;
        }
    }
    return false;
}

}  // namespace d88
