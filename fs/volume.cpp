// SPDX-License-Identifier: MIT
// volume.cpp - a disk's facts, read once and kept.

#include "fs/volume.h"

#include <cstdio>
#include <cstring>

namespace d88 {

bool Volume::open(D88Image& image, int index) {
    image_ = &image;
    header_ = DiskHeaderFacts();
    surveyed_ = recognized_ = mapped_ = false;
    std::memset(directory_, 0, sizeof directory_);
    directoryBytes_ = 0;
    directoryTrace_.count = 0;
    if (!image.selectDisk(index)) return false;

    header_.index = index;
    std::memcpy(header_.name, image.diskName(), sizeof header_.name);
    header_.mediaType = image.mediaType();
    header_.writeProtect = image.writeProtect();
    header_.size = image.diskSize();
    header_.offset = image.diskOffset();
    for (int t = 0; t < d88::TrackCount; t++) header_.trackOffsets[t] = image.trackOffset(t);
    header_.trackTableEntries = image.trackTableEntries();
    directoryBytes_ = readDirectory(image, index, directory_, &directoryTrace_);
    return true;
}

D88Image& Volume::reader() {
    // Selecting is cheap (the header is in the reader's buffer), and doing it
    // every time keeps a volume right whatever was selected in between.
    if (image_->diskOffset() != header_.offset || image_->diskSize() != header_.size)
        image_->selectDisk(header_.index);
    image_->setSectorRange(FirstSectorNumber, LastSectorNumber);
    return *image_;
}

const DiskSurvey& Volume::survey() {
    if (!surveyed_) {
        survey_.survey(reader());
        surveyed_ = true;
    }
    return survey_;
}

const Recognition& Volume::recognition() {
    if (!recognized_) {
        const Geometry& geometry = survey().geometry();
        recognizeDisk(reader(), geometry, directory_, directoryBytes_, &recognition_);
        formatHint_ = FormatHint();
        DiskKind kind = recognition_.kind;
        if (kind != DiskKind::ThisFileSystem && kind != DiskKind::NoTracks &&
            findFormatHint(reader(), header_.index, &formatHint_))
            nameFormat();
        recognized_ = true;
    }
    return recognition_;
}

// Puts the format's name and what was seen before the evidence.
void Volume::nameFormat() {
    char evidence[sizeof recognition_.evidence];
    int used = std::snprintf(evidence, sizeof evidence, "%s: %s; ", formatHint_.name,
                             formatHint_.evidence);
    if (used < 0 || size_t(used) >= sizeof evidence) return;
    // What does not fit is cut: the format's own evidence comes first.
    size_t room = sizeof evidence - size_t(used) - 1;
    size_t length = std::strlen(recognition_.evidence);
    if (length > room) length = room;
    std::memcpy(evidence + used, recognition_.evidence, length);
    evidence[size_t(used) + length] = '\0';
    std::memcpy(recognition_.evidence, evidence, sizeof evidence);
}

const SectorMap& Volume::map() {
    if (!mapped_) {
        map_.build(reader(), directory_, directoryRead());
        mapped_ = true;
    }
    return map_;
}

int Volume::readFile(const DirEntry& entry, unsigned char* dest, int room, SectorTrace* trace) {
    return readFileRun(reader(), entry, dest, room, trace);
}

int Volume::readRun(int track, int c, int h, int r, int n, unsigned char* dest, int wanted,
                    SectorTrace* trace) {
    return d88::readRun(reader(), track, c, h, r, n, dest, wanted, trace);
}

int Volume::readSectorRecords(int track, SectorRecord* dest, int max) {
    return reader().readSectorRecords(track, dest, max);
}

int Volume::readRecordData(const SectorRecord& record, void* dest, int max) {
    return reader().readRecordData(record, dest, max);
}

}  // namespace d88
