// SPDX-License-Identifier: MIT
// sector_map.h - every sector record of a disk, and what it is to this file
// system.
//
// Each record of every present track gets exactly one role, and a health:
//
//   reserved     track 0, and sector 16 of track 1: the system's
//   directory    sectors 1 to 15 of track 1
//   file         in the run of one entry (which sector of the file it is)
//   crosslinked  in the runs of two or more entries
//   free         no entry's run covers it, and it is blank (all its data
//                bytes one value, as formatting leaves them)
//   free_data    no entry's run covers it, but it holds data
//   foreign      a record this file system never addresses: another size
//                code, R outside 1 to 16, C or H not those of its track, a
//                later copy of an ID the track already has, or a record the
//                reader's search never reaches (sector count 0)
//
// A run that covers a sector of track 0 makes it a file's; the directory's
// sectors stay the directory's whatever run covers them (such an entry is
// implausible anyway). The IDs 1 to 16 a present track lacks are listed as
// missing. Health is what the dump recorded: an error status, the deleted
// data mark, a stored length other than 128 << N, and for the first copy of a
// repeated ID that it is repeated (the reader takes it; the dump may have
// meant another).
//
// The map also answers where d88put may write (a sound, uncovered sector of
// track 2 and later) and sums up the free space, so that what d88ls says is
// free is exactly what d88put finds.

#ifndef D88_FS_SECTOR_MAP_H
#define D88_FS_SECTOR_MAP_H

#include <cstdint>
#include <vector>

#include "fs/file_run.h"
#include "fs/layout.h"
#include "image/d88_image.h"

namespace d88 {

enum class SectorRole : unsigned char {
    Reserved,
    Directory,
    File,
    Crosslinked,
    Free,
    FreeData,
    Foreign,
    Missing,  // no record: an ID 1 to 16 the track lacks
};

constexpr int SectorRoleCount = 8;

// Whether a sector of this file system can take a file's bytes.
enum class SectorState : unsigned char {
    Absent,  // no record with this ID, or its data lies past the end of the image
    Usable,  // present and without fault: it can hold a file's bytes
    Faulty,  // present, but in doubt: error status, deleted data, short, repeated ID
};

struct MapCell {
    SectorRole role = SectorRole::Missing;
    int r = 0;               // the record's R, or the missing ID's
    int n = FileSizeCode;    // the record's size code
    int file = -1;           // file, crosslinked: the (first) entry whose run covers it
    int fileSector = -1;     // ... and which sector of that file it is, from 0
    int owners = 0;          // how many entries' runs cover it
    int copies = 1;          // how often its ID occurs on the track
    unsigned health = 0;     // SectorFault bits (fs/sector_check.h)
    SectorRecord record{};   // as stored; not for a missing one
};

struct MapTrack {
    int track = 0;
    // cells[0] to cells[15] are IDs 1 to 16 of this file system, in order;
    // the foreign records follow in stored order.
    std::vector<MapCell> cells;
    bool cut = false;  // the track has more records than were mapped
};

struct FreeSpace {
    int sectors = 0;      // sound sectors of track 2 on that no run covers
    int blank = 0;        // ... of them blank
    int holdingData = 0;  // ... of them holding data
    int longestRun = 0;   // the longest run of them, in run order: the most
                          // sectors a file d88put adds can take
    int slotsUsed = 0;    // directory entries before the end marker
    int slotsLeft = 0;
    int unhealthyInFiles = 0;
    int unhealthyInDirectory = 0;
    int unhealthyElsewhere = 0;
};

class SectorMap {
public:
    // Records mapped per track; a longer chain is mapped this far (and cut).
    static constexpr int MaxRecordsPerTrack = RecordsExamined;

    // Maps the selected disk of `image`, whose directory area (DirectoryBytes)
    // is `directory`. A directory not read in full is no record of what the
    // files take (d88unpack stops at such a disk, and d88ls lists nothing of
    // it): then no run is covered and no slot counted.
    void build(D88Image& image, const unsigned char* directory, bool directoryRead);

    // The present tracks, in track order.
    const std::vector<MapTrack>& tracks() const { return tracks_; }

    // The cell of sector `at` of this file system; null when its track is
    // not present or `at` is not addressable.
    const MapCell* cell(SectorRef at) const;

    // Where d88put may write, and what it finds there.
    SectorState state(SectorRef at) const;
    int64_t dataOffset(SectorRef at) const;       // -1 when absent
    const SectorRecord& record(SectorRef at) const;  // Usable and Faulty only

    const FreeSpace& freeSpace() const { return free_; }

    static bool isAddressable(SectorRef at) {
        return at.track >= 0 && at.track < D88Image::TrackCount &&
               at.sector >= FirstSectorNumber && at.sector <= LastSectorNumber;
    }

private:
    void mapTrack(D88Image& image, int track, std::vector<SectorRecord>& records);
    void coverRuns(const unsigned char* directory);
    void sortOutUncovered(D88Image& image, std::vector<unsigned char>& data);
    void sumUp(const unsigned char* directory, bool directoryRead);

    std::vector<MapTrack> tracks_;
    int trackIndex_[D88Image::TrackCount] = {};  // into tracks_, -1 when absent
    SectorState states_[D88Image::TrackCount][SectorsPerTrack] = {};
    int64_t fileSize_ = -1;
    FreeSpace free_;
};

// The key of a role in JSON and the SVG ("free_data"), and its words
// ("free, holding data").
const char* sectorRoleKey(SectorRole role);
const char* sectorRoleWords(SectorRole role);

}  // namespace d88

#endif
