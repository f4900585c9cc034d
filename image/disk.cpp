// SPDX-License-Identifier: MIT
// disk.cpp - one disk as a value: its bytes read in pieces, once each, its
// records found through its index, its runs and its logical sectors.

#include "image/disk.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "image/disk_data.h"

namespace d88 {

// ---- ImageBytes -------------------------------------------------------------

// The size a source tells only bounds what a disk holds in memory: a device
// that cannot tell its size (its end reads as 0) is read as far as it reads.
long ImageBytes::readSource(int64_t offset, void* dest, size_t count) {
    if (!isOpen() || offset < 0) return 0;
    return source_.readAt(source_.context, offset, dest, count);
}

// Loads the buffer with the bytes from `offset` on. False only on a read
// error, which is remembered and leaves errno set; the end of the bytes
// simply leaves the buffer short.
bool ImageBytes::fillBuffer(int64_t offset) {
    if (buffer_ == nullptr) buffer_ = std::make_unique<unsigned char[]>(BufferSize);
    bufferStart_ = offset;
    bufferLength_ = 0;
    long got = readSource(offset, buffer_.get(), BufferSize);
    if (got < 0) {
        int why = errno;
        if (failures_++ == 0) error_ = why;
        errno = why;
        return false;
    }
    bufferLength_ = int(got);
    return true;
}

int ImageBytes::read(int64_t offset, void* dest, int count) {
    unsigned char* out = static_cast<unsigned char*>(dest);
    int done = 0;
    while (done < count) {
        int64_t position = offset + done;
        int64_t at = position - bufferStart_;
        if (at < 0 || at >= bufferLength_) {
            if (!fillBuffer(position) || bufferLength_ == 0) break;
            at = 0;
        }
        int available = int(bufferLength_ - at);
        int step = count - done < available ? count - done : available;
        std::memcpy(out + done, buffer_.get() + at, size_t(step));
        done += step;
    }
    return done;
}

std::unique_ptr<unsigned char[]> ImageBytes::takePiece() {
    if (spare_.empty()) {
        // Left unset: a read fills what is used of it.
        return std::unique_ptr<unsigned char[]>(new unsigned char[size_t(DiskData::PieceSize)]);
    }
    std::unique_ptr<unsigned char[]> piece = std::move(spare_.back());
    spare_.pop_back();
    return piece;
}

void ImageBytes::givePiece(std::unique_ptr<unsigned char[]> piece) {
    if (spare_.size() < SparePieces) spare_.push_back(std::move(piece));
}

int64_t ImageBytes::readLarge(int64_t offset, unsigned char* dest, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        long got = readSource(offset + done, dest + done, size_t(count - done));
        if (got < 0) return -1;
        if (got == 0) break;
        done += got;
    }
    return done;
}

// ---- DiskData -----------------------------------------------------------------

DiskData::DiskData(std::shared_ptr<ImageBytes> bytes, const DiskHeader& diskHeader)
    : image(std::move(bytes)), header(diskHeader), start_(diskHeader.offset) {
    // The disk's own bytes, as far as the file and the cap reach.
    int64_t end = start_ + int64_t(header.size);
    if (end > start_ + HeldBytesCap) end = start_ + HeldBytesCap;
    int64_t fileEnd = image->size();
    if (fileEnd >= 0 && end > fileEnd) end = fileEnd;
    end_ = end > start_ ? end : start_;
    pieces_.resize(size_t((end_ - start_ + PieceSize - 1) / PieceSize));
}

DiskData::~DiskData() {
    for (Piece& p : pieces_)
        if (p.bytes != nullptr) image->givePiece(std::move(p.bytes));
}

// Piece `k`, read the first time it is asked for. A read that fails leaves it
// to the buffer, which reads those bytes again when they are needed.
DiskData::Piece& DiskData::piece(size_t k) {
    Piece& p = pieces_[k];
    if (p.tried) return p;
    p.tried = true;
    int64_t from = start_ + int64_t(k) * PieceSize;
    int64_t length = end_ - from < PieceSize ? end_ - from : PieceSize;
    p.bytes = image->takePiece();
    int64_t got = image->readLarge(from, p.bytes.get(), length);
    if (got < 0) {
        image->givePiece(std::move(p.bytes));
        return p;
    }
    p.held = true;
    p.length = int(got);
    return p;
}

int DiskData::read(int64_t offset, void* dest, int count) {
    if (!image->isOpen()) return 0;
    unsigned char* out = static_cast<unsigned char*>(dest);
    int done = 0;
    while (done < count) {
        int64_t position = offset + done;
        if (position < start_ || position >= end_) break;
        size_t k = size_t((position - start_) / PieceSize);
        const Piece& p = piece(k);
        if (!p.held) break;
        int64_t at = position - (start_ + int64_t(k) * PieceSize);
        if (at >= p.length) return done;  // the bytes end inside the piece
        int64_t available = p.length - at;
        int step = count - done < available ? count - done : int(available);
        std::memcpy(out + done, p.bytes.get() + at, size_t(step));
        done += step;
    }
    if (done < count) done += image->read(offset + done, out + done, count - done);
    return done;
}

bool DiskData::trackStart(int track, int64_t* start) const {
    if (track < 0 || track >= TrackCount) return false;
    uint32_t entry = header.trackOffsets[track];
    if (entry == 0 || entry > header.size) return false;
    *start = int64_t(header.offset) + entry;
    return true;
}

// Walks the track that starts at `start` straight from the bytes, by the
// index's rule, adding its records to shortRecords_: Ended when the walk ends
// within ShortWalk records, Long when it goes on past them, Error when a read
// failed on the way.
DiskData::Direct DiskData::walkDirectly(int64_t start) {
    int64_t at = start;
    for (int64_t i = 0; i < ShortWalk; i++) {
        unsigned char raw[RecordSize];
        RecordIndex::Fetch fetched = fetchRecord(at, raw);
        if (fetched == RecordIndex::Fetch::Error) return Direct::Error;
        if (fetched == RecordIndex::Fetch::End) return Direct::Ended;
        IndexedRecord record = decodeRecord(raw, at);
        shortRecords_.push_back(record);
        if (record.sectorCount == 0 || record.sectorCount == i + 1) return Direct::Ended;
        at = record.dataOffset + record.dataLength;
    }
    return Direct::Long;
}

bool DiskData::walk(int track, TrackWalk* walk) {
    int64_t start;
    if (!trackStart(track, &start)) return false;
    TrackWalk& known = tracks_[track];
    if (known.known) {
        *walk = known;
        return true;
    }
    size_t first = shortRecords_.size();
    if (walkDirectly(start) == Direct::Ended) {
        known.known = known.isShort = true;
        known.first = first;
        known.length = int64_t(shortRecords_.size() - first);
        *walk = known;
        return true;
    }
    // A long walk, or one a read error cut short, is the index's to walk
    // (again): the index reads no record twice, and remembers no walk a read
    // error cut short.
    shortRecords_.resize(first);
    unsigned failuresBefore = image->failures();
    walk->walk = index.walk(*this, start);
    walk->length = walk->walk.length;
    walk->isShort = false;
    walk->known = image->failures() == failuresBefore;
    if (walk->known) known = *walk;
    return true;
}

bool DiskData::find(int track, uint32_t low, uint32_t high, IndexedRecord* found) {
    TrackWalk w;
    if (!walk(track, &w)) return false;
    if (!w.isShort) {
        int64_t start;
        return trackStart(track, &start) && index.find(*this, start, low, high, found);
    }
    for (int64_t i = 0; i < w.length; i++) {
        const IndexedRecord& record = shortRecords_[w.first + size_t(i)];
        uint32_t key = recordIdKey(record.c, record.h, record.r, record.n);
        if (key < low || key > high) continue;
        *found = record;
        return record.sectorCount != 0;
    }
    return false;
}

RecordIndex::Fetch DiskData::fetchRecord(int64_t position, unsigned char raw[RecordSize]) {
    unsigned failuresBefore = image->failures();
    if (read(position, raw, RecordSize) == RecordSize) return RecordIndex::Fetch::Whole;
    return image->failures() != failuresBefore ? RecordIndex::Fetch::Error
                                               : RecordIndex::Fetch::End;
}

// ---- Disk -------------------------------------------------------------------

namespace {

SectorRecord sectorRecordOf(const IndexedRecord& record) {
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

bool isIdByte(int value) { return value >= 0 && value <= 0xFF; }

// The first record of the walk of `track` whose ID key lies from `low` to
// `high` (record_index.h: none when that record states a count of 0).
bool findKeys(DiskData& data, int track, uint32_t low, uint32_t high, SectorRecord* found) {
    IndexedRecord record;
    if (!data.find(track, low, high, &record)) return false;
    *found = sectorRecordOf(record);
    return true;
}

// What a disk that is not there shows.
const DiskHeader noHeader;

}  // namespace

const DiskHeader& Disk::header() const { return data_ != nullptr ? data_->header : noHeader; }

int64_t Disk::fileSize() const { return data_ != nullptr ? data_->image->size() : -1; }

bool Disk::readFailed() const { return data_ != nullptr && data_->image->failed(); }

uint32_t Disk::trackOffset(int track) const {
    if (data_ == nullptr || track < 0 || track >= TrackCount) return 0;
    return data_->header.trackOffsets[track];
}

int64_t Disk::recordCount(int track) const {
    DiskData::TrackWalk walk;
    if (data_ == nullptr || !data_->walk(track, &walk)) return 0;
    return walk.length;
}

int Disk::visitRecordsWith(int track, bool (*visit)(void*, const SectorRecord&),
                           void* context) const {
    DiskData::TrackWalk walk;
    if (data_ == nullptr || !data_->walk(track, &walk)) return 0;
    if (walk.isShort) {
        // By number: a visit may walk another track, which adds records.
        int visited = 0;
        while (visited < walk.length) {
            const IndexedRecord& record = data_->shortRecord(walk.first + size_t(visited++));
            if (!visit(context, sectorRecordOf(record))) break;
        }
        return visited;
    }
    RecordIndex& index = data_->index;
    RecordIndex::Place at = walk.walk.first;
    int visited = 0;
    for (int64_t i = 0; i < walk.length && visited < INT_MAX; i++) {
        if (i > 0) at = index.next(at);
        visited++;
        if (!visit(context, sectorRecordOf(index.record(at)))) break;
    }
    return visited;
}

int Disk::records(int track, SectorRecord* dest, int max) const {
    if (max <= 0) return 0;
    struct Room {
        SectorRecord* dest;
        int max;
        int stored;
    } room{dest, max, 0};
    visitRecords(track, [&room](const SectorRecord& record) {
        room.dest[room.stored++] = record;
        return room.stored < room.max;
    });
    return room.stored;
}

bool Disk::findSector(int track, const SectorId& id, SectorRecord* found) const {
    if (data_ == nullptr) return false;
    for (int byte : {id.c, id.h, id.r, id.n})
        if (!isIdByte(byte)) return false;
    uint32_t key = recordIdKey(id.c, id.h, id.r, id.n);
    return findKeys(*data_, track, key, key, found);
}

bool Disk::findByChr(int c, int h, int r, SectorRecord* found, int* track) const {
    if (data_ == nullptr || !isIdByte(c) || !isIdByte(h) || !isIdByte(r)) return false;
    uint32_t low = recordIdKey(c, h, r, 0), high = recordIdKey(c, h, r, 0xFF);
    for (int t : {2 * c + h, c}) {
        if (findKeys(*data_, t, low, high, found)) {
            if (track != nullptr) *track = t;
            return true;
        }
    }
    return false;
}

int Disk::readData(const SectorRecord& record, void* dest, int max) const {
    if (data_ == nullptr || max <= 0) return 0;
    int wanted = record.dataLength < max ? record.dataLength : max;
    if (wanted <= 0) return 0;
    return data_->read(record.dataOffset, dest, wanted);
}

int Disk::readRun(int track, const SectorId& first, SectorRange range, void* dest, int length,
                  SectorTrace* trace) const {
    if (trace != nullptr) trace->count = 0;
    if (first.n < 0) return 0;  // no sector has a negative size code
    // 128 << n outgrows an int from n = 24 on; such a piece is always larger
    // than what is left to read, so it shrinks to the remainder.
    int piece = first.n < 24 ? 128 << first.n : INT_MAX;
    unsigned char* out = static_cast<unsigned char*>(dest);
    int c = first.c, h = first.h, r = first.r;
    int total = 0;
    while (total < length) {
        if (length - total < piece) piece = length - total;
        SectorRecord found;
        if (!findSector(track, SectorId{c, h, r, first.n}, &found)) return total;
        int got = readData(found, out + total, piece);
        if (trace != nullptr) {
            if (trace->count < SectorTrace::Capacity) {
                trace->tracks[trace->count] = track;
                trace->records[trace->count] = found;
            }
            trace->count++;
        }
        if (got < piece) return total;
        total += piece;
        stepRun(&track, &c, &h, &r, range.first, range.last);
    }
    return total;
}

bool logicalSector(int n, const LogicalGeometry& geometry, SectorAddress* address) {
    if (n < 0 || geometry.heads <= 0 || geometry.sectorsPerTrack <= 0) return false;
    int64_t perTrack = geometry.sectorsPerTrack;
    int64_t r = int64_t(geometry.firstSector) + n % perTrack;
    if (r > INT_MAX) return false;
    address->c = int(n / (perTrack * geometry.heads));
    address->h = int(n / perTrack % geometry.heads);
    address->r = int(r);
    return true;
}

}  // namespace d88
