// allocation.cpp - the sectors of a disk, and first-fit allocation.

#include "fs/allocation.h"

#include <cstring>

#include "fs/sector_check.h"

namespace {

constexpr int MaxRecords = 1024;  // per track; a longer chain is mapped this far
SectorRecord trackRecords[MaxRecords];

int slotIndex(SectorRef at) { return at.sector - FirstSectorNumber; }

// The first record of `records` with this file system's ID for sector r of
// track t, as the reader's search finds it; null when there is none.
const SectorRecord* findRecord(const SectorRecord* records, int count, int t, int r,
                               int* occurrences) {
    const SectorRecord* first = nullptr;
    *occurrences = 0;
    for (int i = 0; i < count; i++) {
        const SectorId& id = records[i].id;
        if (id.c != cylinderOf(t) || id.h != headOf(t) || id.r != r || id.n != FileSizeCode)
            continue;
        if (first == nullptr) first = &records[i];
        (*occurrences)++;
    }
    return first;
}

}  // namespace

void DiskMap::map(D88Image& image) {
    int64_t fileSize = image.fileSize();
    for (int t = 0; t < D88Image::TrackCount; t++) {
        int count = image.trackOffset(t) != 0 ? image.readSectorRecords(t, trackRecords, MaxRecords)
                                              : 0;
        for (int r = FirstSectorNumber; r <= LastSectorNumber; r++) {
            Slot& slot = slots_[t][r - FirstSectorNumber];
            int occurrences = 0;
            const SectorRecord* found = findRecord(trackRecords, count, t, r, &occurrences);
            slot.state = SectorState::Absent;
            if (found == nullptr) continue;
            slot.record = *found;
            // The reader's search ends at a record whose count is 0, and a
            // sector whose data the file does not hold cannot be written.
            bool inFile = fileSize < 0 || found->dataOffset + found->dataLength <= fileSize;
            if (found->sectorCount == 0 || !inFile) continue;
            bool sound = recordFaults(*found) == 0 && occurrences == 1;
            slot.state = sound ? SectorState::Usable : SectorState::Faulty;
        }
    }
}

SectorState DiskMap::state(SectorRef at) const {
    if (!isAddressable(at)) return SectorState::Absent;
    return slots_[at.track][slotIndex(at)].state;
}

int64_t DiskMap::dataOffset(SectorRef at) const {
    return isAddressable(at) ? slots_[at.track][slotIndex(at)].record.dataOffset : -1;
}

const SectorRecord& DiskMap::record(SectorRef at) const {
    return slots_[at.track][slotIndex(at)].record;
}

void Coverage::clear() { std::memset(covered_, 0, sizeof covered_); }

void Coverage::cover(SectorRef start, int length) {
    SectorRef at = start;
    for (int i = 0; i < sectorsFor(length) && at.track < D88Image::TrackCount; i++) {
        if (DiskMap::isAddressable(at)) covered_[at.track][slotIndex(at)] = true;
        at = nextInRun(at);
    }
}

bool Coverage::covered(SectorRef at) const {
    return DiskMap::isAddressable(at) && covered_[at.track][slotIndex(at)];
}

int sectorsFor(int length) { return length > 0 ? (length + SectorBytes - 1) / SectorBytes : 0; }

bool findFreeRun(const DiskMap& map, const Coverage& coverage, int count, SectorRef* start,
                 int* longest) {
    *longest = 0;
    int length = 0;
    SectorRef runStart{FirstFileTrack, FirstSectorNumber};
    for (SectorRef at{FirstFileTrack, FirstSectorNumber}; at.track < D88Image::TrackCount;
         at = nextInRun(at)) {
        bool free = map.state(at) == SectorState::Usable && !coverage.covered(at);
        if (!free) {
            length = 0;
            continue;
        }
        if (length == 0) runStart = at;
        length++;
        if (length > *longest) *longest = length;
        if (length == count) {
            *start = runStart;
            return true;
        }
    }
    return false;
}
