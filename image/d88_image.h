// SPDX-License-Identifier: MIT
// d88_image.h - reader for D88 floppy-disk image files.
//
// A D88 image holds one or more disks stored back to back. Each disk starts
// with a 688-byte header (name, media type, size, and a table of 164 track
// offsets; some older writers end the table after 160, see
// trackTableEntries); each track is a chain of 16-byte sector records, each
// followed by the sector's data. This reader finds sectors by their ID fields (C, H, R, N)
// and reads them one at a time or as runs that continue across tracks.
//
// Usage:
//
//     D88Image image;
//     if (!image.open("game.d88")) { ... cannot open ... }
//     for (int j = 0; j < image.diskCount(); j++) {
//         image.selectDisk(j);
//         image.setSectorRange(1, 16);
//         unsigned char dir[3840];
//         int got = image.readSectors(1, 0, 1, 1, 1, dir, sizeof dir);
//         ...
//     }
//
// Results are bools or byte counts; 0 means nothing was found or read. The
// reader prints nothing and never loads the image whole: it keeps one small
// read buffer, and an index of the sector records it has read for the
// selected disk (see record_index.h), so that each record is read from the
// file once, however often its track is searched and however many entries of
// the track table point at it. A read error of the host reads like the end of the file, so that every
// operation behaves as for an image cut short there, but it is remembered
// (readFailed) for the caller to report.
//
// An input that cannot seek (a pipe, a FIFO, a terminal) is copied once into
// an unnamed temporary file, and that copy is read instead.
//
// Every multi-byte field of the format is little-endian and decoded byte by
// byte. File offsets are 32-bit signed in the format; sums of offsets are
// done in 64 bits so that no value of an image can make them wrap.

#ifndef D88_IMAGE_D88_IMAGE_H
#define D88_IMAGE_D88_IMAGE_H

#include <cstdint>
#include <cstdio>

#include "image/d88_format.h"
#include "image/disk.h"
#include "image/record_index.h"

namespace d88 {

// Where a run goes after the sector (c, h, r) of track-table entry `track`:
// after the last sector number of a track, the first of the next track (head
// 0 to head 1 of a cylinder, head 1 to head 0 of the next cylinder);
// otherwise the next sector number. The one place the run rule is written;
// readSectors and the file system's runs both step with it.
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

// Why the last open failed.
enum class OpenFailure {
    None,
    CannotOpen,      // the file could not be opened (missing, no permission, ...)
    Folder,          // a folder, which opens on some hosts but holds no image
    NoScratchFile,   // an input that cannot seek, and no temporary file for its copy
    CopyNotWritten,  // the copy of such an input could not be written whole
    InputNotRead,    // reading such an input failed
};

// Final: nothing derives from it, and so a D88Image the page holds in a
// unique_ptr is deleted as itself (its record source's functions are virtual).
class D88Image final : private RecordIndex::Source {
public:
    static constexpr int MaxDisks = 64;                   // disks indexed per image
    static constexpr int HeaderSize = d88::HeaderSize;    // bytes of a disk header
    static constexpr int TrackCount = d88::TrackCount;    // entries in a track table
    static constexpr int RecordSize = d88::RecordSize;    // bytes of a sector record
    static constexpr int NameSize = d88::HeaderNameSize;  // bytes of a disk name field
    static constexpr int ReadBufferSize = 32768;

    D88Image();
    ~D88Image();
    D88Image(const D88Image&) = delete;
    D88Image& operator=(const D88Image&) = delete;

    // Opens the named image for binary reading and indexes its disks. False
    // when it cannot be opened: missing, a folder, or an input that cannot
    // seek and could not be copied whole (no room, a read error). True
    // otherwise, even when no complete disk is found. A file already held is
    // closed first. With a null name, closes the image and returns true.
    bool open(const char* name);

    // The same for a stream the caller has opened for binary reading (for
    // instance one it holds a lock on): the reader takes it over and closes
    // it when done. False, with the stream closed, as for open.
    bool openStream(std::FILE* stream);

    // Why the last open failed, and the host's error number (errno) that
    // came with it; None and 0 after an open that succeeded.
    OpenFailure openFailure() const { return openFailure_; }
    int openError() const { return openError_; }

    // Number of disks found by the last open, 0 to 64.
    int diskCount() const { return diskCount_; }

    // True when a whole disk header follows the 64th disk: the image holds
    // more disks than are indexed.
    bool moreDisksFollow() const { return moreDisksFollow_; }

    // The image's size in bytes as measured by the last open (of the copy,
    // for an input that cannot seek); -1 when the host cannot tell.
    int64_t fileSize() const { return fileSize_; }

    // True once a read of the image has failed with an error of the host,
    // rather than at the end of the file, since the last open.
    bool readFailed() const { return readFailed_; }

    // The host's error number (errno) of the first failed read since the
    // last open; 0 when none failed.
    int readError() const { return readError_; }

    // Largest input copied when it cannot seek: a D88 offset reaches no
    // further.
    static constexpr int64_t MaxCopiedBytes = d88::MaxImageOffset;

    // Makes disk `index` (0-based, in file order) the selected disk. False
    // with no file open (nothing changes) or an index outside the index (no
    // disk is then selected).
    bool selectDisk(int index);

    // Disk `index` as a value (image/disk.h); an absent Disk when there is
    // no such disk.
    Disk disk(int index);

    // The selected disk's name: up to 16 raw bytes, always NUL-terminated;
    // empty when no disk is selected. Valid until the next selectDisk.
    const char* diskName() const { return diskName_; }

    // The selected disk's media type byte (0 to 255), -1 when none.
    int mediaType() const { return mediaType_; }

    // The selected disk's write-protect byte (0x10 protected, 0x00 not), -1
    // when none.
    int writeProtect() const { return writeProtect_; }

    // The selected disk's size field and file offset (-1 when none), and the
    // raw track table entry of `track` (0 when outside the table, and for
    // entries 160 to 163 of a table of 160 entries).
    uint32_t diskSize() const { return diskSize_; }
    int32_t diskOffset() const { return diskOffset_; }
    uint32_t trackOffset(int track) const;

    // The entries of the selected disk's track table: 164, or 160 when the
    // first track starts at 0x2A0, right after a table of 160 entries, as
    // some older writers lay it out. A table of 164 entries never points
    // there (its header ends at 0x2B0), so that track's first record is what
    // entries 160 to 163 would be, and they are read as no track at all.
    // 0 when no disk is selected.
    int trackTableEntries() const { return trackTableEntries_; }

    // First and last sector number of a track, used by readSectors to step
    // from one track to the next. 1 and 16 after construction.
    void setSectorRange(int first, int last);

    // Finds the sector (c, h, r, n) of track-table entry `track` and copies
    // at most `max` bytes of its data to `dest`. Returns the bytes copied
    // (the stored data length capped at `max`, less if the image ends
    // inside the data); 0 when the track or sector is not there.
    int readSector(int track, int c, int h, int r, int n, void* dest, int max);

    // Reads `length` bytes of the run of sectors of size code `n` that starts
    // at (c, h, r, n) of `track`. After the last sector number of a track the
    // run goes on at the first sector number of the next track (head 0 to
    // head 1 of a cylinder, head 1 to head 0 of the next cylinder). Returns
    // the bytes delivered: whole sectors only, except a last piece shortened
    // by request; a missing or short sector ends the run.
    int readSectors(int track, int c, int h, int r, int n, void* dest, int length);

    // The same run, also noting in `trace` (emptied first) every sector it
    // took. With a null trace it is the call above.
    int readSectors(int track, int c, int h, int r, int n, void* dest, int length,
                    SectorTrace* trace);

    // Writes the four ID bytes C, H, R, N of each sector of `track`, in
    // stored order, to `dest` (room for `max` bytes). Returns the bytes
    // written, 4 per sector. A record whose sector count is 0 ends the list
    // after it is stored.
    int readSectorIds(int track, void* dest, int max);

    // Stores every sector record of `track`, in stored order, in `dest` (room
    // for `max` records), by the same walk as readSectorIds. Returns the
    // records stored.
    int readSectorRecords(int track, SectorRecord* dest, int max);

    // Calls visit(record) for each sector record of `track` in stored order,
    // by the same walk as readSectorIds but without a limit, until visit
    // returns false. Returns the records visited. The record's own 16 bytes
    // start at record.dataOffset - RecordSize.
    template <typename Visit>
    int visitSectorRecords(int track, Visit visit);

    // Copies at most `max` bytes of the data stored after `record` (as
    // readSectorRecords gave it) to `dest`. Returns the bytes copied, fewer
    // than the stored length where the image ends inside the data.
    int readRecordData(const SectorRecord& record, void* dest, int max);

private:
    bool trackStart(int track, int64_t* start) const;
    void readTrackTable(const unsigned char* header);
    bool findSector(int track, int c, int h, int r, int n, SectorRecord* found);
    template <typename Store>
    int walkTrack(int track, int max, Store store);
    static SectorRecord sectorRecordOf(const IndexedRecord& record);
    RecordIndex::Fetch fetchRecord(int64_t position, unsigned char raw[RecordSize]) override;
    void close();
    void indexDisks();
    OpenFailure makeSeekable();
    bool failOpen(OpenFailure failure, int error);

    // The small read layer: an absolute position and a buffer of the file.
    void seekTo(int64_t position) { position_ = position; }
    int readBytes(void* dest, int count);
    bool fillBuffer(int64_t position);

    FILE* file_;
    int diskCount_;
    bool moreDisksFollow_;
    bool readFailed_;
    int readError_;
    OpenFailure openFailure_;
    int openError_;
    unsigned readErrorCount_;  // reads that failed since the last open
    int64_t fileSize_;
    int firstSector_;
    int lastSector_;
    int32_t diskOffsets_[MaxDisks];

    uint32_t diskSize_;
    int32_t diskOffset_;
    uint32_t trackTable_[TrackCount];
    int trackTableEntries_;
    int mediaType_;
    int writeProtect_;
    char diskName_[NameSize + 1];

    int64_t position_;        // where the next read starts
    int64_t filePosition_;    // where the OS file position stands, -1 unknown
    int64_t bufferStart_;     // file offset of buffer_[0]
    int bufferLength_;        // valid bytes in buffer_
    unsigned char buffer_[ReadBufferSize];

    RecordIndex index_;       // the records read so far for the selected disk's tracks
    int64_t indexedDisk_;     // where that disk starts; -1 when none
};

// Hands each record of `track`, in stored order, to `store` with its index,
// until `max` are stored or `store` returns false. The walk is the index's:
// it ends at the record whose index reaches the count it states, after a
// record stating a count of 0 (which describes no track at all, so the bytes
// after it are not taken for records), or where the file ends.
template <typename Store>
int D88Image::walkTrack(int track, int max, Store store) {
    int64_t start;
    if (max <= 0 || !trackStart(track, &start)) return 0;
    RecordIndex::Walk walk = index_.walk(*this, start);
    RecordIndex::Place at = walk.first;
    int stored = 0;
    for (int64_t i = 0; i < walk.length && stored < max; i++) {
        if (i > 0) at = index_.next(at);
        if (!store(stored++, sectorRecordOf(index_.record(at)))) break;
    }
    return stored;
}

template <typename Visit>
int D88Image::visitSectorRecords(int track, Visit visit) {
    return walkTrack(track, INT32_MAX,
                     [&visit](int, const SectorRecord& record) { return visit(record); });
}

}  // namespace d88

#endif
