// SPDX-License-Identifier: MIT
// put_session.h - what a call of d88put decides, apart from the host: the
// disk it may change, the changes planned on it, the patches that make them,
// and the words it refuses in.
//
// The image is read through a D88Image the caller opened (d88put from the
// file it holds locked; a page from the bytes a user chose), and nothing is
// written here: the caller applies the patches. So the refusals and the plan
// are the same wherever the change is made.
//
// What may be changed, without force: a disk of this file system that d88ls
// finds sound, or a blank one; with force also a damaged one, one of another
// format or a write-protected one. Never an image whose parts share bytes,
// nor a disk whose directory cannot be read.

#ifndef D88_PROGRAMS_D88PUT_PUT_SESSION_H
#define D88_PROGRAMS_D88PUT_PUT_SESSION_H

#include <cstdio>

#include "fs/findings.h"
#include "fs/native/listing.h"
#include "fs/names.h"
#include "fs/native/put_plan.h"
#include "fs/volume.h"
#include "host/console.h"
#include "image/d88_image.h"
#include "programs/shared/findings_words.h"

namespace d88 {

// What a call asks for.
struct PutRequest {
    const char* image = "";  // the image's name, for messages
    NameRule nameRule = makeSafePosixName;  // the names files are listed under
    int disk = -1;           // -1: the image's only disk
    bool force = false;
    bool remove = false;     // delete the entries named, rather than put files
    int load = -1;           // the start address for the files put; -1 keeps or uses 0
    int count = 0;           // the changes, in order
    const char* what[MaxDirEntries] = {};   // each change's operand, as messages name it
    NameParts names[MaxDirEntries] = {};    // each change's entry name
    // Deletes: the operand when it is a shell-style pattern (fs/name_pattern.h),
    // which deletes every entry it matches; null for a name in `names`.
    const char* patterns[MaxDirEntries] = {};
    bool nameGiven = false;  // puts: the entry name was given (--as), not the file's own
    const unsigned char* data[MaxDirEntries] = {};  // puts: the file's bytes
    int sizes[MaxDirEntries] = {};
    // Names off the image in messages decoded (shownNameStyle) rather than
    // as their bytes, with control bytes escaped.
    bool decodeNames = false;
};

// Room for a change's line: its prefix and the entry's listing line.
constexpr int ChangeLineSize = 2 + ListingLineSize;

// The line d88put prints for a change, without its newline: "+ " (added),
// "~ " (replaced) or "- " (deleted), then the entry's listing line under its
// name made safe by `rule`, shown as `style` says (a pipe gets the name's
// bytes). The page reads back what it made in these words.
void formatChangeLine(char line[ChangeLineSize], ChangeKind kind, const DirEntry& entry,
                      NameRule rule, NameStyle style = NameStyle::Raw);

class PutSession {
public:
    // Judges the disk of `image` that `request` names and plans every change
    // on it, each seeing the ones before it. False, with the reason told on
    // `console` in d88put's words, when the disk may not be changed or any
    // change cannot be made. `request` and `image` must outlive the session's
    // use.
    bool plan(D88Image& image, const PutRequest& request, Console& console);

    // The patches that make the changes (PutPlan::makePatches), and the disk.
    const Patch* patches() const { return patches_; }
    int patchCount() const { return patchCount_; }
    int disk() const { return disk_; }

    // One line per change after "+ " (added), "~ " (replaced) or "- "
    // (deleted): the entry's listing line as d88unpack prints it; with
    // `style`: names as bytes (a pipe), with control bytes as \xNN (a
    // terminal), or decoded from Shift_JIS (a Windows console, host/console.h).
    void printChanges(FILE* out, NameStyle style = NameStyle::Raw) const;

    // The notes on the changes, to tell once they are made: a file added
    // beside an entry it may have been meant for (listed and written under
    // the same name, or differing only in letter case), and deletes that
    // leave an empty directory beside sectors that still hold data.
    void printNotes(Console& console) const;

private:
    // An entry a file added may have been meant for: one listed and
    // written under the same host name, or one whose name differs only in
    // letter case; an empty name for none.
    struct Twin {
        char name[FileNameSize] = "";
        bool sameHostName = false;
    };

    bool openDisk();
    bool layoutIsSound();
    bool diskMayBeChanged(const DiskFindings& disk);
    bool reportDamage(const DiskFindings& disk);
    void refuse(const char* kind, const char* evidence);
    bool planChanges();
    void noteDataLeftBehind();
    bool namesAnEntry(const char* operand) const;
    bool removeMatching(int operand);
    bool reportNoEntry(int operand);
    void findTwin(const NameParts& name, Twin* twin) const;
    bool reportPlanFailure(PlanResult result, const PlannedChange& change, const char* what);
    void reportSector(SectorRef at);
    void printChange(FILE* out, const PlannedChange& change, NameStyle style) const;

    D88Image* image_ = nullptr;
    const PutRequest* request_ = nullptr;
    Console* console_ = nullptr;
    int disk_ = 0;
    Volume volume_;
    EntryWalk walk_;
    EntryFindings found_;
    PutPlan plan_;
    // Every change, a pattern's deletes each apart: no more than the
    // entries a directory holds, since each deletes one.
    PlannedChange changes_[MaxDirEntries] = {};
    int changeCount_ = 0;
    // For each change that adds an entry, the entry it may have been meant
    // for.
    Twin twins_[MaxDirEntries];
    // Deletes that leave the directory empty: the sectors that still hold
    // data, which make the disk read as another format; 0 otherwise.
    int dataLeftBehind_ = 0;
    Patch patches_[PutPlan::MaxPatches];
    int patchCount_ = 0;
};

}  // namespace d88

#endif
