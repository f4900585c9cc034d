// SPDX-License-Identifier: MIT
// volume.cpp - a disk's facts, read once and kept.

#include "fs/volume.h"

#include <cstdio>
#include <cstring>

#include "fs/native/file_run.h"
#include "fs/native/native_fs.h"

namespace d88 {

bool Volume::open(const Disk& disk) {
    disk_ = disk;
    surveyed_ = recognized_ = mounted_ = mapped_ = false;
    foreignTried_ = foreignRead_ = mapForeign_ = false;
    mount_ = Mount();
    foreign_ = Mount();
    std::memset(directory_, 0, sizeof directory_);
    directoryBytes_ = 0;
    directoryTrace_.count = 0;
    if (!disk.present()) return false;
    directoryBytes_ = readDirectory(disk_, directory_, &directoryTrace_);
    return true;
}

const DiskSurvey& Volume::survey() {
    if (!surveyed_) {
        survey_.survey(disk_);
        surveyed_ = true;
    }
    return survey_;
}

const Recognition& Volume::recognition() {
    if (!recognized_) {
        const Geometry& geometry = survey().geometry();
        recognizeDisk(disk_, geometry, directory_, directoryBytes_, &recognition_);
        formatHint_ = FormatHint();
        DiskKind kind = recognition_.kind;
        if (kind != DiskKind::ThisFileSystem && kind != DiskKind::NoTracks &&
            findFormatHint(disk_, &formatHint_))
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

const Mount& Volume::mount() {
    if (!mounted_) {
        mountNativeDirectory(directory_, directoryRead(), &mount_);
        mount_.format = &nativeFormat();
        mounted_ = true;
    }
    return mount_;
}

const Mount* Volume::foreignMount() {
    if (!foreignTried_) {
        foreignTried_ = true;
        const FormatHint& hint = formatHint();
        const FileSystemFormat* format = hint.key != nullptr ? findFormat(hint.key) : nullptr;
        if (format != nullptr && format->mount != nullptr) {
            foreign_.format = format;
            format->mount(disk_, &foreign_);
            foreignRead_ = true;
        }
    }
    return foreignRead_ ? &foreign_ : nullptr;
}

const Mount& Volume::mapped() {
    const Mount* foreign = foreignMount();
    return foreign != nullptr && foreign->shape != nullptr ? *foreign : mount();
}

const SectorMap& Volume::map() {
    if (!mapped_) {
        const Mount& shown = mapped();
        mapForeign_ = &shown == &foreign_;
        mapMount(disk_, shown, &map_);
        // A disk of another format no reader laid out: this file system's
        // directory says nothing of what is free there.
        if (!mapForeign_ && recognition().kind == DiskKind::AnotherFormat) map_.leaveUnknown();
        // What d88put may take: sectors the map calls free (on a disk a
        // foreign format laid out, only those its own table calls free),
        // and this file system's directory slots.
        if (directoryRead()) map_.setFreeSpace(nativeFreeSpace(map_, directory_));
        mapped_ = true;
    }
    return map_;
}

int Volume::readFile(const DirEntry& entry, unsigned char* dest, int room, SectorTrace* trace) {
    return readFileRun(disk_, entry, dest, room, trace);
}

int Volume::readRun(int track, int c, int h, int r, int n, unsigned char* dest, int wanted,
                    SectorTrace* trace) {
    return d88::readRun(disk_, track, c, h, r, n, dest, wanted, trace);
}

}  // namespace d88
