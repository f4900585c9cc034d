// SPDX-License-Identifier: MIT
// findings.h - what is found on an image, its disks and their entries, as
// plain data, apart from how it is shown.
//
// A disk is read exactly as d88unpack reads it (the directory in one run,
// then each entry's run, the same decision for each entry), and besides that
// surveyed track by track, so that its kind can be told with evidence and
// each file's sectors checked for what the dump recorded about them. d88ls
// renders these findings as text, JSON, a map or a picture; d88put refuses a
// damaged disk by them; none of the renderers decides anything.

#ifndef D88_FS_FINDINGS_H
#define D88_FS_FINDINGS_H

#include <cstdint>

#include "fs/native/dir_entry.h"
#include "fs/disk_survey.h"
#include "fs/layout_check.h"
#include "fs/native/recognize.h"
#include "fs/sector_check.h"
#include "fs/volume.h"
#include "image/d88_image.h"
#include "fs/native/entry_check.h"

namespace d88 {

// The state d88ls gives a file.
enum class FileState {
    Whole,          // every byte read, every sector of its run without fault
    Partial,        // the run stops early: d88unpack pads the rest with zeros
    Suspect,        // read in full, but a sector of its run is in doubt
    NameRefused,    // d88unpack never creates its host name
    Skipped,        // d88unpack skips it silently (listed with --all)
    NotReached,     // on a disk d88unpack never walks, after one it stops at
    AnotherFormat,  // d88unpack writes it, but the disk is of another format
};

// Sectors named per file; a run has at most 256 sectors of this file system.
constexpr int MaxProblemsShown = 256;

struct EntryFindings {
    int index;                    // 0 to 239
    unsigned char raw[DirEntrySize];  // the entry's 16 bytes
    DirEntry entry;
    char entryName[FileNameSize]; // the name as the entry spells it
    EntryCheck check;             // what d88unpack does with it; check.safeName is the
                                  // name it is written and listed under
    char hostName[HostNameSize];  // the host's name for it, before names that fold
                                  // onto an earlier file's are kept apart
    FileState state;
    FileState underlying;         // the state it would have if reached, on its own disk's terms
    unsigned implausible;         // the EntryRules it breaks, on a disk of this file system
    int problemCount;             // sectors of its run in doubt
    SectorProblem problems[MaxProblemsShown];
    bool replaces;                // an earlier file of the disk has the same entry name
    bool keptApart;               // its host name folds onto an earlier file's: check.safeName
                                  // is a name of its own (fs/names.h)
    char foldsWith[KeptNameSize]; // then the name of that earlier file
};

// Sectors of the directory run in doubt, named at most.
constexpr int MaxDirectoryProblems = 16;

struct DiskFindings {
    Volume* volume = nullptr;  // the disk itself: header facts, geometry, map
    NameRule nameRule = nullptr;  // the host's rule for the names files get
    int index = -1;
    bool reached = false;      // d88unpack walks this disk's directory
    bool afterStop = false;    // d88unpack stopped at an earlier disk
    bool stopsHere = false;    // the directory cannot be read: d88unpack stops here if it gets here
    int directoryBytes = 0;    // of the directory area, read
    // The rest is filled when the disk is judged (judgeDisk).
    bool judged = false;
    Recognition recognition;
    int mediaOfGeometry = -1;  // the media type the geometry fits, -1 none
    int directoryProblemCount = 0;
    SectorProblem directoryProblems[MaxDirectoryProblems];
};

// Counts over one image, for its summary and the exit status.
struct Tally {
    long whole = 0;
    long partial = 0;
    long suspect = 0;
    long refused = 0;
    long implausible = 0;             // odd entries on disks of this file system
    long notReached = 0;              // files d88unpack would write but never reaches
    long anotherFormatFiles = 0;      // files d88unpack writes off disks of another format
    long unreadableDirectories = 0;   // on disks of this file system
    long directoryErrors = 0;         // directory sectors in doubt, on disks of this file system
    long formatFilesInDoubt = 0;      // files a foreign format's reader found not whole
    int kinds[4] = {};                // disks by DiskKind
    int64_t cutBytes = 0;             // how far the last disk runs past the file's end
    int layoutClashes = 0;            // parts of the image that claim the same bytes
    int64_t unreached = 0;            // bytes after the 64th disk that hold further disks
    bool readFailed = false;          // the host failed to read some of the image
    bool notD88 = false;              // the file is something else than a D88 image
    char notD88Why[160] = {};

    int count(DiskKind kind) const { return kinds[int(kind)]; }

    // Something on a disk of this file system, a file a foreign format's
    // reader reads, or the image itself, is damaged.
    bool damaged() const {
        return partial > 0 || suspect > 0 || refused > 0 || implausible > 0 ||
               unreadableDirectories > 0 || directoryErrors > 0 || cutBytes > 0 ||
               layoutClashes > 0 || formatFilesInDoubt > 0;
    }
    // Nothing is damaged, but d88unpack would not unpack the image properly.
    bool otherFormat() const { return count(DiskKind::AnotherFormat) > 0; }
    bool incomplete() const { return unreached > 0 || notReached > 0; }

    // One word for the image: the most serious finding.
    const char* verdict() const {
        if (readFailed) return "read_error";
        if (notD88) return "not_d88";
        if (damaged()) return "damaged";
        if (otherFormat()) return "other_format";
        return incomplete() ? "incomplete" : "ok";
    }
};

// The disk `volume` as d88unpack sees it. `reached`: d88unpack gets as far
// as this disk; `rule`: the host's rule for the names files get.
void startDisk(Volume& volume, bool reached, NameRule rule, DiskFindings* disk);

// Judges a disk so started: what it holds and whether its directory can be
// trusted.
void judgeDisk(DiskFindings* disk);

// Both at once.
void findDisk(Volume& volume, bool reached, NameRule rule, DiskFindings* disk);

// Reads the entries of a disk one after another, in directory order, up to
// the end marker, decides each as d88unpack does, and tells which replace
// an earlier file of the same host name; on a judged disk, judges each too
// (its state, the sectors in doubt, the rules it breaks).
class EntryWalk {
public:
    void start(const DiskFindings& disk);

    // The next entry; false at the end marker.
    bool next(EntryFindings* found);

    // The bytes d88unpack writes for the last entry (its length), and the
    // sectors they came from.
    const unsigned char* bytes() const { return data_; }
    const SectorTrace& trace() const { return trace_; }

private:
    const DiskFindings* disk_ = nullptr;
    int next_ = 0;
    // The names of the files written so far on this disk.
    WrittenNames names_{NameFolding::Exact};
    unsigned char data_[MaxFileBytes];
    SectorTrace trace_;
};

// What follows the last disk, and whether the parts of the image stand apart.
struct ImageEnd {
    int64_t fileSize = -1;  // -1 when the host cannot tell
    int64_t disksEnd = 0;   // where the last disk ends by its size field
    int64_t cutBytes = 0;   // how far that is past the end of the file
    int64_t trailing = 0;   // bytes after the last disk
    bool moreDisks = false; // a whole disk header follows the 64th disk
    int layoutClashes = 0;
    LayoutClash firstClash;
    char clashText[256] = {};  // the first clash in words
};

// Compares the end of the last disk (`disksEnd`) with the file's, and checks
// the layout of every disk.
void findImageEnd(D88Image& image, int64_t disksEnd, ImageEnd* end);

// Adds an entry's findings to the tally.
void countEntry(const DiskFindings& disk, const EntryFindings& found, Tally* tally);

// Adds a disk's own findings (not its entries) to the tally.
void countDisk(const DiskFindings& disk, Tally* tally);

// Adds what follows the last disk to the tally.
void countImageEnd(const ImageEnd& end, Tally* tally);

// True when the entry is listed without --all.
bool isListed(const DiskFindings& disk, const EntryFindings& found);

}  // namespace d88

#endif
