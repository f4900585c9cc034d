// SPDX-License-Identifier: MIT
// layout_check.h - whether the parts of an image stand apart: every sector
// record inside its own disk and inside the file, and no two records, and no
// record and a disk header, sharing a byte.
//
// The reader trusts offsets: a disk's size field says where the next disk
// starts, the track table where each track's records start, and each record
// how much data follows it. A dump or a tool that got one of them wrong makes
// two parts of the image claim the same bytes: a track whose records start
// inside another track's sector data, a disk whose last sector runs into the
// next disk's header. Reading such an image gives odd results; writing into
// it changes bytes that belong to something else. So the layout is checked
// before anything is written, and a clash is damage.

#ifndef D88_FS_LAYOUT_CHECK_H
#define D88_FS_LAYOUT_CHECK_H

#include <cstdint>

#include "image/d88_image.h"

namespace d88 {

// One part of the image: a disk's header, or a sector record with its data.
struct LayoutPart {
    int disk = -1;       // 0-based position in the image
    int track = -1;      // track-table index; -1 for the disk's header
    SectorId id{};       // the record's ID (track >= 0)
    int64_t offset = 0;  // where the header or the record's 16 bytes start
    int64_t end = 0;     // just past the header, or past the record's data
};

enum class ClashKind {
    PastFile,  // the record's bytes run past the end of the file
    PastDisk,  // ... past the end of its own disk (its header's size field)
    Shared,    // the part shares bytes with another part
};

struct LayoutClash {
    ClashKind kind = ClashKind::Shared;
    LayoutPart part;   // the record (or header) that reaches where it must not
    LayoutPart other;  // Shared: the part whose bytes it reaches into
    int64_t at = 0;    // the first byte in question: the end of the file or
                       // the disk, or the first shared byte
};

// Checks the layout of every disk of `image`. Returns the number of clashes
// found (0 when the layout is sound) and stores the first, in file order, in
// `first`. Selects each disk in turn: no disk stays selected afterwards.
int checkLayout(D88Image& image, LayoutClash* first);

// Says what a clash is, in words: "disk 0 track 3 sector 01 (record at
// 0x1a6d0) shares bytes with disk 0 track 2 sector 05 (record at 0x1a5c0)
// from 0x1a6d0". Returns the length of the text, as snprintf does.
int describeClash(const LayoutClash& clash, char* text, int size);

}  // namespace d88

#endif
