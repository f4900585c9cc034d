// SPDX-License-Identifier: MIT
// disk_survey.cpp - measuring a disk's tracks.

#include "fs/disk_survey.h"

#include <algorithm>
#include <vector>

namespace d88 {

// Starts from a fresh Geometry and reuses one record buffer and one key buffer of
// MaxRecordsPerTrack entries for every track; surveyTrack sorts the key buffer in place.
void DiskSurvey::survey(const Disk& disk) {
    geometry_ = Geometry();
    std::vector<SectorRecord> records(MaxRecordsPerTrack);
    std::vector<uint32_t> keys(MaxRecordsPerTrack);
    for (int t = 0; t < D88Image::TrackCount; t++) {
        // Cleared even for absent tracks, so occurrences never reports repeats left from an
        // earlier disk.
        repeated_[t].count = 0;
        // A zero track-table offset means the track is absent: it counts neither as present nor as
        // holding sectors.
        if (disk.trackOffset(t) == 0) continue;
        geometry_.tracksPresent++;
        int count = disk.records(t, records.data(), MaxRecordsPerTrack);
        if (count > 0) surveyTrack(t, records.data(), keys.data(), count);
    }
}

void DiskSurvey::surveyTrack(int track, const SectorRecord* records, uint32_t* trackKeys,
                             int count) {
    Geometry& g = geometry_;
    g.tracksWithSectors++;
    (track % 2 == 0 ? g.evenTracks : g.oddTracks)++;
    // Tracks arrive in rising order, so the last track with sectors stays highest.
    g.highestTrack = track;
    // The first track with sectors sets the minimum outright; otherwise the starting 0 would
    // always stay the smallest.
    g.minSectors = g.tracksWithSectors == 1 || count < g.minSectors ? count : g.minSectors;
    g.maxSectors = count > g.maxSectors ? count : g.maxSectors;
    g.sectors += count;

    int trackBytes = 0;
    for (int i = 0; i < count; i++) {
        const SectorRecord& record = records[i];
        // Size codes 0 to 3 are tallied by index; any other code goes to otherSizes.
        if (record.id.n >= 0 && record.id.n <= 3)
            g.sizeCounts[record.id.n]++;
        else
            g.otherSizes++;
        if (record.density == d88::SingleDensity) g.singleDensity++;
        trackBytes += record.dataLength;
        trackKeys[i] = idKey(record.id);
    }
    g.dataBytes += trackBytes;
    if (trackBytes > g.largestTrackBytes) g.largestTrackBytes = trackBytes;

    // IDs that occur more than once: equal keys stand together once sorted.
    std::sort(trackKeys, trackKeys + count);
    RepeatedIds& repeated = repeated_[track];
    // Counts each run of equal sorted keys: keys A A B C C C record A twice and C three times, and
    // skip B. Runs past the 16th are not recorded.
    for (int i = 0; i < count;) {
        int j = i + 1;
        while (j < count && trackKeys[j] == trackKeys[i]) j++;
        if (j - i > 1 && repeated.count < MaxRepeatedIds) {
            repeated.keys[repeated.count] = trackKeys[i];
            repeated.times[repeated.count] = j - i;
            repeated.count++;
        }
        i = j;
    }
}

int DiskSurvey::occurrences(int track, const SectorId& id) const {
    // A track outside the table answers 1, the same as an ID that is not repeated.
    if (track < 0 || track >= D88Image::TrackCount) return 1;
    const RepeatedIds& repeated = repeated_[track];
    uint32_t key = idKey(id);
    for (int i = 0; i < repeated.count; i++)
        if (repeated.keys[i] == key) return repeated.times[i];
    return 1;
}

int mediaTypeOfGeometry(const Geometry& geometry) {
    if (geometry.sectors == 0) return -1;
    // 2D and 2DD tracks hold 4 to 5 KiB (16 x 256, 8 or 9 x 512, 5 x 1024);
    // 2HD tracks 6.5 KiB and more (26 x 256, 8 x 1024, 15 or 18 x 512).
    if (geometry.largestTrackBytes > 5200) return d88::MediaType2HD;
    // 2D has 40 cylinders, give or take a few; 2DD has 80.
    return geometry.highestTrack >= 90 ? d88::MediaType2DD : d88::MediaType2D;
}

}  // namespace d88
