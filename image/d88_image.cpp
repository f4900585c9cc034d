// SPDX-License-Identifier: MIT
// d88_image.cpp - D88 image reader: the disk index, disks as values, and the
// selected disk's calls.

#include "image/d88_image.h"

#include <cerrno>
#include <cstring>

#include "image/disk_data.h"

namespace d88 {

D88Image::D88Image() = default;

D88Image::~D88Image() { close(); }

void D88Image::close() {
    selected_ = Disk();
    lastSelected_ = Disk();
    for (std::weak_ptr<DiskData>& disk : disks_) disk.reset();
    headers_.clear();
    // A Disk kept past the close reads nothing from now on.
    if (bytes_ != nullptr) bytes_->close();
    bytes_.reset();
    if (ownsSource_ && files_ != nullptr) files_->close(files_->context, opened_);
    ownsSource_ = false;
    opened_ = ByteSource();
    diskCount_ = 0;
    moreDisksFollow_ = false;
}

bool D88Image::open(const char* name) {
    close();
    openFailure_ = OpenFailure::None;
    openError_ = 0;
    if (name == nullptr) return true;
    // Without the host's calls there is no opening a file.
    if (files_ == nullptr || files_->open == nullptr)
        return failOpen(OpenFailure::CannotOpen, ENOSYS);

    ByteSource source;
    OpenFailure failure = OpenFailure::CannotOpen;
    int error = 0;
    if (!files_->open(files_->context, name, &source, &failure, &error))
        return failOpen(failure, error);
    if (!open(source)) {
        files_->close(files_->context, source);
        return false;
    }
    opened_ = source;
    ownsSource_ = true;
    return true;
}

bool D88Image::open(const ByteSource& source) {
    close();
    openFailure_ = OpenFailure::None;
    openError_ = 0;
    if (source.readAt == nullptr) return failOpen(OpenFailure::CannotOpen, EINVAL);
    bytes_ = std::make_shared<ImageBytes>(source);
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

namespace {

// The header of disk `index`, at `offset`, from its bytes.
DiskHeader headerOf(int index, int64_t offset, const unsigned char* bytes) {
    DiskHeader header;
    header.index = index;
    header.offset = int32_t(offset);
    header.mediaType = bytes[d88::HeaderMediaType];
    header.writeProtect = bytes[d88::HeaderWriteProtect];
    header.size = getLe32(bytes + d88::HeaderDiskSize);
    for (int i = 0; i < d88::HeaderNameSize && bytes[d88::HeaderName + i] != 0; i++)
        header.name[i] = char(bytes[d88::HeaderName + i]);
    // 164 entries, or 160 when the lowest entry of the first 160 is 0x2A0,
    // where a table of 160 entries ends.
    uint32_t lowest = 0;
    for (int t = 0; t < d88::TrackCount; t++) {
        uint32_t entry = getLe32(bytes + d88::HeaderTrackTable + 4 * t);
        header.trackOffsets[t] = entry;
        if (t < d88::ShortTrackCount && entry != 0 && (lowest == 0 || entry < lowest))
            lowest = entry;
    }
    header.trackTableEntries = d88::TrackCount;
    if (lowest == uint32_t(d88::ShortHeaderSize)) {
        header.trackTableEntries = d88::ShortTrackCount;
        for (int t = d88::ShortTrackCount; t < d88::TrackCount; t++) header.trackOffsets[t] = 0;
    }
    return header;
}

}  // namespace

// Disks lie back to back; each header's size field leads to the next. Stop
// at a header cut short, after 64 disks, or when the next offset would leave
// the 2 GiB a D88 offset can express. Each header is kept as it was read.
void D88Image::indexDisks() {
    int64_t offset = 0;
    unsigned char header[HeaderSize];
    while (diskCount_ < MaxDisks) {
        if (bytes_->read(offset, header, HeaderSize) < HeaderSize) return;
        headers_.push_back(headerOf(diskCount_, offset, header));
        offset += getLe32(header + d88::HeaderDiskSize);
        diskCount_++;
        if (offset >= d88::MaxImageOffset) return;
    }
    // A last size of 0 leads back to the same header, which is no further
    // disk (zero padding reads so).
    moreDisksFollow_ = offset > headers_[MaxDisks - 1].offset &&
                       bytes_->read(offset, header, HeaderSize) == HeaderSize;
}

int64_t D88Image::fileSize() const { return bytes_ != nullptr ? bytes_->size() : -1; }

bool D88Image::readFailed() const { return bytes_ != nullptr && bytes_->failed(); }

int D88Image::readError() const { return bytes_ != nullptr ? bytes_->error() : 0; }

Disk D88Image::disk(int index) {
    Disk disk;
    if (bytes_ == nullptr || index < 0 || index >= diskCount_) return disk;
    std::weak_ptr<DiskData>& kept = disks_[index];
    disk.data_ = kept.lock();
    if (disk.data_ == nullptr) {
        disk.data_ = std::make_shared<DiskData>(bytes_, headers_[size_t(index)]);
        kept = disk.data_;
    }
    return disk;
}

bool D88Image::selectDisk(int index) {
    if (bytes_ == nullptr) return false;
    selected_ = Disk();
    if (index < 0 || index >= diskCount_) return false;
    if (!lastSelected_.present() || lastSelected_.index() != index) {
        lastSelected_ = Disk();  // what the disk selected before read goes first
        lastSelected_ = disk(index);
    }
    selected_ = lastSelected_;
    return true;
}

int D88Image::readSector(int track, int c, int h, int r, int n, void* dest, int max) {
    SectorRecord found;
    if (!selected_.findSector(track, SectorId{c, h, r, n}, &found)) return 0;
    return selected_.readData(found, dest, max);
}

int D88Image::readSectors(int track, int c, int h, int r, int n, void* dest, int length) {
    return readSectors(track, c, h, r, n, dest, length, nullptr);
}

int D88Image::readSectors(int track, int c, int h, int r, int n, void* dest, int length,
                          SectorTrace* trace) {
    return selected_.readRun(track, SectorId{c, h, r, n}, range_, dest, length, trace);
}

int D88Image::readSectorIds(int track, void* dest, int max) {
    unsigned char* out = static_cast<unsigned char*>(dest);
    // Room for whole IDs only; none at all for a max below 4, negative ones
    // included.
    int room = max >= 4 ? max / 4 : 0;
    if (room == 0) return 0;
    int stored = 0;
    selected_.visitRecords(track, [&](const SectorRecord& record) {
        const SectorId& id = record.id;
        const unsigned char bytes[4] = {(unsigned char)id.c, (unsigned char)id.h,
                                        (unsigned char)id.r, (unsigned char)id.n};
        std::memcpy(out + 4 * stored, bytes, 4);
        return ++stored < room;
    });
    return 4 * stored;
}

int D88Image::readSectorRecords(int track, SectorRecord* dest, int max) {
    return selected_.records(track, dest, max);
}

// The data of any record, whichever disk is selected: through the selected
// disk's bytes, or the image's own reads when none is.
int D88Image::readRecordData(const SectorRecord& record, void* dest, int max) {
    if (bytes_ == nullptr || max <= 0) return 0;
    if (selected_.present()) return selected_.readData(record, dest, max);
    int wanted = record.dataLength < max ? record.dataLength : max;
    return wanted > 0 ? bytes_->read(record.dataOffset, dest, wanted) : 0;
}

}  // namespace d88
