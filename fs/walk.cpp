// SPDX-License-Identifier: MIT
// walk.cpp - the walk over an image's disks and their entries.

#include "fs/walk.h"

namespace d88 {

ImageWalk::ImageWalk(D88Image& image, NameRule rule) : image_(image), rule_(rule) {}

bool ImageWalk::nextDisk() {
    if (next_ >= image_.diskCount()) return false;
    // `reached` is taken before this disk can clear `walking_`, so the disk that stops d88unpack
    // still counts as reached and only the disks after it do not.
    bool reached = walking_;
    // `next_` moves on first, and a disk that fails to open gives false, as after the last disk.
    if (!open(next_++)) return false;
    startDisk(volume_, reached, rule_, &disk_);
    // d88unpack stops at a disk whose directory cannot be read.
    if (disk_.stopsHere) walking_ = false;
    return true;
}

bool ImageWalk::openDisk(int index) {
    if (index < 0 || index >= image_.diskCount() || !open(index)) return false;
    // Always reached: a walk started at this disk gets there.
    startDisk(volume_, true, rule_, &disk_);
    return true;
}

bool ImageWalk::open(int index) {
    if (!volume_.open(image_, index)) return false;
    const DiskHeader& header = volume_.header();
    // Summed in 64 bits so offset plus size cannot overflow; end() looks for what lies past this
    // point.
    disksEnd_ = int64_t(header.offset) + int64_t(header.size);
    // Reset for each disk, so judge() and the entry walk start afresh on the new disk.
    judged_ = false;
    entriesStarted_ = false;
    return true;
}

const DiskFindings& ImageWalk::judge() {
    if (!judged_) {
        judgeDisk(&disk_);
        countDisk(disk_, &tally_);
        judged_ = true;
    }
    return disk_;
}

bool ImageWalk::nextEntry(EntryFindings* found) {
    if (disk_.stopsHere) return false;
    if (!entriesStarted_) {
        entries_.start(disk_);
        entriesStarted_ = true;
    }
    if (!entries_.next(found)) return false;
    // Entries are tallied only once the disk was judged, which is why judge() must come before the
    // first nextEntry().
    if (disk_.judged) countEntry(disk_, *found, &tally_);
    return true;
}

const ImageEnd& ImageWalk::end() {
    // Unlike judge(), this is not guarded: each call counts the end in the tally again.
    findImageEnd(image_, disksEnd_, &end_);
    countImageEnd(end_, &tally_);
    tally_.readFailed = image_.readFailed();
    return end_;
}

}  // namespace d88
