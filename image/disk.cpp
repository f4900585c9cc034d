// SPDX-License-Identifier: MIT
// disk.cpp - a disk as a value, over the reader's selected disk.

#include "image/disk.h"

#include "image/d88_image.h"

namespace d88 {

struct DiskData {
    D88Image* image;
    DiskHeader header;

    D88Image& selected() const {
        image->selectDisk(header.index);
        return *image;
    }
};

bool logicalSector(int n, const LogicalGeometry& geometry, SectorAddress* address) {
    if (n < 0 || geometry.heads <= 0 || geometry.sectorsPerTrack <= 0) return false;
    int perCylinder = geometry.heads * geometry.sectorsPerTrack;
    address->c = n / perCylinder;
    address->h = n / geometry.sectorsPerTrack % geometry.heads;
    address->r = geometry.firstSector + n % geometry.sectorsPerTrack;
    return true;
}

const DiskHeader& Disk::header() const {
    static const DiskHeader none;
    return data_ != nullptr ? data_->header : none;
}

int64_t Disk::fileSize() const { return data_ != nullptr ? data_->image->fileSize() : -1; }

bool Disk::readFailed() const { return data_ != nullptr && data_->image->readFailed(); }

uint32_t Disk::trackOffset(int track) const {
    if (data_ == nullptr || track < 0 || track >= TrackCount) return 0;
    return data_->header.trackOffsets[track];
}

int64_t Disk::recordCount(int track) const {
    if (data_ == nullptr) return 0;
    return data_->selected().visitSectorRecords(track, [](const SectorRecord&) { return true; });
}

int Disk::records(int track, SectorRecord* dest, int max) const {
    if (data_ == nullptr) return 0;
    return data_->selected().readSectorRecords(track, dest, max);
}

int Disk::visitRecordsWith(int track, bool (*visit)(void*, const SectorRecord&),
                           void* context) const {
    if (data_ == nullptr) return 0;
    return data_->selected().visitSectorRecords(
        track, [&](const SectorRecord& record) { return visit(context, record); });
}

bool Disk::findSector(int track, const SectorId& id, SectorRecord* found) const {
    if (data_ == nullptr) return false;
    bool hit = false;
    data_->selected().visitSectorRecords(track, [&](const SectorRecord& record) {
        if (record.sectorCount == 0) return false;
        hit = record.id.c == id.c && record.id.h == id.h && record.id.r == id.r &&
              record.id.n == id.n;
        if (hit) *found = record;
        return !hit;
    });
    return hit;
}

bool Disk::findByChr(int c, int h, int r, SectorRecord* found, int* track) const {
    const int candidates[2] = {2 * c + h, c};
    for (int i = 0; i < 2; i++) {
        int t = candidates[i];
        if (t < 0 || t >= TrackCount || (i == 1 && t == candidates[0])) continue;
        bool hit = false;
        visitRecords(t, [&](const SectorRecord& record) {
            hit = record.id.c == c && record.id.h == h && record.id.r == r;
            if (hit) *found = record;
            return !hit;
        });
        if (hit) {
            *track = t;
            return true;
        }
    }
    return false;
}

int Disk::readData(const SectorRecord& record, void* dest, int max) const {
    if (data_ == nullptr) return 0;
    return data_->image->readRecordData(record, dest, max);
}

int Disk::readRun(int track, const SectorId& first, SectorRange range, void* dest, int length,
                  SectorTrace* trace) const {
    if (data_ == nullptr) return 0;
    D88Image& image = data_->selected();
    image.setSectorRange(range.first, range.last);
    return image.readSectors(track, first.c, first.h, first.r, first.n, dest, length, trace);
}

Disk D88Image::disk(int index) {
    Disk disk;
    if (!selectDisk(index)) return disk;
    auto data = std::make_shared<DiskData>();
    data->image = this;
    DiskHeader& header = data->header;
    header.index = index;
    for (int i = 0; i < NameSize; i++) header.name[i] = diskName()[i];
    header.mediaType = mediaType();
    header.writeProtect = writeProtect();
    header.size = diskSize();
    header.offset = diskOffset();
    for (int t = 0; t < TrackCount; t++) header.trackOffsets[t] = trackOffset(t);
    header.trackTableEntries = trackTableEntries();
    disk.data_ = data;
    return disk;
}

}  // namespace d88
