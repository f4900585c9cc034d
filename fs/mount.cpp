// SPDX-License-Identifier: MIT
// mount.cpp - a mount's claims on the sector map.

#include "fs/mount.h"

#include <algorithm>
#include <cstring>

#include "fs/sector_check.h"

namespace d88 {

// Claims the system areas first and the files' sectors after them. The table's free list is
// applied only when the files are known and the mount says a table decides what is free; with
// unknown files the rest is left unknown instead. finish comes last, once every claim is in.
void mapMount(const Disk& disk, const Mount& mount, SectorMap* map) {
    map->start(disk, mount.shape);
    for (const SystemArea& area : mount.system) map->claimArea(area.at, area.role);
    if (mount.filesKnown)
        for (size_t i = 0; i < mount.files.size(); i++)
            for (const ClaimedSector& sector : mount.files[i].sectors)
                map->claimFile(sector.at, int(i), sector.fileSector);
    if (mount.filesKnown && mount.freeByTable) map->keepFree(mount.freeSectors);
    if (!mount.filesKnown) map->leaveUnknown();
    map->finish(disk);
}

void readMountedFile(const Disk& disk, const MountedFile& file, std::vector<unsigned char>* bytes,
                     FileRead* read) {
    *read = FileRead();
    // The buffer is the file's full size, zero-filled, with a negative size taken as 0, so any
    // byte no sector delivers reads as zero.
    bytes->assign(size_t(file.size > 0 ? file.size : 0), 0);
    int64_t at = 0;
    std::vector<unsigned char> sector;
    for (const ClaimedSector& claimed : file.sectors) {
        if (at >= file.size) break;
        // Each sector gives at most what is left of the size: for a 300-byte file in 256-byte
        // sectors, the first gives 256 and the second min(256, 44) = 44.
        int64_t want = std::min<int64_t>(claimed.bytes, file.size - at);
        SectorRecord record;
        int got = 0;
        if (want > 0 && disk.findSector(claimed.at.track, claimed.id, &record)) {
            sector.resize(size_t(want));
            got = disk.readData(record, sector.data(), int(want));
            std::memcpy(bytes->data() + at, sector.data(), size_t(got));
            // firstFault is set only while no fault has been noted yet, so it names the earliest
            // faulting sector in file order.
            if (isErrorStatus(record.status)) {
                if (read->faults == 0) read->firstFault = claimed.at;
                read->faults |= FaultErrorSector;
            }
        }
        // Covers a sector not found as well as a short read; a sector with nothing left to give
        // has want 0 and is never counted.
        if (got < want) {
            if (read->faults == 0) read->firstFault = claimed.at;
            read->faults |= FaultSectorMissing;
        }
        read->delivered += got;
        // The position moves by want even after a short read, so later sectors land at their own
        // offsets and the gap stays zeros.
        at += want;
    }
}

namespace {

struct MountedState {
    unsigned faults;
    const char* key;
    const char* words;
};

// The rows run worst first and stateOf takes the first row sharing a bit, so FaultSectorMissing
// together with FaultBadEntry reports "sector_missing".
constexpr MountedState MountedStates[] = {
    {FaultChainLoops | FaultChainLeavesDisk | FaultChainBroken, "chain_damaged", "chain damaged"},
    {FaultSharesClusters, "shares_clusters", "shares clusters with another file"},
    {FaultShorterThanSize | FaultSizePastChain, "shorter_than_size", "shorter than its size"},
    {FaultSectorMissing, "sector_missing", "a sector missing"},
    {FaultErrorSector, "error_sector", "reads through an error sector"},
    {FaultBadEntry, "bad_entry", "its entry holds values the format never writes"},
};

const MountedState* stateOf(unsigned faults) {
    for (const MountedState& state : MountedStates)
        if (faults & state.faults) return &state;
    return nullptr;
}

}  // namespace

const char* mountedStateKey(unsigned faults) {
    const MountedState* state = stateOf(faults);
    // Faults matching no row, including 0, read as "whole".
    return state != nullptr ? state->key : "whole";
}

const char* mountedStateWords(unsigned faults) {
    const MountedState* state = stateOf(faults);
    return state != nullptr ? state->words : "whole";
}

}  // namespace d88
