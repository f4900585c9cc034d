// SPDX-License-Identifier: MIT
// d88_image.cpp - D88 image reader: disk index, disk selection, sector reads.

#include "image/d88_image.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "image/scratch_file.h"

namespace d88 {

namespace {

using d88::getLe16;
using d88::getLe32;

}  // namespace

D88Image::D88Image()
    : file_(nullptr),
      diskCount_(0),
      moreDisksFollow_(false),
      readFailed_(false),
      readError_(0),
      openFailure_(OpenFailure::None),
      openError_(0),
      readErrorCount_(0),
      fileSize_(-1),
      firstSector_(1),
      lastSector_(16),
      diskOffsets_(),
      diskSize_(0),
      diskOffset_(0),
      trackTable_(),
      trackTableEntries_(0),
      mediaType_(-1),
      writeProtect_(-1),
      diskName_(),
      position_(0),
      filePosition_(-1),
      bufferStart_(0),
      bufferLength_(0),
      indexedDisk_(-1) {}

D88Image::~D88Image() { close(); }

void D88Image::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    diskCount_ = 0;
    moreDisksFollow_ = false;
    readFailed_ = false;
    readError_ = 0;
    readErrorCount_ = 0;
    fileSize_ = -1;
    mediaType_ = -1;
    writeProtect_ = -1;
    trackTableEntries_ = 0;
    bufferLength_ = 0;
    filePosition_ = -1;
    index_.clear();
    indexedDisk_ = -1;
}

bool D88Image::open(const char* name) {
    close();
    openFailure_ = OpenFailure::None;
    openError_ = 0;
    if (name == nullptr) return true;

    std::FILE* stream = std::fopen(name, "rb");
    if (stream == nullptr) return failOpen(OpenFailure::CannotOpen, errno);
    return openStream(stream);
}

bool D88Image::openStream(std::FILE* stream) {
    close();
    openFailure_ = OpenFailure::None;
    openError_ = 0;
    if (stream == nullptr) return failOpen(OpenFailure::CannotOpen, errno);
    file_ = stream;
    // The reader keeps its own buffer; a second one in stdio would only
    // copy every byte twice.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    OpenFailure copyFailure = makeSeekable();
    if (copyFailure != OpenFailure::None) return failOpen(copyFailure, errno);

    // A folder opens on some hosts but cannot be read: that is not an image.
    // Any other error of this first read is a read error like any later one.
    if (!fillBuffer(0) && errno == EISDIR) return failOpen(OpenFailure::Folder, EISDIR);
    indexDisks();
    return true;
}

// Closes what was opened and remembers why the open failed; errno keeps
// `error` for callers that read it. Always false.
bool D88Image::failOpen(OpenFailure failure, int error) {
    close();
    openFailure_ = failure;
    openError_ = error;
    errno = error;
    return false;
}

// Disks lie back to back; each header's size field leads to the next. Stop
// at a header cut short, after 64 disks, or when the next offset would leave
// the 2 GiB a D88 offset can express.
void D88Image::indexDisks() {
    int64_t offset = 0;
    unsigned char header[HeaderSize];
    while (diskCount_ < MaxDisks) {
        diskOffsets_[diskCount_] = int32_t(offset);
        seekTo(offset);
        if (readBytes(header, HeaderSize) < HeaderSize) return;
        offset += getLe32(header + d88::HeaderDiskSize);
        diskCount_++;
        if (offset >= d88::MaxImageOffset) return;
    }
    // A last size of 0 leads back to the same header, which is no further
    // disk (zero padding reads so).
    seekTo(offset);
    moreDisksFollow_ = offset > diskOffsets_[MaxDisks - 1] &&
                       readBytes(header, HeaderSize) == HeaderSize;
}

// Measures a file that can seek. One that cannot is copied, up to the 2 GiB
// an image can address, into an unnamed temporary file that then stands in
// for it. Says why, with errno set, when that copy cannot be made whole.
OpenFailure D88Image::makeSeekable() {
    if (std::fseek(file_, 0, SEEK_END) == 0) {
        long end = std::ftell(file_);
        fileSize_ = end >= 0 ? int64_t(end) : -1;
        return OpenFailure::None;
    }
    FILE* copy = openScratchFile();
    if (copy == nullptr) return OpenFailure::NoScratchFile;
    std::setvbuf(copy, nullptr, _IONBF, 0);
    int64_t copied = 0;
    OpenFailure failure = OpenFailure::None;
    int error = 0;
    while (copied < MaxCopiedBytes) {
        int64_t left = MaxCopiedBytes - copied;
        size_t wanted = left < int64_t(sizeof buffer_) ? size_t(left) : sizeof buffer_;
        size_t got = std::fread(buffer_, 1, wanted, file_);
        if (got < wanted && std::ferror(file_)) {
            failure = OpenFailure::InputNotRead;
            error = errno;
        }
        if (got > 0 && std::fwrite(buffer_, 1, got, copy) != got) {
            failure = OpenFailure::CopyNotWritten;
            error = errno;
        }
        copied += int64_t(got);
        if (failure != OpenFailure::None || got < wanted) break;
    }
    if (failure == OpenFailure::None && std::fflush(copy) != 0) {
        failure = OpenFailure::CopyNotWritten;
        error = errno;
    }
    if (failure != OpenFailure::None) {
        std::fclose(copy);
        errno = error;
        return failure;
    }
    std::fclose(file_);
    file_ = copy;
    fileSize_ = copied;
    return OpenFailure::None;
}

bool D88Image::selectDisk(int index) {
    if (file_ == nullptr) return false;
    diskOffset_ = -1;
    mediaType_ = -1;
    writeProtect_ = -1;
    diskSize_ = 0;
    trackTableEntries_ = 0;
    std::memset(diskName_, 0, sizeof diskName_);
    if (index < 0 || index >= diskCount_) return false;

    // The index saw a whole header here; should the file have shrunk since,
    // the missing bytes read as zero.
    unsigned char header[HeaderSize] = {};
    seekTo(diskOffsets_[index]);
    readBytes(header, HeaderSize);

    readTrackTable(header);
    mediaType_ = header[d88::HeaderMediaType];
    writeProtect_ = header[d88::HeaderWriteProtect];
    diskSize_ = getLe32(header + d88::HeaderDiskSize);
    diskOffset_ = diskOffsets_[index];
    for (int i = 0; i < NameSize && header[d88::HeaderName + i] != 0; i++)
        diskName_[i] = char(header[d88::HeaderName + i]);
    // The records read for another disk are of no more use: callers take
    // the disks one after another, and memory stays that of one disk.
    if (diskOffset_ != indexedDisk_) {
        index_.clear();
        indexedDisk_ = diskOffset_;
    }
    return true;
}

// Takes the track table of `header`: 164 entries, or 160 when the lowest
// entry of the first 160 is 0x2A0, where a table of 160 entries ends.
void D88Image::readTrackTable(const unsigned char* header) {
    uint32_t lowest = 0;
    for (int t = 0; t < TrackCount; t++) {
        trackTable_[t] = getLe32(header + d88::HeaderTrackTable + 4 * t);
        if (t < d88::ShortTrackCount && trackTable_[t] != 0 &&
            (lowest == 0 || trackTable_[t] < lowest))
            lowest = trackTable_[t];
    }
    trackTableEntries_ = TrackCount;
    if (lowest == uint32_t(d88::ShortHeaderSize)) {
        trackTableEntries_ = d88::ShortTrackCount;
        for (int t = d88::ShortTrackCount; t < TrackCount; t++) trackTable_[t] = 0;
    }
}

uint32_t D88Image::trackOffset(int track) const {
    if (track < 0 || track >= TrackCount) return 0;
    return trackTable_[track];
}

void D88Image::setSectorRange(int first, int last) {
    firstSector_ = first;
    lastSector_ = last;
}

// Where the first sector record of `track` starts in the file; false when
// the track cannot be there: no file, an index outside the table, an absent
// track (entry 0), or an entry beyond the disk's size.
bool D88Image::trackStart(int track, int64_t* start) const {
    if (file_ == nullptr) return false;
    if (track < 0 || track >= TrackCount) return false;
    uint32_t entry = trackTable_[track];
    if (entry == 0 || entry > diskSize_) return false;
    *start = int64_t(diskOffset_) + entry;
    return true;
}

RecordIndex::Fetch D88Image::fetchRecord(int64_t position, unsigned char raw[RecordSize]) {
    unsigned errorsBefore = readErrorCount_;
    seekTo(position);
    if (readBytes(raw, RecordSize) == RecordSize) return RecordIndex::Fetch::Whole;
    return readErrorCount_ != errorsBefore ? RecordIndex::Fetch::Error : RecordIndex::Fetch::End;
}

SectorRecord D88Image::sectorRecordOf(const IndexedRecord& record) {
    SectorRecord out;
    out.id = SectorId{record.c, record.h, record.r, record.n};
    out.sectorCount = record.sectorCount;
    out.density = record.density;
    out.deletedMark = record.deletedMark;
    out.status = record.status;
    out.dataLength = record.dataLength;
    out.dataOffset = record.dataOffset;
    return out;
}

// Finds the sector (c, h, r, n) of `track` and leaves the read position at
// its data: the first record of the track's walk with that ID (see
// record_index.h). No record has an ID byte outside 0 to 255.
bool D88Image::findSector(int track, int c, int h, int r, int n, SectorRecord* found) {
    int64_t start;
    if (!trackStart(track, &start)) return false;
    for (int byte : {c, h, r, n})
        if (byte < 0 || byte > 0xFF) return false;
    IndexedRecord record;
    if (!index_.find(*this, start, recordIdKey(c, h, r, n), &record)) return false;
    *found = sectorRecordOf(record);
    seekTo(found->dataOffset);
    return true;
}

int D88Image::readSector(int track, int c, int h, int r, int n, void* dest, int max) {
    SectorRecord found;
    if (!findSector(track, c, h, r, n, &found)) return 0;
    int wanted = found.dataLength < max ? found.dataLength : max;
    if (wanted <= 0) return 0;
    return readBytes(dest, wanted);
}

int D88Image::readSectors(int track, int c, int h, int r, int n, void* dest, int length) {
    return readSectors(track, c, h, r, n, dest, length, nullptr);
}

int D88Image::readSectors(int track, int c, int h, int r, int n, void* dest, int length,
                          SectorTrace* trace) {
    if (trace != nullptr) trace->count = 0;
    if (n < 0) return 0;  // no sector has a negative size code
    // 128 << n outgrows an int from n = 24 on; such a piece is always larger
    // than what is left to read, so it shrinks to the remainder.
    int piece = n < 24 ? 128 << n : INT_MAX;
    unsigned char* out = static_cast<unsigned char*>(dest);
    int total = 0;
    while (total < length) {
        if (length - total < piece) piece = length - total;
        SectorRecord found;
        if (!findSector(track, c, h, r, n, &found)) return total;
        int wanted = found.dataLength < piece ? found.dataLength : piece;
        int got = wanted > 0 ? readBytes(out + total, wanted) : 0;
        if (trace != nullptr) {
            if (trace->count < SectorTrace::Capacity) {
                trace->tracks[trace->count] = track;
                trace->records[trace->count] = found;
            }
            trace->count++;
        }
        if (got < piece) return total;
        total += piece;
        stepRun(&track, &c, &h, &r, firstSector_, lastSector_);
    }
    return total;
}

int D88Image::readSectorIds(int track, void* dest, int max) {
    unsigned char* out = static_cast<unsigned char*>(dest);
    // Room for whole IDs only; none at all for a max below 4, negative ones
    // included.
    int room = max >= 4 ? max / 4 : 0;
    int stored = walkTrack(track, room, [out](int i, const SectorRecord& record) {
        const SectorId& id = record.id;
        const unsigned char bytes[4] = {(unsigned char)id.c, (unsigned char)id.h,
                                        (unsigned char)id.r, (unsigned char)id.n};
        std::memcpy(out + 4 * i, bytes, 4);
        return true;
    });
    return 4 * stored;
}

int D88Image::readSectorRecords(int track, SectorRecord* dest, int max) {
    return walkTrack(track, max, [dest](int i, const SectorRecord& record) {
        dest[i] = record;
        return true;
    });
}

int D88Image::readRecordData(const SectorRecord& record, void* dest, int max) {
    if (file_ == nullptr || max <= 0) return 0;
    int wanted = record.dataLength < max ? record.dataLength : max;
    seekTo(record.dataOffset);
    return readBytes(dest, wanted);
}

// Loads the buffer with the file's bytes from `position` on. False only on a
// read error, which is remembered and leaves errno set; the end of the file
// simply leaves the buffer short.
bool D88Image::fillBuffer(int64_t position) {
    bufferStart_ = position;
    bufferLength_ = 0;
    if (position > LONG_MAX) return true;  // past anything this host can seek to
    if (position != filePosition_) {
        if (std::fseek(file_, long(position), SEEK_SET) != 0) {
            filePosition_ = -1;
            return true;
        }
    }
    size_t got = std::fread(buffer_, 1, sizeof buffer_, file_);
    bufferLength_ = int(got);
    filePosition_ = position + int64_t(got);
    if (std::ferror(file_)) {
        int error = errno;
        std::clearerr(file_);
        filePosition_ = -1;
        readErrorCount_++;
        if (!readFailed_) readError_ = error;
        readFailed_ = true;
        errno = error;
        return false;
    }
    return true;
}

// Copies up to `count` bytes from the current position and advances it.
// Returns the bytes copied, fewer than asked only at the end of the file or
// on a read error.
int D88Image::readBytes(void* dest, int count) {
    unsigned char* out = static_cast<unsigned char*>(dest);
    int done = 0;
    while (done < count) {
        int64_t offset = position_ - bufferStart_;
        if (offset < 0 || offset >= bufferLength_) {
            if (!fillBuffer(position_) || bufferLength_ == 0) break;
            offset = 0;
        }
        int available = int(bufferLength_ - offset);
        int step = count - done < available ? count - done : available;
        std::memcpy(out + done, buffer_ + offset, size_t(step));
        done += step;
        position_ += step;
    }
    return done;
}

}  // namespace d88
