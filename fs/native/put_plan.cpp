// SPDX-License-Identifier: MIT
// put_plan.cpp - planning puts and deletes.

#include "fs/native/put_plan.h"

#include <algorithm>
#include <cstring>

namespace d88 {

namespace {

// Any byte above the space except 0x7F passes, including 0x80 and up; a first byte of 0xFF is
// refused separately.
bool isNameByte(unsigned char b) { return b > 0x20 && b != 0x7F; }

// The length of a space-padded field up to its first space.
int fieldLength(const unsigned char* field, int size) {
    // A field of "AB" and four spaces gives 2; a field with no space gives its full size.
    int length = 0;
    while (length < size && field[length] != ' ') length++;
    return length;
}

bool fieldIs(const unsigned char* field, int size, const unsigned char* bytes, int length,
             LetterCase letterCase) {
    // The lengths must match first, so "AB" does not match a field holding "ABC".
    return fieldLength(field, size) == length && sameNameBytes(bytes, field, length, letterCase);
}

}  // namespace

const char* parseEntryName(const char* text, NameParts* name) {
    // The split is at the last dot, so "A.B.C" gives name "A.B" and extension "C"; with no dot,
    // the whole text is the name and the extension is empty.
    const char* dot = std::strrchr(text, '.');
    size_t nameLength = dot != nullptr ? size_t(dot - text) : std::strlen(text);
    const char* extension = dot != nullptr ? dot + 1 : text + nameLength;
    size_t extensionLength = std::strlen(extension);
    if (nameLength == 0) return "the name before the last dot is empty";
    if (nameLength > EntryNameSize) return "the name before the last dot is longer than 6 bytes";
    if (extensionLength > EntryExtensionSize) return "the extension is longer than 3 bytes";
    for (const char* p = text; *p != '\0'; p++)
        if (!isNameByte((unsigned char)*p)) return "it holds a space or a control byte";
    if ((unsigned char)text[0] == EndMarker) return "a first byte of 0xff ends the directory";
    // The name "." with no extension is written out as "..", the parent
    // folder, which no extraction may create.
    if (std::strcmp(text, "..") == 0) return "'..' names the parent folder";
    std::memcpy(name->name, text, nameLength);
    name->nameLength = int(nameLength);
    std::memcpy(name->extension, extension, extensionLength);
    name->extensionLength = int(extensionLength);
    return nullptr;
}

bool entryHasName(const DirEntry& entry, const NameParts& name, LetterCase letterCase) {
    return fieldIs(entry.name, EntryNameSize, name.name, name.nameLength, letterCase) &&
           fieldIs(entry.extension, EntryExtensionSize, name.extension, name.extensionLength,
                   letterCase);
}

void nameOfEntry(const DirEntry& entry, NameParts* name) {
    name->nameLength = fieldLength(entry.name, EntryNameSize);
    std::memcpy(name->name, entry.name, size_t(name->nameLength));
    name->extensionLength = fieldLength(entry.extension, EntryExtensionSize);
    std::memcpy(name->extension, entry.extension, size_t(name->extensionLength));
}

// The working copy takes every change, while `original_` stays as read so makePatches can compare
// against it; zeroed writes mean no sector is to be written yet.
void PutPlan::start(const unsigned char* directory, const SectorMap& map) {
    original_ = directory;
    map_ = &map;
    std::memcpy(directory_, directory, DirectoryBytes);
    std::memset(writes_, 0, sizeof writes_);
}

// With no end marker this gives 240, which put reads as a full directory.
int PutPlan::entryCount() const {
    int k = 0;
    while (k < MaxDirEntries && !isEndMarker(directory_, k)) k++;
    return k;
}

int PutPlan::slotOf(const NameParts& name) const {
    for (int k = 0; k < MaxDirEntries; k++) {
        DirEntry entry;
        if (!decodeDirEntry(directory_, k, &entry)) break;
        // The search stops where decoding stops, and the first match wins, so a later entry of the
        // same name is never touched.
        if (entryHasName(entry, name)) return k;
    }
    return -1;
}

// Every entry's run but the one in `exceptSlot` covers its sectors.
void PutPlan::coverOthers(int exceptSlot, Coverage* coverage) const {
    coverage->clear();
    for (int k = 0; k < MaxDirEntries; k++) {
        DirEntry entry;
        if (!decodeDirEntry(directory_, k, &entry)) break;
        if (k != exceptSlot) coverage->cover(SectorRef{entry.startTrack, entry.startSector}, entry.length);
    }
}

// Every sector of the run must be there and sound to be written.
PlanResult PutPlan::checkSectors(SectorRef start, int count, PlannedChange* change) const {
    SectorRef at = start;
    for (int i = 0; i < count; i++, at = nextInRun(at)) {
        SectorState state = map_->state(at);
        if (state == SectorState::Usable) continue;
        // The first sector that is not Usable is reported, and the ones after it are not looked
        // at.
        change->sector = at;
        return state == SectorState::Absent ? PlanResult::SectorMissing : PlanResult::SectorFaulty;
    }
    return PlanResult::Done;
}

bool PutPlan::isOwnRun(SectorRef start, int count, const Coverage& others) const {
    SectorRef at = start;
    for (int i = 0; i < count; i++, at = nextInRun(at)) {
        // Track 0 and sector 16 of track 1 may still belong to a file's own run; only sectors 1 to
        // 15 of track 1 are refused.
        bool inDirectory = at.track == DirectoryTrack && at.sector >= FirstSectorNumber &&
                           at.sector < FirstSectorNumber + DirectorySectors;
        if (!isAddressable(at) || inDirectory || others.covered(at)) return false;
    }
    return true;
}

void PutPlan::forgetWrites(SectorRef start, int length) {
    SectorRef at = start;
    // The walk stops at the first sector that is not addressable, so only addressable sectors have
    // their writes cleared.
    for (int i = 0; i < sectorsFor(length) && isAddressable(at); i++, at = nextInRun(at))
        writes_[at.track][at.sector - FirstSectorNumber] = SectorWrite{nullptr, 0};
}

void PutPlan::writeRun(SectorRef start, const unsigned char* data, int size) {
    SectorRef at = start;
    // Each sector points into `data` rather than copying it: 600 bytes give writes of 256, 256 and
    // 88 bytes over three sectors of the run.
    for (int done = 0; done < size; done += SectorBytes, at = nextInRun(at)) {
        SectorWrite& write = writes_[at.track][at.sector - FirstSectorNumber];
        write.data = data + done;
        write.length = std::min(SectorBytes, size - done);
    }
}

PlanResult PutPlan::put(const NameParts& name, const unsigned char* data, int size, int load,
                        PlannedChange* change) {
    if (size <= 0) return PlanResult::Empty;
    if (size > MaxFileBytes) return PlanResult::TooBig;

    int slot = slotOf(name);
    DirEntry entry;
    if (slot >= 0) {
        decodeDirEntry(directory_, slot, &entry);
        change->kind = ChangeKind::Replaced;
    } else {
        // A new entry takes the end marker's slot; a count of 240 means there is no end marker.
        slot = entryCount();
        if (slot == MaxDirEntries) return PlanResult::DirectoryFull;
        std::memset(&entry, 0, sizeof entry);
        std::memset(entry.name, ' ', EntryNameSize);
        std::memset(entry.extension, ' ', EntryExtensionSize);
        std::memcpy(entry.name, name.name, size_t(name.nameLength));
        std::memcpy(entry.extension, name.extension, size_t(name.extensionLength));
        entry.startAddress = 0;
        change->kind = ChangeKind::Added;
    }
    if (load >= 0) entry.startAddress = load;
    // A start of 0xF000 with 0x1000 bytes gives 0x10000, which is refused.
    if (entry.startAddress + size > 0xFFFF) return PlanResult::PastEndAddress;

    // A replaced file stays where it is when it fits in its present run and
    // that run is its own: no other entry's run and not the directory.
    int needed = sectorsFor(size);
    bool replaced = change->kind == ChangeKind::Replaced;
    Coverage others;
    // For an add every entry's run is covered; for a replace the file's own old run is left out,
    // so that run does not stand in the new one's way.
    coverOthers(replaced ? slot : -1, &others);
    SectorRef start{entry.startTrack, entry.startSector};
    // A run with a sector in doubt is left for free space, like a run too
    // short for the new data.
    bool inPlace = replaced && needed <= sectorsFor(entry.length) && isOwnRun(start, needed, others) &&
                   checkSectors(start, needed, change) == PlanResult::Done;
    if (!inPlace && !findFreeRun(*map_, others, needed, &start, &change->longest)) {
        change->needed = needed;
        return PlanResult::NoRoom;
    }
    // This check also covers a run taken from free space; for an in-place run it repeats a check
    // already passed.
    PlanResult sound = checkSectors(start, needed, change);
    if (sound != PlanResult::Done) return sound;

    // What an earlier change of this plan wrote into the run the file had is
    // not needed any more: the sectors it leaves keep their bytes.
    if (replaced) forgetWrites(SectorRef{entry.startTrack, entry.startSector}, entry.length);
    // Every failing return lies above this point, so a failed put leaves the directory and the
    // sector writes as they were.
    entry.startTrack = start.track;
    entry.startSector = start.sector;
    entry.endAddress = entry.startAddress + size;
    entry.length = size;
    // The end marker moves to the next slot before the entry is encoded over the old one; in slot
    // 239 there is no next slot, so the directory is left with no end marker, which reads as full.
    if (!replaced && slot + 1 < MaxDirEntries) directory_[DirEntrySize * (slot + 1)] = EndMarker;
    encodeDirEntry(entry, directory_ + DirEntrySize * slot);
    // This comes after forgetWrites, so sectors the new run shares with the old one keep the new
    // data.
    writeRun(start, data, size);
    change->slot = slot;
    change->entry = entry;
    return PlanResult::Done;
}

PlanResult PutPlan::remove(const NameParts& name, PlannedChange* change) {
    int slot = slotOf(name);
    if (slot < 0) return PlanResult::NoSuchEntry;
    decodeDirEntry(directory_, slot, &change->entry);
    change->kind = ChangeKind::Deleted;
    change->slot = slot;
    const DirEntry& removed = change->entry;
    // Only writes this plan queued are dropped; the sectors on the disk keep their bytes.
    forgetWrites(SectorRef{removed.startTrack, removed.startSector}, removed.length);

    // The entries after it move up, the end marker with them; without an end
    // marker, the last slot becomes one.
    int count = entryCount();
    // With 5 entries and slot 2, slots 3 to 5 move up, and the end marker in slot 5 lands in slot
    // 4; with no end marker, the slots from the deleted one through 239 move up and slot 239
    // becomes the marker.
    int last = count < MaxDirEntries ? count : MaxDirEntries - 1;
    std::memmove(directory_ + DirEntrySize * slot, directory_ + DirEntrySize * (slot + 1),
                 size_t(DirEntrySize * (last - slot)));
    if (count == MaxDirEntries) directory_[DirEntrySize * (MaxDirEntries - 1)] = EndMarker;
    return PlanResult::Done;
}

bool PutPlan::makePatches(Patch* patches, int* count, PlanResult* result, SectorRef* sector) {
    int made = 0;
    // The directory: each run of changed bytes, split at sector boundaries.
    for (int i = 0; i < DirectoryBytes;) {
        if (directory_[i] == original_[i]) {
            i++;
            continue;
        }
        int end = i + 1;
        // A run of changed bytes also stops at a sector boundary, so changed bytes 250 to 259
        // become a 6-byte patch in sector 1 and a 4-byte one in sector 2.
        while (end < DirectoryBytes && directory_[end] != original_[end] && end % SectorBytes != 0)
            end++;
        SectorRef at{DirectoryTrack, FirstSectorNumber + i / SectorBytes};
        SectorState state = map_->state(at);
        if (state != SectorState::Usable) {
            *result = state == SectorState::Absent ? PlanResult::SectorMissing
                                                   : PlanResult::SectorFaulty;
            *sector = at;
            // On failure `count` is not set, and the patches array is left as it stands.
            return false;
        }
        patches[made++] = Patch{map_->dataOffset(at) + i % SectorBytes, directory_ + i, end - i};
        i = end;
    }
    // The files' sectors.
    for (int t = 0; t < D88Image::TrackCount; t++)
        for (int r = FirstSectorNumber; r <= LastSectorNumber; r++) {
            const SectorWrite& write = writes_[t][r - FirstSectorNumber];
            // A length of 0, as start leaves it or forgetWrites resets it, means the sector gets
            // no patch.
            if (write.length == 0) continue;
            patches[made++] = Patch{map_->dataOffset(SectorRef{t, r}), write.data, write.length};
        }
    // Directory patches and sector patches are made in two separate passes, so this sort puts them
    // in offset order.
    std::sort(patches, patches + made,
              [](const Patch& a, const Patch& b) { return a.offset < b.offset; });
    *count = made;
    *result = PlanResult::Done;
    return true;
}

}  // namespace d88
