// SPDX-License-Identifier: MIT
// disk_data.h - what the reader keeps of an open image and of each disk it
// reads: the reader's own, not for the rooms above it (they use disk.h and
// d88_image.h).
//
// ImageBytes is the open image: its source, one small buffer for the reads
// that no disk holds in memory, and the read errors seen. DiskData is what
// one disk has read: its header, its bytes, held in pieces each read from the
// source once, in one large read, the first time a lookup needs it, and the
// index of its records (record_index.h), built over those bytes. A Disk and
// its copies share one DiskData; each DiskData shares the image's
// ImageBytes, which outlives an open or a close of the image, so that a Disk
// kept past them reads nothing rather than another image's bytes.
//
// What must never break:
//   1. A byte is read from the source, never assumed: bytes a disk's extent
//      does not cover (a record that runs past the disk's size field, a
//      disk larger than HeldBytesCap) are read through the small buffer.
//   2. A read error of the host reads like the end of the bytes there and is
//      remembered (failed, error). A large read that fails is not taken as
//      the answer: its piece is then read through the small buffer, whose
//      reads fail or not as they would have without it.
//   3. Memory stays that of what was read: a piece is allocated when it is
//      read, and goes with the last Disk of its disk.

#ifndef D88_IMAGE_DISK_DATA_H
#define D88_IMAGE_DISK_DATA_H

#include <cstdint>
#include <memory>
#include <vector>

#include "image/byte_source.h"
#include "image/disk.h"
#include "image/record_index.h"

namespace d88 {

class ImageBytes {
public:
    static constexpr int BufferSize = 32768;

    explicit ImageBytes(const ByteSource& source) : source_(source) {}
    ImageBytes(const ImageBytes&) = delete;
    ImageBytes& operator=(const ImageBytes&) = delete;

    // The source's size in bytes; -1 when nobody can tell.
    int64_t size() const { return source_.size; }

    // Copies up to `count` bytes from `offset` on through the buffer.
    // Returns the bytes copied, fewer than asked only where the bytes end or
    // a read failed (remembered).
    int read(int64_t offset, void* dest, int count);

    // Reads up to `count` bytes from `offset` on straight into `dest`, in as
    // few reads of the source as it takes. Returns the bytes read, fewer
    // where the bytes end; -1 when a read failed, which is not remembered.
    int64_t readLarge(int64_t offset, unsigned char* dest, int64_t count);

    // The reads that failed so far, whether any did, and the host's error
    // number of the first.
    unsigned failures() const { return failures_; }
    bool failed() const { return failures_ > 0; }
    int error() const { return error_; }

    // False once the image is closed.
    bool isOpen() const { return source_.readAt != nullptr; }

    // Lets the source go: every read from now on reads nothing, also of the
    // bytes a disk holds.
    void close() {
        source_ = ByteSource();
        bufferLength_ = 0;
    }

    // Room for a disk's piece (DiskData::PieceSize bytes): one a disk let go
    // of when there is one, so that the disks read one after another use the
    // same memory rather than the host's fresh pages each time.
    std::unique_ptr<unsigned char[]> takePiece();
    void givePiece(std::unique_ptr<unsigned char[]> piece);

private:
    // Pieces kept for the next disk: as many as a disk of 1 MiB takes.
    static constexpr size_t SparePieces = 4;

    bool fillBuffer(int64_t offset);
    long readSource(int64_t offset, void* dest, size_t count);

    ByteSource source_;
    unsigned failures_ = 0;
    int error_ = 0;
    int64_t bufferStart_ = 0;
    int bufferLength_ = 0;
    std::unique_ptr<unsigned char[]> buffer_;
    std::vector<std::unique_ptr<unsigned char[]>> spare_;
};

struct DiskData final : RecordIndex::Source {
    // The bytes a disk holds in memory at most, from its header on; past
    // them its reads go through the image's buffer. Far more than any real
    // disk, whose tracks span about 1.3 MB at the most.
    static constexpr int64_t HeldBytesCap = int64_t(16) << 20;
    // The bytes of one piece: one large read each.
    static constexpr int64_t PieceSize = int64_t(256) << 10;

    DiskData(std::shared_ptr<ImageBytes> image, const DiskHeader& header);
    ~DiskData();
    DiskData(const DiskData&) = delete;
    DiskData& operator=(const DiskData&) = delete;

    // Copies up to `count` bytes from `offset` on: from the pieces where they
    // hold them, from the image's buffer elsewhere. Returns the bytes copied,
    // fewer where the bytes end or a read failed.
    int read(int64_t offset, void* dest, int count);


    // Where the first record of `track` starts; false for a track outside
    // the table, absent (entry 0) or whose entry lies past the size field.
    bool trackStart(int track, int64_t* start) const;

    // How the records of a track's walk (record_index.h) are had: a short
    // walk's kept in order from shortRecord(first) on, a long one's through
    // the index.
    struct TrackWalk {
        bool known = false;   // kept: whole, not cut short by a read error
        bool isShort = false;
        int64_t length = 0;
        size_t first = 0;     // a short walk's
        RecordIndex::Walk walk;  // a long walk's
    };

    // The walk of `track`; false when there is no such track. A track is
    // walked straight from the bytes first: one that ends within ShortWalk
    // records (every track of a real disk) is kept so and needs no index.
    bool walk(int track, TrackWalk* walk);

    const IndexedRecord& shortRecord(size_t i) const { return shortRecords_[i]; }

    // The first record of the walk of `track` whose ID key lies from `low`
    // to `high`; false when there is none, or when it states a count of 0.
    bool find(int track, uint32_t low, uint32_t high, IndexedRecord* found);

    RecordIndex::Fetch fetchRecord(int64_t position, unsigned char raw[RecordSize]) override;

    std::shared_ptr<ImageBytes> image;
    DiskHeader header;
    RecordIndex index;

private:
    struct Piece {
        bool tried = false;    // read from the source, or tried to be
        bool held = false;     // holds its bytes; false: read through the buffer
        int length = 0;        // bytes held, fewer than PieceSize where the bytes end
        std::unique_ptr<unsigned char[]> bytes;
    };

    Piece& piece(size_t k);

    // Walks at most this long are kept record by record and searched so:
    // quicker than the index for the tracks of every real disk.
    static constexpr int64_t ShortWalk = 64;

    enum class Direct { Ended, Long, Error };
    Direct walkDirectly(int64_t start);

    int64_t start_;  // where the held extent starts and ends in the image
    int64_t end_;
    std::vector<Piece> pieces_;
    TrackWalk tracks_[TrackCount];
    std::vector<IndexedRecord> shortRecords_;  // the records of the short walks
};

}  // namespace d88

#endif
