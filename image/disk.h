// SPDX-License-Identifier: MIT
// disk.h - one disk of an image, read-only, as a value.
//
// A Disk is what everything above the reader looks at: the disk's header,
// its track table, and its sector records, looked up by a track's position
// in the table or by a sector's C, H, R (and N), with the run rule and
// logical-sector numbering over a geometry. It is got from an open
// D88Image by index, needs no selecting, and any number of them may be used
// at once and in any order: each answers for its own disk only.
//
//     D88Image image;
//     image.open(source);
//     for (int j = 0; j < image.diskCount(); j++) {
//         Disk disk = image.disk(j);
//         SectorRecord record;
//         if (disk.findSector(1, SectorId{0, 1, 1, 1}, &record)) ...
//     }
//
// What must never break:
//   1. A lookup gives exactly what the reader's walk from the track's first
//      record gives (d88_image.h: the first record whose C, H, R and N all
//      match; the walk ends at the record whose index reaches the sector
//      count it states itself, after a record stating a count of 0, or where
//      the file ends inside a record). The index only makes it faster.
//   2. A disk's bytes are read from the source once, in large reads, the
//      first time they are needed; every later lookup is answered in memory.
//      Bytes outside the disk's own extent (a record that runs past its
//      size field) are read when asked for, never assumed.
//   3. Nothing is read outside the source; a read error of the host reads
//      like the end of the bytes there and is remembered (readFailed).
//   4. A Disk never changes the image, the source or another Disk.
//
// A Disk refers to the D88Image it came from: it may be used until that
// image is opened again or closed. Copies are cheap and share what was read.

#ifndef D88_IMAGE_DISK_H
#define D88_IMAGE_DISK_H

#include <cstdint>
#include <memory>

#include "image/d88_format.h"

namespace d88 {

// The four ID bytes of a sector, which a search matches in full: cylinder,
// head, sector number and size code (the sector holds 128 << n bytes).
struct SectorId {
    int c, h, r, n;
};

// One sector record as stored, with where its data lies.
struct SectorRecord {
    SectorId id;
    int sectorCount;     // sectors in the track, as this record states it
    int density;         // 0x00 double, 0x40 single
    int deletedMark;     // 0x10 when the sector holds deleted data
    int status;          // the controller's status: 0x00 normal, see d88_format.h
    int dataLength;      // bytes of data stored after the record
    int64_t dataOffset;  // where that data starts in the image file
};

// The sectors a run took, in order: each whole sector it delivered, and the
// sector that ended it early when that one was found but was short. Filled
// only for callers that pass one to a run.
struct SectorTrace {
    static constexpr int Capacity = 512;  // a 64 KiB run of 128-byte sectors
    int count = 0;                        // sectors taken; those past Capacity are not kept
    int tracks[Capacity];                 // the track-table index of each
    SectorRecord records[Capacity];

    int kept() const { return count < Capacity ? count : Capacity; }
};

// What a disk's header says.
struct DiskHeader {
    int index = -1;                             // 0-based position in the image
    char name[HeaderNameSize + 1] = {};         // up to 16 raw bytes, NUL-ended
    int mediaType = -1;                         // the media byte, 0 to 255
    int writeProtect = -1;                      // 0x10 write-protected, 0x00 not
    uint32_t size = 0;                          // the size field, header included
    int32_t offset = -1;                        // where the header starts in the file
    uint32_t trackOffsets[TrackCount] = {};     // raw entries; 160 to 163 are 0 in a table of 160
    int trackTableEntries = 0;                  // 164, or 160 (see D88Image::trackTableEntries)
};

// The first and last sector number of a track, which a run steps through
// before it goes on to the next track (stepRun).
struct SectorRange {
    int first;
    int last;
};

// Where a run goes after the sector (c, h, r) of track-table entry `track`:
// after the last sector number of a track, the first of the next track (head
// 0 to head 1 of a cylinder, head 1 to head 0 of the next cylinder);
// otherwise the next sector number. The one place the run rule is written;
// readRun and the file system's runs both step with it.
inline void stepRun(int* track, int* c, int* h, int* r, int firstSector, int lastSector) {
    if (*r != lastSector) {
        ++*r;
        return;
    }
    ++*track;
    if (*h == 0) {
        *h = 1;
    } else {
        *h = 0;
        ++*c;
    }
    *r = firstSector;
}

// A disk's nominal geometry, for numbering its sectors: logical sector n
// (from 0) is, in C, H, R order, cylinder n / (heads * sectorsPerTrack),
// head (n / sectorsPerTrack) % heads, sector firstSector + n % sectorsPerTrack.
struct LogicalGeometry {
    int heads;
    int sectorsPerTrack;
    int firstSector;
};

struct SectorAddress {
    int c, h, r;
};

// The C, H, R of logical sector `n`; false for a negative n or a geometry
// with no sectors.
bool logicalSector(int n, const LogicalGeometry& geometry, SectorAddress* address);

class D88Image;
struct DiskData;  // what a disk has read, shared by its copies

class Disk {
public:
    // No disk: every lookup finds nothing.
    Disk() = default;

    // True for a disk got from an open image.
    bool present() const { return data_ != nullptr; }

    const DiskHeader& header() const;
    int index() const { return header().index; }

    // The image file's size, -1 when the host cannot tell.
    int64_t fileSize() const;

    // True once a read of the image failed with an error of the host.
    bool readFailed() const;

    // The raw track-table entry of `track`; 0 when outside the table or absent.
    uint32_t trackOffset(int track) const;

    // How many records the walk of `track` has (0 for an absent track, or one
    // whose entry lies past the disk's size field).
    int64_t recordCount(int track) const;

    // Stores the records of `track`, in stored order, in `dest` (room for
    // `max`). Returns the records stored.
    int records(int track, SectorRecord* dest, int max) const;

    // Calls visit(record) for each record of `track` in stored order until
    // it returns false. Returns the records visited.
    template <typename Visit>
    int visitRecords(int track, Visit visit) const {
        return visitRecordsWith(track, &visitor<Visit>, &visit);
    }

    // The same with a plain function and its context.
    int visitRecordsWith(int track, bool (*visit)(void* context, const SectorRecord& record),
                         void* context) const;

    // The reader's search: the record of `track` with ID `id`. False when
    // there is none (see 1. above).
    bool findSector(int track, const SectorId& id, SectorRecord* found) const;

    // The first record with ID c, h, r, of any size code, on the track a
    // dump keeps it: track 2c + h, or else track c, where a one-sided disk
    // stored without gaps keeps it. False when neither holds one.
    bool findByChr(int c, int h, int r, SectorRecord* found, int* track) const;

    // Copies at most `max` bytes of the data stored after `record` to `dest`.
    // Returns the bytes copied, fewer than the stored length where the image
    // ends inside the data.
    int readData(const SectorRecord& record, void* dest, int max) const;

    // Reads `length` bytes of the run of sectors of size code first.n that
    // starts at `first` on `track`, stepping through `range` (stepRun), as
    // D88Image::readSectors does; notes the sectors taken in `trace` when one
    // is given. Returns the bytes delivered: whole sectors only, except a last
    // piece shortened by request; a missing or short sector ends the run.
    int readRun(int track, const SectorId& first, SectorRange range, void* dest, int length,
                SectorTrace* trace) const;

private:
    friend class D88Image;

    template <typename Visit>
    static bool visitor(void* context, const SectorRecord& record) {
        return (*static_cast<Visit*>(context))(record);
    }

    std::shared_ptr<DiskData> data_;
};

}  // namespace d88

#endif
