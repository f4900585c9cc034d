// SPDX-License-Identifier: MIT
// disk_extent.h - where one disk's own bytes lie in its image: what a disk
// written as an image of its own holds, byte for byte, header and all.

#ifndef D88_IMAGE_DISK_EXTENT_H
#define D88_IMAGE_DISK_EXTENT_H

#include <cstdint>

#include "image/disk.h"

namespace d88 {

struct DiskExtent {
    int64_t start = 0;
    int64_t end = 0;    // the bytes there are: at most the size field's, fewer where the file ends
    bool cut = false;   // the file ends before the size field says the disk does
};

// The extent of the disk of `header` in an image of `fileSize` bytes: from
// its header on, as many bytes as its size field says. False when the size
// field is less than a header, so that where the disk ends cannot be told.
inline bool diskExtent(const DiskHeader& header, int64_t fileSize, DiskExtent* extent) {
    if (header.size < uint32_t(HeaderSize) || header.offset < 0) return false;
    extent->start = header.offset;
    extent->end = int64_t(header.offset) + header.size;
    extent->cut = extent->end > fileSize;
    if (extent->cut) extent->end = fileSize;
    return true;
}

}  // namespace d88

#endif
