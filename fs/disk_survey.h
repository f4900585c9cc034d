// SPDX-License-Identifier: MIT
// disk_survey.h - what the tracks of a disk hold, measured record by record:
// its geometry, and which sector IDs occur more than once on a track.
//
// The survey walks every track present the way the reader lists a track's
// sectors, once per disk; the checks of each file then look IDs up here
// instead of walking tracks again.

#ifndef D88_FS_DISK_SURVEY_H
#define D88_FS_DISK_SURVEY_H

#include <cstdint>

#include "image/d88_image.h"
#include "image/disk.h"

namespace d88 {

// Records examined per track when a disk is measured, recognised or mapped:
// a real track holds a few dozen, so a longer chain is damage or garbage and
// is looked at this far (and said to be cut).
constexpr int RecordsExamined = 1024;

// The disk's shape as its records show it.
struct Geometry {
    int tracksPresent = 0;      // non-zero track-table entries
    int tracksWithSectors = 0;  // tracks where at least one record can be read
    int evenTracks = 0;         // of those, head 0 (even index) and head 1 (odd)
    int oddTracks = 0;
    int highestTrack = -1;      // the highest index with sectors
    int minSectors = 0;         // records per track with sectors
    int maxSectors = 0;
    int sectors = 0;            // records on all tracks
    int sizeCounts[4] = {};     // records of 128, 256, 512 and 1024 bytes by size code
    int otherSizes = 0;         // records of any other size code
    int singleDensity = 0;      // records marked single density
    int64_t dataBytes = 0;      // stored data of all records
    int largestTrackBytes = 0;  // stored data of the fullest track

    // True when only one head's tracks hold sectors.
    bool oneSided() const { return tracksWithSectors > 0 && (evenTracks == 0 || oddTracks == 0); }
};

class DiskSurvey {
public:
    // Records read per track; a longer chain is measured only this far.
    static constexpr int MaxRecordsPerTrack = RecordsExamined;
    // Repeated IDs remembered per track; more are counted but not named.
    static constexpr int MaxRepeatedIds = 16;

    // Surveys every track of `disk`.
    void survey(const Disk& disk);

    const Geometry& geometry() const { return geometry_; }

    // How often `id` occurs among the records of `track`: 2 or more for an
    // ID the reader finds only the first of, 1 otherwise.
    int occurrences(int track, const SectorId& id) const;

private:
    struct RepeatedIds {
        int count;
        uint32_t keys[MaxRepeatedIds];
        int times[MaxRepeatedIds];
    };

    void surveyTrack(int track, const SectorRecord* records, uint32_t* keys, int count);

    Geometry geometry_;
    RepeatedIds repeated_[D88Image::TrackCount];
};

// The media type byte the geometry fits: 0x00 (2D), 0x10 (2DD) or 0x20 (2HD);
// -1 when the disk has no sectors to go by.
int mediaTypeOfGeometry(const Geometry& geometry);

// An ID as one number, for sorting and comparing.
inline uint32_t idKey(const SectorId& id) {
    return uint32_t(id.c) << 24 | uint32_t(id.h) << 16 | uint32_t(id.r) << 8 | uint32_t(id.n);
}

}  // namespace d88

#endif
