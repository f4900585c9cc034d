// SPDX-License-Identifier: MIT
// scratch_file.cpp - the one host call of the reader beyond standard C I/O.

#include "image/scratch_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#endif

namespace d88 {

#ifdef _WIN32

FILE* openScratchFile() { return std::tmpfile(); }

const char* scratchFolder() { return nullptr; }

#else

const char* scratchFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// std::tmpfile ignores TMPDIR, which is where users put scratch space when
// /tmp is small. The file is unlinked as soon as it is made.
FILE* openScratchFile() {
    std::string path = scratchFolder();
    path += "/d88image-XXXXXX";
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    ::unlink(path.c_str());
    FILE* file = ::fdopen(fd, "w+b");
    if (file == nullptr) ::close(fd);
    return file;
}

#endif

}  // namespace d88
