// SPDX-License-Identifier: MIT
// sector_check.cpp - the per-sector checks.

#include "fs/sector_check.h"

#include <cstdint>

namespace d88 {

// Deleted data counts as no error because it reads without one; every other status, including
// values statusMeaning does not know, is an error.
bool isErrorStatus(int status) {
    return status != d88::StatusNormal && status != d88::StatusDeletedData;
}

// Only the six statuses listed have words; any other value gives null, so a caller must handle
// that before printing.
const char* statusMeaning(int status) {
    switch (status) {
        case d88::StatusNormal: return "normal";
        case d88::StatusDeletedData: return "deleted data";
        case d88::StatusIdCrcError: return "ID CRC error";
        case d88::StatusDataCrcError: return "data CRC error";
        case d88::StatusNoAddressMark: return "no address mark";
        case d88::StatusNoDataMark: return "no data mark";
        default: return nullptr;
    }
}

unsigned recordFaults(const SectorRecord& record) {
    unsigned faults = 0;
    if (isErrorStatus(record.status)) faults |= FaultErrorStatus;
    // Either sign is enough: a record with status 0x00 but the deleted mark still gets
    // FaultDeletedData.
    if (record.deletedMark == d88::DeletedDataMark || record.status == d88::StatusDeletedData)
        faults |= FaultDeletedData;
    // A size code from 24 on names more than any stored length can hold.
    int n = record.id.n;
    // The stored length must be exactly 128 << N: with N = 1 a record must hold 256 bytes, so one
    // storing 128 is flagged.
    if (n >= 24 || record.dataLength != (128 << n)) faults |= FaultStoredLength;
    return faults;
}

bool tookErrorSector(const SectorTrace& trace) {
    for (int i = 0; i < trace.kept(); i++)
        if (isErrorStatus(trace.records[i].status)) return true;
    return false;
}

int findSectorProblems(const SectorTrace& trace, const DiskSurvey* survey, SectorProblem* dest,
                       int max) {
    int found = 0;
    for (int i = 0; i < trace.kept(); i++) {
        const SectorRecord& record = trace.records[i];
        unsigned faults = recordFaults(record);
        // Without a survey each record counts as occurring once, so FaultRepeatedId is never set.
        int occurrences = survey != nullptr ? survey->occurrences(trace.tracks[i], record.id) : 1;
        if (occurrences > 1) faults |= FaultRepeatedId;
        if (faults == 0) continue;
        // found keeps counting past `max`, so the caller learns the full total: with max 4 and 6
        // problems, dest holds the first 4 and 6 is returned.
        if (found < max) dest[found] = SectorProblem{trace.tracks[i], record, faults, occurrences};
        found++;
    }
    return found;
}

// A count of 0 or 1 leaves the loop empty and returns true.
bool isBlankData(const unsigned char* data, int count) {
    for (int i = 1; i < count; i++)
        if (data[i] != data[0]) return false;
    return true;
}

// Keyed by data offset, so records whose data lies at one place are read once; references into an
// unordered_map stay valid as later fills are added.
const RecordFills::Fill& RecordFills::of(const Disk& disk, const SectorRecord& record) {
    auto known = known_.find(record.dataOffset);
    if (known != known_.end()) return known->second;
    int got = disk.readData(record, data_.data(), int(data_.size()));
    // A failed or empty read gives got ≤ 0, which isBlankData calls blank and which leaves first
    // at -1.
    Fill fill{got, isBlankData(data_.data(), got), got > 0 ? data_[0] : -1};
    return known_.emplace(record.dataOffset, fill).first->second;
}

}  // namespace d88
