// SPDX-License-Identifier: MIT
// walk.h - the one walk over an image that every program and the page
// drive: its disks in file order, each read as d88unpack reads it and
// judged on request as d88ls judges it, each disk's entries with
// d88unpack's decision and the bytes it writes, and what follows the last
// disk.
//
// d88unpack stops at the first disk whose directory cannot be read: the
// walk says of each disk whether d88unpack gets there (reached), so that a
// listing can go on past that disk and still tell the truth about it.
// Entries are read and decided always; judging a disk (its recognition,
// the sectors in doubt, each entry's state) is asked for, since d88unpack
// needs none of it.
//
//     ImageWalk walk(image, makeSafeHostName);
//     while (walk.nextDisk()) {
//         const DiskFindings& disk = walk.judge();     // d88ls
//         EntryFindings entry;
//         while (walk.nextEntry(&entry)) write(entry, walk.bytes());
//     }
//     ImageEnd end = walk.end();
//     Tally tally = walk.tally();

#ifndef D88_FS_WALK_H
#define D88_FS_WALK_H

#include "fs/findings.h"
#include "fs/volume.h"
#include "image/d88_image.h"

namespace d88 {

class ImageWalk {
public:
    // Walks `image` (which must stay open), the names files get made safe by
    // `rule`, the host's rule.
    ImageWalk(D88Image& image, NameRule rule);
    ImageWalk(const ImageWalk&) = delete;
    ImageWalk& operator=(const ImageWalk&) = delete;

    // Goes on to the next disk in file order (the first, at the start);
    // false after the last.
    bool nextDisk();

    // Goes to disk `index` alone, outside the order: d88unpack's reach is
    // then that of a walk started there. False when there is no such disk.
    bool openDisk(int index);

    // The disk the walk is at, read as this file system.
    Volume& volume() { return volume_; }
    int index() const { return volume_.index(); }

    // The disk as d88unpack sees it: whether it walks this disk's directory,
    // and whether it stopped before it.
    const DiskFindings& disk() const { return disk_; }

    // Judges the disk as d88ls does (recognition, the directory's sectors in
    // doubt) and counts it in the tally, once; its entries are then judged
    // too. Call before the first nextEntry.
    const DiskFindings& judge();

    // The disk's entries in directory order, up to the end marker, each read
    // and decided as d88unpack does (and judged, after judge()); none on a
    // disk whose directory cannot be read. False after the last.
    bool nextEntry(EntryFindings* found);

    // The bytes d88unpack writes for the entry last given (its length), and
    // the sectors they came from.
    const unsigned char* bytes() const { return entries_.bytes(); }
    const SectorTrace& trace() const { return entries_.trace(); }

    // What follows the last disk, counted in the tally; after the last disk.
    const ImageEnd& end();

    // Every disk judged, every judged entry and the image's end, counted.
    const Tally& tally() const { return tally_; }
    // Counts a file of the disk's foreign format that was not read whole
    // (its faults, and what reading it found): damage of the image.
    void countFormatFile(unsigned faults) {
        if (faults != 0) tally_.formatFilesInDoubt++;
    }

private:
    bool open(int index);

    D88Image& image_;
    NameRule rule_;
    int next_ = 0;             // the disk nextDisk goes to
    bool walking_ = true;      // d88unpack gets as far as the next disk
    int64_t disksEnd_ = 0;     // where the last disk opened ends by its size field
    Volume volume_;
    DiskFindings disk_;
    bool judged_ = false;
    bool entriesStarted_ = false;
    EntryWalk entries_;
    ImageEnd end_;
    Tally tally_;
};

}  // namespace d88

#endif
