// SPDX-License-Identifier: MIT
// allocation.cpp - which sectors runs cover, and first-fit allocation.

#include "fs/native/allocation.h"

#include <cstring>

namespace d88 {

namespace {

// Maps R 1 to 16 onto slots 0 to 15 of a track's row; every caller checks isAddressable first, so
// the index stays inside SectorsPerTrack.
int slotIndex(SectorRef at) { return at.sector - FirstSectorNumber; }

}  // namespace

void Coverage::clear() { std::memset(covered_, 0, sizeof covered_); }

void Coverage::cover(SectorRef start, int length) {
    SectorRef at = start;
    // A length of 0 or less gives 0 sectors and marks nothing; 300 bytes gives 2 sectors. The loop
    // stops at the table's last track even when the run would go on past it.
    for (int i = 0; i < sectorsFor(length) && at.track < D88Image::TrackCount; i++) {
        if (isAddressable(at)) covered_[at.track][slotIndex(at)] = true;
        at = nextInRun(at);
    }
}

bool Coverage::covered(SectorRef at) const {
    return isAddressable(at) && covered_[at.track][slotIndex(at)];
}

int sectorsFor(int length) { return length > 0 ? (length + SectorBytes - 1) / SectorBytes : 0; }

bool findFreeRun(const SectorMap& map, const Coverage& coverage, int count, SectorRef* start,
                 int* longest) {
    *longest = 0;
    int length = 0;
    SectorRef runStart{FirstFileTrack, FirstSectorNumber};
    for (SectorRef at{FirstFileTrack, FirstSectorNumber}; at.track < D88Image::TrackCount;
         at = nextInRun(at)) {
        // A sector is free only when the map calls it usable and no entry's run already covers it.
        bool free = map.state(at) == SectorState::Usable && !coverage.covered(at);
        if (!free) {
            // Any sector that is not free breaks the current run, so the next free sector starts a
            // new one.
            length = 0;
            continue;
        }
        if (length == 0) runStart = at;
        length++;
        if (length > *longest) *longest = length;
        // Returning at the first run that reaches `count` gives first fit in read order. A count
        // of 0 or less never matches, so the result is false with the longest run.
        if (length == count) {
            *start = runStart;
            return true;
        }
    }
    return false;
}

}  // namespace d88
