// SPDX-License-Identifier: MIT
// layout_check.cpp - walking every track of every disk in file order.
//
// A track's records follow one another without gaps (each record, then its
// data, then the next record), so a track occupies one span of the file.
// The check sorts the starts of every header and every track and walks each
// track only up to the next start: a record that reaches past it shares
// bytes with what starts there. The walk of a track never goes further, so a
// track table that points every track at the same bytes costs no more than
// one walk of them.

#include "fs/layout_check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace d88 {

namespace {

// Where a part starts, before it is walked.
struct Start {
    int64_t offset;
    int disk;
    int track;  // -1: the disk's header
};

bool startsBefore(const Start& a, const Start& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    if (a.disk != b.disk) return a.disk < b.disk;
    return a.track < b.track;
}

// The disks of the image, one at a time: the walk goes through the image
// in file order, which is mostly disk after disk.
class DiskCache {
public:
    explicit DiskCache(D88Image& image) : image_(image) {}

    const Disk& at(int index) {
        if (disk_.index() != index || !disk_.present()) disk_ = image_.disk(index);
        return disk_;
    }

private:
    D88Image& image_;
    Disk disk_;
};

// The header and the present tracks of every disk, in file order. A disk
// found again at the same offset (a size field of 0 leads back to its own
// header) is the same bytes, not a second disk sharing them.
std::vector<Start> collectStarts(D88Image& image) {
    std::vector<Start> starts;
    std::vector<int64_t> seen;
    for (int j = 0; j < image.diskCount(); j++) {
        Disk found = image.disk(j);
        if (!found.present()) continue;
        const DiskHeader& header = found.header();
        int64_t disk = header.offset;
        if (std::find(seen.begin(), seen.end(), disk) != seen.end()) continue;
        seen.push_back(disk);
        starts.push_back(Start{disk, j, -1});
        for (int t = 0; t < D88Image::TrackCount; t++) {
            uint32_t entry = header.trackOffsets[t];
            // The reader takes no track from an entry of 0 or one past the
            // disk's size: such a track has no records to clash.
            if (entry == 0 || entry > header.size) continue;
            starts.push_back(Start{disk + int64_t(entry), j, t});
        }
    }
    std::sort(starts.begin(), starts.end(), startsBefore);
    return starts;
}

// The part that begins at `start`: a header, or the first record of a track.
LayoutPart firstPartAt(DiskCache& disks, const Start& start) {
    LayoutPart part;
    part.disk = start.disk;
    part.track = start.track;
    part.offset = start.offset;
    part.end = start.offset + (start.track < 0 ? D88Image::HeaderSize : D88Image::RecordSize);
    if (start.track < 0) return part;
    disks.at(start.disk).visitRecords(start.track, [&part](const SectorRecord& record) {
        part.id = record.id;
        part.end = record.dataOffset + record.dataLength;
        return false;
    });
    return part;
}

class LayoutWalk {
public:
    LayoutWalk(D88Image& image, LayoutClash* first) : image_(image), disks_(image), first_(first) {}

    int run();

private:
    void checkHeader(size_t i);
    void checkTrack(size_t i);
    void noteClash(ClashKind kind, const LayoutPart& part, size_t otherIndex, int64_t at);

    D88Image& image_;
    DiskCache disks_;
    LayoutClash* first_;
    std::vector<Start> starts_;
    int64_t fileSize_ = 0;
    int clashes_ = 0;
};

int LayoutWalk::run() {
    starts_ = collectStarts(image_);
    fileSize_ = image_.fileSize();
    for (size_t i = 0; i < starts_.size(); i++) {
        if (starts_[i].track < 0)
            checkHeader(i);
        else
            checkTrack(i);
    }
    return clashes_;
}

// The index made sure a whole header lies in the file; what follows it must
// not start inside it.
void LayoutWalk::checkHeader(size_t i) {
    const Start& start = starts_[i];
    if (i + 1 >= starts_.size()) return;
    const Start& next = starts_[i + 1];
    if (next.offset < start.offset + D88Image::HeaderSize) {
        // Told as the later part reaching into the header before it.
        LayoutPart part = firstPartAt(disks_, next);
        noteClash(ClashKind::Shared, part, i, next.offset);
    }
}

// Walks a track's records up to where the next part starts, and stops at the
// first one that runs past the file, its disk or that start.
void LayoutWalk::checkTrack(size_t i) {
    const Start& start = starts_[i];
    const Disk& disk = disks_.at(start.disk);
    if (!disk.present()) return;
    int64_t diskEnd = int64_t(disk.header().offset) + int64_t(disk.header().size);
    bool hasNext = i + 1 < starts_.size();
    int64_t nextStart = hasNext ? starts_[i + 1].offset : INT64_MAX;
    int64_t fileEnd = fileSize_ >= 0 ? fileSize_ : INT64_MAX;

    LayoutPart part;
    part.disk = start.disk;
    part.track = start.track;
    ClashKind kind = ClashKind::Shared;
    int64_t at = 0;
    bool clash = false;
    disk.visitRecords(start.track, [&](const SectorRecord& record) {
        part.id = record.id;
        part.offset = record.dataOffset - D88Image::RecordSize;
        part.end = record.dataOffset + record.dataLength;
        // The nearest bound is the one crossed first. The end of a disk that
        // is also where the next disk starts is told as the disk's end.
        if (part.end > fileEnd && fileEnd <= diskEnd && fileEnd <= nextStart) {
            kind = ClashKind::PastFile;
            at = fileEnd;
        } else if (part.end > diskEnd && diskEnd <= nextStart) {
            kind = ClashKind::PastDisk;
            at = diskEnd;
        } else if (part.end > nextStart) {
            kind = ClashKind::Shared;
            at = nextStart;
        } else {
            return true;
        }
        clash = true;
        return false;
    });
    if (clash) noteClash(kind, part, i + 1, at);
}

void LayoutWalk::noteClash(ClashKind kind, const LayoutPart& part, size_t otherIndex,
                           int64_t at) {
    if (clashes_++ > 0 || first_ == nullptr) return;
    first_->kind = kind;
    first_->part = part;
    first_->at = at;
    if (kind == ClashKind::Shared) first_->other = firstPartAt(disks_, starts_[otherIndex]);
}

// "disk 000 track 003 record 01.01.01.01 at 0x1a6d0", or "disk 001 header at
// 0x55330".
int describePart(const LayoutPart& part, char* text, int size) {
    if (part.track < 0)
        return std::snprintf(text, size_t(size), "disk %03d header at 0x%llx", part.disk,
                             static_cast<unsigned long long>(part.offset));
    return std::snprintf(text, size_t(size), "disk %03d track %03d record %02x.%02x.%02x.%02x at 0x%llx",
                         part.disk, part.track, unsigned(part.id.c), unsigned(part.id.h),
                         unsigned(part.id.r), unsigned(part.id.n),
                         static_cast<unsigned long long>(part.offset));
}

}  // namespace

int checkLayout(D88Image& image, LayoutClash* first) {
    if (first != nullptr) *first = LayoutClash();
    return LayoutWalk(image, first).run();
}

int describeClash(const LayoutClash& clash, char* text, int size) {
    char part[96], other[96];
    describePart(clash.part, part, sizeof part);
    unsigned long long at = static_cast<unsigned long long>(clash.at);
    switch (clash.kind) {
        case ClashKind::PastFile:
            return std::snprintf(text, size_t(size), "%s runs past the end of the file at 0x%llx",
                                 part, at);
        case ClashKind::PastDisk:
            return std::snprintf(text, size_t(size), "%s runs past the end of its disk at 0x%llx",
                                 part, at);
        case ClashKind::Shared: break;
    }
    describePart(clash.other, other, sizeof other);
    return std::snprintf(text, size_t(size), "%s shares bytes with %s from 0x%llx", part, other,
                         at);
}

}  // namespace d88
