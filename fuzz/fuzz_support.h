// SPDX-License-Identifier: MIT
// fuzz_support.h - small helpers shared by the fuzz targets: a private work
// folder, writing an input out as a file, and decoding call arguments.

#ifndef D88_FUZZ_FUZZ_SUPPORT_H
#define D88_FUZZ_FUZZ_SUPPORT_H

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fs/native/dir_entry.h"

namespace d88fuzz {

// Stops the run at once; libFuzzer saves the input that got here.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "invariant failed: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

inline std::string& workFolder() {
    static std::string path;
    return path;
}

inline int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

inline void removeWorkFolder() {
    if (!workFolder().empty()) nftw(workFolder().c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
}

// A fresh folder under $TMPDIR (or /tmp), made once per process and removed
// when the process ends normally.
inline std::string makeWorkFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/d88fuzz-XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "cannot make the work folder");
    workFolder() = pattern;
    std::atexit(removeWorkFolder);
    return pattern;
}

// Replaces the file at `path` with exactly `size` bytes of `data`.
// True when `operand` is exactly the name of `entry` as d88unpack spells
// it, or that name without the dot before a blank extension: what an
// operand that names the entry itself looks like, worked out apart from the
// matching code under test.
inline bool isEntrysOwnName(const d88::DirEntry& entry, const std::string& operand) {
    char spelled[d88::FileNameSize];
    d88::makeFileName(entry, spelled);
    std::string name = spelled;
    // The short form only where no NUL cut the name short.
    size_t fieldLength = 0;
    while (fieldLength < d88::EntryNameSize && entry.name[fieldLength] != ' ') fieldLength++;
    bool shortForm = entry.extension[0] == ' ' && fieldLength > 0 && name.size() == fieldLength + 1;
    return operand == name || (shortForm && operand == name.substr(0, fieldLength));
}

inline void writeWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "cannot create the image file");
    while (size > 0) {
        ssize_t done = ::write(fd, data, size);
        check(done > 0, "cannot write the image file");
        data += done;
        size -= size_t(done);
    }
    check(::close(fd) == 0, "cannot close the image file");
}

// Takes little-endian integers off the front of the input; past its end
// every value reads as zero.
class ArgReader {
public:
    ArgReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint32_t u8() { return next(); }
    int16_t s16() { return int16_t(uint16_t(next() | next() << 8)); }
    int32_t s32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= next() << (8 * i);
        return int32_t(v);
    }

private:
    uint32_t next() {
        if (size_ == 0) return 0;
        size_--;
        return *data_++;
    }

    const uint8_t* data_;
    size_t size_;
};

}  // namespace d88fuzz

#endif
