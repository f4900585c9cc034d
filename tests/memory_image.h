// SPDX-License-Identifier: MIT
// memory_image.h - an image a test's reader reads from memory, with no file
// in between: the bytes a test built, or those of a file a program wrote.

#ifndef D88_TESTS_MEMORY_IMAGE_H
#define D88_TESTS_MEMORY_IMAGE_H

#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "image/byte_source.h"
#include "image/d88_image.h"
#include "tests/d88_builder.h"

namespace d88test {

// Keeps the bytes that a reader opened on it reads; it must outlive that
// reader's use of them.
class MemoryImage {
public:
    // Keeps `bytes` and opens `reader` on them.
    bool open(d88::D88Image& reader, Bytes bytes) {
        bytes_ = std::move(bytes);
        memory_ = d88::MemoryBytes{bytes_.data(), bytes_.size()};
        return reader.open(d88::memorySource(&memory_));
    }

    // The same for the bytes of the file `path`; false when it cannot be read.
    bool openFile(d88::D88Image& reader, const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        if (!file) return false;
        Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        return open(reader, std::move(bytes));
    }

    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    d88::MemoryBytes memory_;
};

}  // namespace d88test

#endif
