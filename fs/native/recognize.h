// SPDX-License-Identifier: MIT
// recognize.h - telling this file system from the other formats a D88 image
// may hold, from the evidence of the disk itself.
//
// Images of many machines use the D88 container; most of their disks hold
// other file systems, or none. A disk is taken for this file system only
// when track 1 holds the directory's sectors where this file system keeps
// them and its entries, taken together, look like directory entries. The
// verdict comes with the evidence it rests on, so that a disk of another
// format is never called damaged, and one odd entry among plausible ones on
// a disk of this file system is damage rather than a sign of another format;
// a disk none of whose entries is plausible is of another format, however
// few they are.

#ifndef D88_FS_RECOGNIZE_H
#define D88_FS_RECOGNIZE_H

#include "fs/native/dir_entry.h"
#include "fs/disk_survey.h"
#include "image/d88_image.h"

namespace d88 {

enum class DiskKind {
    ThisFileSystem,  // the directory is where it belongs and its entries are plausible
    Blank,           // the directory is empty and nothing past it holds data
    AnotherFormat,   // track 1 is not laid out as here, the entries are implausible,
                     // or the directory is empty but other sectors hold data
    NoTracks,        // the header lists no track at all, as zero padding does
};

// A rule that tells a directory entry from bytes that only happen to stand
// where the directory would be. Each is evidence against this file system;
// the entries are weighed together (see recognizeDisk).
struct EntryRule {
    const char* key;      // for machine-readable output
    const char* finding;  // what is wrong with the entry
    const char* reason;   // why that speaks against a directory entry
    bool (*applies)(const DirEntry& entry, const Geometry& geometry);
};

constexpr int EntryRuleCount = 4;
extern const EntryRule EntryRules[EntryRuleCount];

// The rules `entry` breaks, as bits (bit i: EntryRules[i]).
unsigned implausibleFindings(const DirEntry& entry, const Geometry& geometry);

// Counts the sectors of `disk`, on track 1 (but the directory's) and every
// later track, whose data is not all one value: what an empty directory
// leaves unexplained.
int countSectorsHoldingData(const Disk& disk);

// Counts the directory's sectors, in its `directory` bytes (DirectoryBytes),
// whose bytes are not all one value: written, however the directory reads.
int countDirectorySectorsHoldingData(const unsigned char* directory);

// Of the directory's sectors 1 to 15 on track 1, so many are needed with
// this file system's IDs for its layout to be taken as present; fewer, and
// track 1 belongs to another format.
constexpr int DirectorySectorsNeeded = 8;

struct Recognition {
    DiskKind kind = DiskKind::NoTracks;
    int sectorsHoldingData = 0; // empty directory: sectors of it and past it that hold data
    char evidence[400] = {};    // what the verdict rests on, in a few words
    int directorySectors = 0;   // sectors 1 to 15 of track 1 with this file system's IDs
    bool directoryRead = false; // all 3,840 bytes of the directory were read
    int entries = 0;            // entries before the end marker
    int implausibleEntries = 0; // of those, entries that break a rule
    int ruleCounts[EntryRuleCount] = {};
};

// Judges `disk`, whose directory area is `directory`
// with `directoryBytes` of it read, and whose tracks `geometry` measured.
// Reads track 1's records and, when the directory is empty, every sector
// past it; changes nothing else.
//
// An empty directory alone proves nothing: many formats leave track 1
// filled with 0xFF or hold nothing there, and a loader may start with 0xFF,
// the end marker. Such a disk is blank only when no sector of track 1 (the
// directory's own included) and later holds data: every data byte of each
// is the same value (a format's fill). Track 0 may hold a boot program.
void recognizeDisk(const Disk& disk, const Geometry& geometry, const unsigned char* directory,
                   int directoryBytes, Recognition* result);

// True when `image` looks like a D88 image at all. False, with the reason in
// `why` (`size` bytes), for a file shorter than one disk header, or whose
// first header is impossible (a size field below the header's own size, or
// beyond the end of the file by more than any disk holds, or a track that
// starts inside the header or past the disk's end) and whose first directory
// cannot be read either. Such a file is not a damaged image but something
// else: an empty file, a saved web page, text. A file whose first directory
// reads is one d88unpack takes files from, whatever its header says: it is
// an image, and what is odd about its header is damage (a layout clash, an
// image cut short). A header whose first track starts at 0x2A0 has a track
// table of 160 entries (see D88Image::trackTableEntries), and that track is
// not inside it.
bool looksLikeD88(D88Image& image, char* why, int size);

// More than any disk holds: 164 tracks of the fullest tracks known (26
// sectors of 256 bytes, 18 of 512, 8 of 1024) stay well below it.
constexpr int64_t MaxPlausibleDiskBytes = 4 * 1024 * 1024;

}  // namespace d88

#endif
