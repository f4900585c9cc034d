// SPDX-License-Identifier: MIT
// extract.h - what d88unpack makes of each directory entry, and the walk that
// writes every file of a disk into the current folder.
//
// The decision for each entry is shared with d88ls, which makes it without
// writing anything: both read the file's run the same way, map its name to
// the host the same way, and so call the same files whole.

#ifndef D88_TOOL_EXTRACT_H
#define D88_TOOL_EXTRACT_H

#include <cstdio>

#include "fs/dir_entry.h"
#include "fs/layout.h"
#include "fs/volume.h"
#include "image/d88_image.h"
#include "tool/host_files.h"
#include "tool/messages.h"

static_assert(HostNameSize == FileNameSize, "a host name holds a file name");

// One buffer holds any file: a length is at most 65,535 bytes.
constexpr int FileBufferSize = 327680;

// What d88unpack makes of one entry.
enum class EntryFate {
    Skipped,      // nothing to read (no length, or no first sector): silent
    Whole,        // every byte read: written and listed
    Partial,      // the run stopped early: written padded with zeros, listed
    NameRefused,  // read, but its host name must never be created: not written
};

// Decides the fate of a file whose run delivered `delivered` of `wanted`
// bytes, under a host name that makeSafeHostName allowed or refused.
EntryFate decideFate(int wanted, int delivered, bool nameAllowed);

// An entry's fate found without writing anything.
struct EntryCheck {
    EntryFate fate;
    int delivered;                // bytes the run delivered, 0 to the length
    char safeName[HostNameSize];  // the name it is written and listed under
};

// Reads the file of `entry` from `volume` into `dest` (room for `room`
// bytes) as d88unpack does, noting its sectors in `trace`, and decides its
// fate. `dest` then holds the bytes d88unpack writes.
void checkEntry(Volume& volume, const DirEntry& entry, unsigned char* dest, int room,
                SectorTrace* trace, EntryCheck* check);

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
    // read, with a message.
    bool extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                     int size);

    // Reports a read error of the image the first time one has occurred.
    void checkImageRead();

    // True once any file could not be written.
    bool failed() const { return failed_; }

private:
    bool writeChecked(const EntryCheck& check, const unsigned char* data, int size,
                      bool errorSector);

    D88Image& image_;
    Volume* volume_ = nullptr;
    Console& console_;
    FileIdentity imageFile_;
    bool failed_;
    bool readFailureReported_;
};

#endif
