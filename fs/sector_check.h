// SPDX-License-Identifier: MIT
// sector_check.h - whether the sectors a file or the directory was read
// from can be trusted.
//
// A dump stores, with each sector, what the controller said when it was
// read. A sector is in doubt when that status is an error, when it holds
// deleted data, when its stored length is not the 128 << N bytes its size
// code names, or when its ID occurs more than once on its track (the reader
// takes the first; the dump may have meant another).

#ifndef D88_FS_SECTOR_CHECK_H
#define D88_FS_SECTOR_CHECK_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "fs/disk_survey.h"
#include "image/d88_image.h"

namespace d88 {

enum SectorFault : unsigned {
    FaultErrorStatus = 1u << 0,   // a status other than 0x00 and 0x10
    FaultDeletedData = 1u << 1,   // the deleted-data mark, or status 0x10
    FaultStoredLength = 1u << 2,  // stored length other than 128 << N
    FaultRepeatedId = 1u << 3,    // the ID occurs more than once on its track
};

// One sector of a run that is in doubt, and why.
struct SectorProblem {
    int track;
    SectorRecord record;
    unsigned faults;   // SectorFault bits
    int occurrences;   // how often its ID occurs on its track
};

// True for a status that reports an error: any but 0x00 (normal) and 0x10
// (deleted data, which is read without error).
bool isErrorStatus(int status);

// What the controller's status means, as a few words ("data CRC error");
// null for a value without a usual meaning.
const char* statusMeaning(int status);

// The faults a record shows by itself (all but a repeated ID).
unsigned recordFaults(const SectorRecord& record);

// True when any sector `trace` took has an error status.
bool tookErrorSector(const SectorTrace& trace);

// Finds the sectors in doubt among those `trace` took, in run order, and
// stores at most `max` of them in `dest`; `survey`, when given, tells
// repeated IDs. Returns how many there are.
int findSectorProblems(const SectorTrace& trace, const DiskSurvey* survey, SectorProblem* dest,
                       int max);

// True when `count` bytes of `data` are all one value (a sector as
// formatting left it); true for none.
bool isBlankData(const unsigned char* data, int count);

// What the data of each record holds, read once however many tracks' walks
// take the record (a track table may point many times into one chain).
class RecordFills {
public:
    struct Fill {
        int got;     // bytes read
        bool blank;  // all one value (or none)
        int first;   // the first byte; -1 when none was read
    };

    const Fill& of(const Disk& disk, const SectorRecord& record);

private:
    std::unordered_map<int64_t, Fill> known_;
    std::vector<unsigned char> data_ = std::vector<unsigned char>(65536);
};

}  // namespace d88

#endif
