// SPDX-License-Identifier: MIT
// extract.h - what d88unpack makes of each directory entry, and the walk that
// writes every file of a disk into the current folder.
//
// The decision for each entry is shared with d88ls, which makes it without
// writing anything: both read the file's run the same way, map its name to
// the host the same way, and so call the same files whole.

#ifndef D88_PROGRAMS_D88UNPACK_EXTRACT_H
#define D88_PROGRAMS_D88UNPACK_EXTRACT_H

#include <cstdio>

#include "fs/native/dir_entry.h"
#include "fs/native/layout.h"
#include "fs/native/entry_check.h"
#include "fs/findings.h"
#include "fs/walk.h"
#include "image/d88_image.h"
#include "host/files.h"
#include "host/folder_writes.h"
#include "programs/d88unpack/messages.h"

namespace d88 {

// Writes the files of each disk the walk reads to the current folder, never
// over `imageFile`, the image being read.
class Extractor {
public:
    Extractor(D88Image& image, Console& console, const FileIdentity& imageFile);

    // Extracts and lists every file of the disk the walk is at, up to its
    // directory's end marker.
    void walkDirectory(ImageWalk& walk);

    // Writes the file of the entry `found`, whose bytes (its length) are
    // `data`, to the host file of its name. True when it was written (what
    // its run did not deliver is written as zero bytes, with a message);
    // false when the run delivered nothing (silently) or the file could not
    // be written (with a message). A run through a sector with an error
    // status (`errorSector`) is written as read, with a message. A name that
    // folds onto one written earlier into this folder is kept apart under
    // one of its own, with a message (host/folder_writes.h); the name used
    // is then writtenName().
    bool extractFile(const EntryFindings& found, const unsigned char* data, bool errorSector);

    // Reports a read error of the image the first time one has occurred.
    void checkImageRead();

    // Starts a new folder: the names written so far no longer meet the next.
    void newFolder() { writes_.clear(); }

    // The name the last file extractFile wrote went under.
    const char* writtenName() const { return placement_.written; }

    // True once any file could not be written, or was kept apart.
    bool failed() const { return failed_; }

private:
    D88Image& image_;
    Console& console_;
    FileIdentity imageFile_;
    FolderWrites writes_;
    EntryFindings found_;  // the entry being written
    Placement placement_;  // where the last file went
    bool failed_;
    bool readFailureReported_;
};

}  // namespace d88

#endif
