// SPDX-License-Identifier: MIT
// put_plan.h - what putting files into a disk and deleting them changes, as
// a plan of byte patches, worked out without writing anything.
//
// A plan starts from a disk's directory and its map of sectors, takes the
// changes one by one (each seeing those before it), and ends as a list of
// patches: byte ranges at offsets of the image file. Nothing else of the
// image ever changes: the header, the track table and the sector records stay
// as they are, files only go into sectors that exist, and of a sector only
// the bytes the change needs are written.
//
//   - Replace: the first entry of the name keeps its slot, its start address
//     (unless a load address is given) and its other bytes; its end address
//     becomes start + length. The data goes into the sectors of its present
//     run when it fits there (and the run is the file's own: shared with no
//     other entry, outside the directory) and every sector of it is sound,
//     otherwise into free space.
//   - Add: a new entry takes the slot of the end marker, which moves one slot
//     on (a directory with no end marker is full).
//   - Delete: the entries after the deleted one move up one slot, the end
//     marker with them; the freed sectors keep their bytes.

#ifndef D88_FS_PUT_PLAN_H
#define D88_FS_PUT_PLAN_H

#include <cstdint>

#include "fs/native/allocation.h"
#include "fs/native/dir_entry.h"
#include "fs/name_pattern.h"

namespace d88 {

// An entry's name as given: 1 to 6 name bytes and 0 to 3 extension bytes.
struct NameParts {
    unsigned char name[EntryNameSize];
    int nameLength;
    unsigned char extension[EntryExtensionSize];
    int extensionLength;
};

// Why a name cannot be an entry's, or null when it can.
// The text is split at its last dot; both parts hold raw bytes but no space
// and no control byte (below 0x20, or 0x7F), and the name does not start
// with 0xFF, which would end the directory; ".." (the name "." with no
// extension, which d88unpack would write as "..") is refused.
const char* parseEntryName(const char* text, NameParts* name);

// True when `entry` has this name: its name and extension fields, up to
// their first space, are exactly these bytes; or, with letter case ignored,
// the same but for the case of letters (fs/name_pattern.h), which only
// suggests what a user meant: names are bytes.
bool entryHasName(const DirEntry& entry, const NameParts& name,
                  LetterCase letterCase = LetterCase::Exact);

// The name `entry` has: its fields up to their first space.
void nameOfEntry(const DirEntry& entry, NameParts* name);

enum class PlanResult {
    Done,
    NoSuchEntry,      // delete: no entry of the name
    DirectoryFull,    // add: no end marker to take the place of
    Empty,            // a file of 0 bytes
    TooBig,           // more than 65,535 bytes
    PastEndAddress,   // start + length beyond 0xFFFF
    NoRoom,           // no free run long enough
    SectorMissing,    // a sector the change writes is not there
    SectorFaulty,     // a sector the change writes is in doubt
};

enum class ChangeKind { Added, Replaced, Deleted };

// One change, as planned.
struct PlannedChange {
    ChangeKind kind;
    int slot;         // the entry's slot, 0 to 239
    DirEntry entry;   // the entry as written (added, replaced) or as removed
    // On NoRoom: sectors needed and the longest free run. On SectorMissing
    // and SectorFaulty: the sector.
    int needed;
    int longest;
    SectorRef sector;
};

// A range of bytes to write at an offset of the image file.
struct Patch {
    int64_t offset;
    const unsigned char* bytes;
    int length;
};

class PutPlan {
public:
    // The most patches a plan can make: every sector of a disk, and the
    // directory bytes, in pieces.
    static constexpr int MaxPatches = D88Image::TrackCount * SectorsPerTrack + DirectoryBytes;

    // Starts a plan for a disk whose directory (DirectoryBytes, read in
    // full) and sector map are given; both must outlive the plan.
    void start(const unsigned char* directory, const SectorMap& map);

    // Puts `size` bytes of `data` (which must outlive the plan) under `name`,
    // replacing its first entry or adding one. `load` is the start address,
    // or -1 to keep a replaced entry's (0 for a new one).
    PlanResult put(const NameParts& name, const unsigned char* data, int size, int load,
                   PlannedChange* change);

    // Deletes the first entry of `name`.
    PlanResult remove(const NameParts& name, PlannedChange* change);

    // The directory with every change made so far.
    const unsigned char* directory() const { return directory_; }

    // The patches that make the changes so far, in increasing offset order,
    // none overlapping. False, with the sector, when a directory byte that
    // changes lies in a sector that is missing or in doubt.
    bool makePatches(Patch* patches, int* count, PlanResult* result, SectorRef* sector);

private:
    int slotOf(const NameParts& name) const;  // the first entry of the name, -1 none
    int entryCount() const;  // entries before the end marker
    void coverOthers(int exceptSlot, Coverage* coverage) const;
    PlanResult checkSectors(SectorRef start, int count, PlannedChange* change) const;
    bool isOwnRun(SectorRef start, int count, const Coverage& others) const;
    void forgetWrites(SectorRef start, int length);
    void writeRun(SectorRef start, const unsigned char* data, int size);

    const unsigned char* original_;
    const SectorMap* map_;
    unsigned char directory_[DirectoryBytes];
    // The bytes each sector gets: from its start, `length` bytes of `data`;
    // a later change to a sector replaces an earlier one.
    struct SectorWrite {
        const unsigned char* data;
        int length;
    };
    SectorWrite writes_[D88Image::TrackCount][SectorsPerTrack];
};

}  // namespace d88

#endif
