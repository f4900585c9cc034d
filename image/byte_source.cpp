// SPDX-License-Identifier: MIT
// byte_source.cpp - a source over bytes in memory.

#include "image/byte_source.h"

#include <cstring>

namespace d88 {

namespace {

// Copies at most what lies between `offset` and the end; for 10 bytes, offset 8 and count 5,
// `left` is 2 and 2 bytes are copied. A negative offset, or one at or past the end, gives 0.
long readMemory(void* context, int64_t offset, void* dest, size_t count) {
    const MemoryBytes* memory = static_cast<const MemoryBytes*>(context);
    if (offset < 0 || uint64_t(offset) >= memory->size) return 0;
    size_t left = memory->size - size_t(offset);
    size_t copied = count < left ? count : left;
    if (copied > 0) std::memcpy(dest, memory->bytes + offset, copied);
    return long(copied);
}

}  // namespace

ByteSource memorySource(const MemoryBytes* memory) {
    ByteSource source;
    // The const is cast away only to fit the context slot; readMemory reads through it and never
    // writes.
    source.context = const_cast<MemoryBytes*>(memory);
    source.readAt = readMemory;
    source.size = int64_t(memory->size);
    return source;
}

}  // namespace d88
