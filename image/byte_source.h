// SPDX-License-Identifier: MIT
// byte_source.h - where an image's bytes come from.
//
// The reader never opens a file itself: whoever has the bytes hands it a
// source. The host layer gives one over a file it opened (host/), the page
// one over the bytes a user chose, tests one over an image they built, all
// through this one plain table of a call and its context.
//
//     MemoryBytes bytes{data, size};
//     D88Image image;
//     image.open(memorySource(&bytes));

#ifndef D88_IMAGE_BYTE_SOURCE_H
#define D88_IMAGE_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>

namespace d88 {

struct ByteSource {
    void* context = nullptr;
    // Copies at most `count` bytes (never more than a long counts) from
    // `offset` on into `dest`. Returns the bytes copied, fewer than asked
    // only where the bytes end (0 at or past the end, or for a negative
    // offset); -1, with errno set, when the host failed to read them.
    long (*readAt)(void* context, int64_t offset, void* dest, size_t count) = nullptr;
    // The number of bytes there are; -1 when nobody can tell.
    int64_t size = -1;
};

// Bytes in memory, which must outlive every source made of them.
struct MemoryBytes {
    const unsigned char* bytes = nullptr;
    size_t size = 0;
};

// A source over `memory` (which must outlive it).
ByteSource memorySource(const MemoryBytes* memory);

}  // namespace d88

#endif
