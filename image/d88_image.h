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
//     image.useFiles(&hostImageFiles);         // host/image_file.h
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
// reader prints nothing and opens no file: it reads from a byte source
// (byte_source.h) that whoever has the bytes hands it, and opens an image by
// name only through the calls a host layer hands it (useFiles). Each disk
// it reads is a Disk (disk.h), which holds the disk's bytes, each read from
// the source once, and an index of its records (see record_index.h), so
// that every lookup after the first is answered in memory, however often a
// track is searched and however many entries of the track table point at
// it. The calls below work on the selected disk, which they keep as a Disk
// of its own; code that needs no selecting takes Disks from disk(). A read
// error of the host reads like the end of the file, so that every operation
// behaves as for an image cut short there, but it is remembered
// (readFailed) for the caller to report.
//
// Every multi-byte field of the format is little-endian and decoded byte by
// byte. File offsets are 32-bit signed in the format; sums of offsets are
// done in 64 bits so that no value of an image can make them wrap.

#ifndef D88_IMAGE_D88_IMAGE_H
#define D88_IMAGE_D88_IMAGE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "image/byte_source.h"
#include "image/d88_format.h"
#include "image/disk.h"

namespace d88 {

// Why the last open failed.
enum class OpenFailure {
    None,
    CannotOpen,      // the file could not be opened (missing, no permission, ...)
    Folder,          // a folder, which opens on some hosts but holds no image
    NoScratchFile,   // an input that cannot seek, and no temporary file for its copy
    CopyNotWritten,  // the copy of such an input could not be written whole
    InputNotRead,    // reading such an input failed
};

// How an image is opened by its name: calls a host layer provides (the
// host's are hostImageFiles, host/image_file.h), for the reader opens no
// file itself.
struct ImageFiles {
    void* context = nullptr;
    // Opens the image `name` for reading and sets `source` to read it until
    // it is closed. False, with why in `failure` and the host's error number
    // in `error`, when it cannot be opened.
    bool (*open)(void* context, const char* name, ByteSource* source, OpenFailure* failure,
                 int* error) = nullptr;
    // Lets go of a source `open` gave.
    void (*close)(void* context, const ByteSource& source) = nullptr;
};

class ImageBytes;
struct DiskData;

// Final: nothing derives from it, and so a D88Image the page holds in a
// unique_ptr is deleted as itself.
class D88Image final {
public:
    static constexpr int MaxDisks = 64;                   // disks indexed per image
    static constexpr int HeaderSize = d88::HeaderSize;    // bytes of a disk header
    static constexpr int TrackCount = d88::TrackCount;    // entries in a track table
    static constexpr int RecordSize = d88::RecordSize;    // bytes of a sector record
    static constexpr int NameSize = d88::HeaderNameSize;  // bytes of a disk name field

    D88Image();
    ~D88Image();
    D88Image(const D88Image&) = delete;
    D88Image& operator=(const D88Image&) = delete;

    // The calls open(name) opens an image through; without them no image
    // opens by name. They must outlive the image.
    void useFiles(const ImageFiles* files) { files_ = files; }

    // Opens the named image through the calls useFiles gave and indexes its
    // disks. False when it cannot be opened (openFailure says why): missing,
    // a folder, an input that cannot seek and could not be copied whole (no
    // room, a read error), or no calls to open it with. True otherwise, even
    // when no complete disk is found. The image open before is closed first.
    // With a null name, closes the image and returns true.
    bool open(const char* name);

    // The same for the bytes of `source`, which must stay readable until the
    // image is opened again or closed; the reader never closes it. False,
    // with the reason CannotOpen, only for a source without a read call.
    bool open(const ByteSource& source);

    // Why the last open failed, and the host's error number (errno) that
    // came with it; None and 0 after an open that succeeded.
    OpenFailure openFailure() const { return openFailure_; }
    int openError() const { return openError_; }

    // Number of disks found by the last open, 0 to 64.
    int diskCount() const { return diskCount_; }

    // True when a whole disk header follows the 64th disk: the image holds
    // more disks than are indexed.
    bool moreDisksFollow() const { return moreDisksFollow_; }

    // The image's size in bytes as the source tells it (of the copy, for an
    // input that cannot seek); -1 when the host cannot tell.
    int64_t fileSize() const;

    // True once a read of the image has failed with an error of the host,
    // rather than at the end of the file, since the last open.
    bool readFailed() const;

    // The host's error number (errno) of the first failed read since the
    // last open; 0 when none failed.
    int readError() const;

    // Disk `index` (0-based, in file order) as a value of its own, which
    // needs no selecting; one that is not present (no image open, an index
    // outside the index) finds nothing. Disks taken while another of the
    // same disk is alive share what it has read.
    Disk disk(int index);

    // Makes disk `index` (0-based, in file order) the selected disk. False
    // with no file open (nothing changes) or an index outside the index (no
    // disk is then selected). What the disk selected last had read is kept
    // until another disk is selected, and then goes unless a Disk of it is
    // kept: memory stays that of one disk.
    bool selectDisk(int index);

    // The selected disk's name: up to 16 raw bytes, always NUL-terminated;
    // empty when no disk is selected. Valid until the next selectDisk.
    const char* diskName() const { return selected_.header().name; }

    // The selected disk's media type byte (0 to 255), -1 when none.
    int mediaType() const { return selected_.header().mediaType; }

    // The selected disk's write-protect byte (0x10 protected, 0x00 not), -1
    // when none.
    int writeProtect() const { return selected_.header().writeProtect; }

    // The selected disk's size field and file offset (0 and -1 when none),
    // and the raw track table entry of `track` (0 when outside the table,
    // and for entries 160 to 163 of a table of 160 entries).
    uint32_t diskSize() const { return selected_.header().size; }
    int32_t diskOffset() const { return selected_.header().offset; }
    uint32_t trackOffset(int track) const { return selected_.trackOffset(track); }

    // The entries of the selected disk's track table: 164, or 160 when the
    // first track starts at 0x2A0, right after a table of 160 entries, as
    // some older writers lay it out. A table of 164 entries never points
    // there (its header ends at 0x2B0), so that track's first record is what
    // entries 160 to 163 would be, and they are read as no track at all.
    // 0 when no disk is selected.
    int trackTableEntries() const { return selected_.header().trackTableEntries; }

    // First and last sector number of a track, used by readSectors to step
    // from one track to the next. 1 and 16 after construction.
    void setSectorRange(int first, int last) { range_ = SectorRange{first, last}; }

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
    int visitSectorRecords(int track, Visit visit) {
        return selected_.visitRecords(track, visit);
    }

    // Copies at most `max` bytes of the data stored after `record` (as
    // readSectorRecords gave it) to `dest`. Returns the bytes copied, fewer
    // than the stored length where the image ends inside the data.
    int readRecordData(const SectorRecord& record, void* dest, int max);

private:
    void close();
    void indexDisks();
    bool failOpen(OpenFailure failure, int error);

    const ImageFiles* files_ = nullptr;
    ByteSource opened_;          // the source open(name) opened, to close
    bool ownsSource_ = false;
    std::shared_ptr<ImageBytes> bytes_;  // null when no image is open
    int diskCount_ = 0;
    bool moreDisksFollow_ = false;
    OpenFailure openFailure_ = OpenFailure::None;
    int openError_ = 0;
    std::vector<DiskHeader> headers_;               // each indexed disk's, as the index read it
    std::weak_ptr<DiskData> disks_[MaxDisks];       // what live Disks of each have read
    Disk selected_;
    Disk lastSelected_;  // kept while no disk is selected, for selecting it again
    SectorRange range_{1, 16};
};

}  // namespace d88

#endif
