// SPDX-License-Identifier: MIT
// sector_map.h - every sector record of a disk, and what it is to the file
// system that reads the disk.
//
// Each record of every present track gets exactly one role, and a health.
// A file system says which sectors it addresses on each track (its shape:
// IDs first to last of one size code, with the track's cylinder and head),
// and claims its system areas and its files' sectors; the map does the rest:
//
//   reserved     a system area that a file may still cover (this file
//                system's track 0 and the sector after its directory)
//   directory    a system area no file may take: a file that covers it
//                leaves it the directory's
//   file         claimed by one file (which sector of the file it is)
//   crosslinked  claimed by two or more files
//   free         claimed by nothing, and blank (all its data bytes one
//                value, as formatting leaves them)
//   free_data    claimed by nothing, but holding data
//   foreign      a record the file system never addresses: another size
//                code, R outside its shape, C or H not those of its track, a
//                later copy of an ID the track already has, or a record the
//                reader's search never reaches (sector count 0)
//
// Other file systems keep more kinds of system area, and an allocation
// table that says what is free:
//
//   boot         the boot sector or track
//   table        the allocation table (a FAT, a cluster table)
//   id           an ID sector, naming the disk or its format
//   system       any other area the system keeps (a system track's rest)
//   unreached    the allocation table calls it used, but no file takes it
//
// Until a disk's files are known (its format read, its directory read),
// nothing on it is free: what no file or area claims is
//
//   unknown      claimed by nothing the map knows of, on a disk whose
//                format is not read: it may hold anything
//
// The IDs of its shape a present track lacks are listed as missing. Health
// is what the dump recorded: an error status, the deleted data mark, a
// stored length other than 128 << N, and for the first copy of a repeated
// ID that it is repeated (the reader takes it; the dump may have meant
// another).
//
// The map also answers where a file system may write (a sound sector, its
// data inside the file) and counts the sectors in doubt, so that what d88ls
// says is exactly what d88put finds.
//
//     SectorMap map;
//     map.start(disk, shape);
//     map.claimArea(SectorRef{0, 1}, SectorRole::Reserved);
//     map.claimFile(SectorRef{2, 1}, 0, 0);
//     map.finish(disk);

#ifndef D88_FS_SECTOR_MAP_H
#define D88_FS_SECTOR_MAP_H

#include <cstdint>
#include <vector>

#include "image/disk.h"

namespace d88 {

// A sector as a file system addresses it: its track-table index and its
// number R.
struct SectorRef {
    int track;
    int sector;
};

enum class SectorRole : unsigned char {
    Reserved,
    Directory,
    File,
    Crosslinked,
    Free,
    FreeData,
    Foreign,
    Missing,  // no record: an ID of the track's shape the track lacks
    Boot,
    Table,
    IdSector,
    SystemArea,
    Unreached,
    Unknown,  // on a disk whose format is not read: nothing can be called free
};

constexpr int SectorRoleCount = 14;
// The roles up to Missing are all a disk of this file system can show; the
// later ones but Unknown are a mounted foreign format's own areas, and
// Unknown is what an unread disk shows where free would stand.
constexpr int PlainSectorRoleCount = 8;

// Whether a sector can take a file's bytes.
enum class SectorState : unsigned char {
    Absent,  // no record with this ID, or its data lies past the end of the image
    Usable,  // present and without fault: it can hold a file's bytes
    Faulty,  // present, but in doubt: error status, deleted data, short, repeated ID
};

// The sectors a file system addresses on one track: IDs (c, h, r, n) for r
// from `first` to `last`; an `n` of -1 takes a sector of any size (a disk
// whose first sector has another size than the rest). A track whose `last`
// is below `first` addresses none: all its records are foreign.
struct TrackShape {
    int c = 0, h = 0;
    int first = 1, last = 0;
    int n = 0;

    int count() const { return last >= first ? last - first + 1 : 0; }
};

// Gives the shape of track `track` of a disk.
using ShapeOfTrack = TrackShape (*)(int track);

// Records mapped per track; a longer chain is mapped this far (and cut).
constexpr int MaxMappedRecords = 1024;

struct MapCell {
    SectorRole role = SectorRole::Missing;
    int r = 0;               // the record's R, or the missing ID's
    int n = 0;               // the record's size code
    int file = -1;           // file, crosslinked: the (first) file that claims it
    int fileSector = -1;     // ... and which sector of that file it is, from 0
    int owners = 0;          // how many files claim it
    int copies = 1;          // how often its ID occurs on the track
    unsigned health = 0;     // SectorFault bits (fs/sector_check.h)
    SectorState state = SectorState::Absent;
    SectorRecord record{};   // as stored; not for a missing one
};

struct MapTrack {
    int track = 0;
    // The track's shape's IDs in order first, then the foreign records in
    // stored order.
    std::vector<MapCell> cells;
    int addressed = 0;  // cells of the shape, before the foreign ones
    bool cut = false;   // the track has more records than were mapped
};

// What the map holds, summed up: the sectors in doubt, by where they are.
// The free space is each file system's own (how it allocates); this file
// system's is in fs/native/.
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
    // Lays out every present track of `disk` in the shape `shape` gives it;
    // every cell of a shape that is present is free until claimed.
    void start(const Disk& disk, ShapeOfTrack shape);

    // Makes sector `at` a system area of `role`, if it is present.
    void claimArea(SectorRef at, SectorRole role);

    // Claims sector `at` for file `file`, as its sector `fileSector` (from
    // 0). A missing sector and a system area other than a reserved one are
    // not taken; a sector a file claimed already becomes crosslinked.
    void claimFile(SectorRef at, int file, int fileSector);

    // Makes what no file or system area claims unreached, but for the
    // sectors `free` names: an allocation table's word for what is free.
    void keepFree(const std::vector<SectorRef>& free);

    // Makes what no file or system area claims unknown, not free: the
    // disk's files are not known, so a sector no claim reaches may hold
    // anything. Before or after finish.
    void leaveUnknown();

    // Tells free sectors that hold data from blank ones, and counts the
    // sectors in doubt. Call once every claim is made.
    void finish(const Disk& disk);

    // The present tracks, in track order.
    const std::vector<MapTrack>& tracks() const { return tracks_; }

    // The cell of sector `at`; null when its track is not present or `at`
    // is outside the track's shape.
    const MapCell* cell(SectorRef at) const;

    // Where a file system may write, and what it finds there.
    SectorState state(SectorRef at) const;
    int64_t dataOffset(SectorRef at) const;          // -1 when absent
    const SectorRecord& record(SectorRef at) const;  // Usable and Faulty only

    // The sectors in doubt (the unhealthy counts), and the free space a file
    // system adds with setFreeSpace.
    const FreeSpace& freeSpace() const { return free_; }
    void setFreeSpace(const FreeSpace& free);

private:
    void mapTrack(const Disk& disk, int track, const TrackShape& shape,
                  std::vector<SectorRecord>& records);
    MapCell* cellAt(SectorRef at);
    void countUnhealthy();

    std::vector<MapTrack> tracks_;
    int trackIndex_[TrackCount] = {};  // into tracks_, -1 when absent
    FreeSpace free_;
};

// The key of a role in JSON and the SVG ("free_data"), and its words
// ("free, holding data").
const char* sectorRoleKey(SectorRole role);
const char* sectorRoleWords(SectorRole role);

}  // namespace d88

#endif
