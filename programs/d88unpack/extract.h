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
#include "fs/volume.h"
#include "image/d88_image.h"
#include "host/files.h"
#include "host/folder_writes.h"
#include "programs/d88unpack/messages.h"

namespace d88 {

// The file-data buffer, reused for every file and never cleared: five times
// the longest file (65,535 bytes), the size the extraction has always read
// into, with room for a run that skips bytes before the file.
constexpr int FileBufferSize = 327680;
static_assert(FileBufferSize >= MaxFileBytes, "one buffer holds any file");

// Reads files off a disk and writes them to the current folder, never over
// `imageFile`, the image being read.
class Extractor {
public:
    Extractor(D88Image& image, Console& console, const FileIdentity& imageFile);

    // Extracts and lists every file of the directory of `volume`, up to its
    // end marker; extractFile then reads from that disk.
    void walkDirectory(Volume& volume);

    // Reads skip + size bytes of the run that starts at sector (c, h, r, n)
    // of `track` of the disk being walked and writes bytes skip to skip + size - 1 of them to the host
    // file `name`. True when the file was written (what the run did not
    // deliver is written as zero bytes, with a message); false when the run
    // delivered nothing (silently) or the file could not be written (with a
    // message). A run through a sector with an error status is written as
    // read, with a message. A name that folds onto one written earlier into
    // this folder is kept apart under one of its own, with a message
    // (host/folder_writes.h); the name used is then writtenName().
    bool extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                     int size);

    // Reports a read error of the image the first time one has occurred.
    void checkImageRead();

    // Starts a new folder: the names written so far no longer meet the next.
    void newFolder() { writes_.clear(); }

    // The name the last file extractFile wrote went under.
    const char* writtenName() const { return placement_.written; }

    // True once any file could not be written, or was kept apart.
    bool failed() const { return failed_; }

private:
    bool writeChecked(const char* name, const EntryCheck& check, const unsigned char* data,
                      int size, bool errorSector, Placement* placement);

    D88Image& image_;
    Volume* volume_ = nullptr;
    Console& console_;
    FileIdentity imageFile_;
    FolderWrites writes_;
    Placement placement_;  // where the last file went
    bool failed_;
    bool readFailureReported_;
};

}  // namespace d88

#endif
