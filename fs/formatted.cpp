// SPDX-License-Identifier: MIT
// formatted.cpp - a disk formatted and never written.

#include "fs/formatted.h"

#include <cstdio>
#include <vector>

#include "fs/disk_survey.h"
#include "fs/sector_check.h"

namespace d88 {

namespace {

struct FillSurvey {
    int fill = -1;  // the one byte every sector past track 0 holds
    int sectors = 0;
    int firstTrack = -1, lastTrack = -1;
};

// Reads every sector of `track`: false when one is not all `survey->fill`
// (the first sector's byte, when none is set yet) or holds no data.
bool trackIsFilled(const Disk& disk, int track, std::vector<SectorRecord>& records,
                   RecordFills& fills, FillSurvey* survey) {
    int count = disk.records(track, records.data(), int(records.size()));
    for (int i = 0; i < count; i++) {
        const RecordFills::Fill& fill = fills.of(disk, records[size_t(i)]);
        if (fill.got == 0 || !fill.blank) return false;
        if (survey->fill < 0) survey->fill = fill.first;
        if (fill.first != survey->fill) return false;
    }
    if (count > 0) {
        if (survey->firstTrack < 0) survey->firstTrack = track;
        survey->lastTrack = track;
        survey->sectors += count;
    }
    return true;
}

// Counts the sectors of `track` that hold data: not all one byte.
int sectorsHoldingData(const Disk& disk, int track, std::vector<SectorRecord>& records,
                       RecordFills& fills, int* count) {
    *count = disk.records(track, records.data(), int(records.size()));
    int holding = 0;
    for (int i = 0; i < *count; i++)
        if (!fills.of(disk, records[size_t(i)]).blank) holding++;
    return holding;
}

}  // namespace

// Every sector past track 0 holds one fill byte, the same on all: the disk
// was formatted and nothing was written but, perhaps, a boot program on
// track 0. A disk with nothing past track 0 shows no formatting at all.
bool probeFormatted(const Disk& disk, char* evidence, size_t size) {
    std::vector<SectorRecord> records(DiskSurvey::MaxRecordsPerTrack);
    RecordFills fills;
    FillSurvey survey;
    for (int t = 1; t < TrackCount; t++)
        if (!trackIsFilled(disk, t, records, fills, &survey)) return false;
    if (survey.sectors == 0) return false;
    int track0Sectors;
    int holding = sectorsHoldingData(disk, 0, records, fills, &track0Sectors);
    char track0[64];
    if (track0Sectors == 0)
        std::snprintf(track0, sizeof track0, "no track 0");
    else
        std::snprintf(track0, sizeof track0, "track 0: %d of %d sectors hold data", holding,
                      track0Sectors);
    std::snprintf(evidence, size, "all %d sectors of tracks %d to %d hold only 0x%02x; %s",
                  survey.sectors, survey.firstTrack, survey.lastTrack, survey.fill, track0);
    return true;
}

}  // namespace d88
