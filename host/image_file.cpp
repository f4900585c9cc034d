// SPDX-License-Identifier: MIT
// image_file.cpp - opening an image file for the reader, copying an input
// that cannot seek first.

#include "host/image_file.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/system.h"

#include <fcntl.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace d88 {

namespace {

#ifdef _WIN32
constexpr int ReadFlags = _O_RDONLY | _O_BINARY | _O_NOINHERIT;
#else
constexpr int ReadFlags = O_RDONLY | O_CLOEXEC;
#endif

// Bytes a single call reads at most: every host's read takes that many.
constexpr size_t MaxReadCall = size_t(1) << 30;
constexpr size_t CopyBufferSize = 65536;

// A file that can seek gives fewer bytes than asked only where it ends.
long readDescriptor(void* context, int64_t offset, void* dest, size_t count) {
    int fd = *static_cast<const int*>(context);
    if (offset < 0) return 0;
    unsigned char* out = static_cast<unsigned char*>(dest);
    size_t done = 0;
    while (done < count) {
        size_t wanted = count - done < MaxReadCall ? count - done : MaxReadCall;
        long got = hostCalls.readAt(fd, out + done, wanted, (long long)(offset + int64_t(done)));
        if (got < 0) return -1;
        done += size_t(got);
        if (size_t(got) < wanted) break;
    }
    return long(done);
}

// Copies what can be read from `input`, up to the 2 GiB an image can
// address, into a new unnamed temporary file: `*copy`, `*size` bytes long.
// Says why, with errno set, when the copy cannot be made whole.
OpenFailure copyInput(int input, int* copy, long long* size) {
    int scratch = hostCalls.scratch(scratchFolder());
    if (scratch < 0) return OpenFailure::NoScratchFile;
    std::vector<unsigned char> buffer(CopyBufferSize);
    long long copied = 0;
    OpenFailure failure = OpenFailure::None;
    while (copied < d88::MaxImageOffset) {
        long long left = d88::MaxImageOffset - copied;
        size_t wanted = left < (long long)buffer.size() ? size_t(left) : buffer.size();
        long got = hostCalls.read(input, buffer.data(), wanted);
        if (got < 0) {
            failure = OpenFailure::InputNotRead;
            break;
        }
        if (got == 0) break;
        if (!writeAll(scratch, buffer.data(), size_t(got))) {
            failure = OpenFailure::CopyNotWritten;
            break;
        }
        copied += got;
    }
    if (failure != OpenFailure::None) {
        int error = errno;
        hostCalls.close(scratch);
        errno = error;
        return failure;
    }
    *copy = scratch;
    *size = copied;
    return OpenFailure::None;
}

// Makes `*fd` a file that can seek, `*size` bytes long: a regular file as it
// is, another that can seek (a device) as far as it seeks to, anything else
// by a copy that takes its place. Says why, with errno set, when it cannot.
OpenFailure makeSeekable(int* fd, long long* size) {
    FileStatus status;
    if (hostCalls.status(*fd, &status) == 0 && status.regular) {
        *size = status.size;
        return OpenFailure::None;
    }
    // A folder opens on some hosts but cannot be read: that is not an image.
    unsigned char probe;
    if (hostCalls.readAt(*fd, &probe, 1, 0) < 0 && errno == EISDIR) return OpenFailure::Folder;
    long long end = hostCalls.seekEnd(*fd);
    if (end >= 0) {
        *size = end;
        return OpenFailure::None;
    }
    int copy = -1;
    OpenFailure failure = copyInput(*fd, &copy, size);
    if (failure != OpenFailure::None) return failure;
    hostCalls.close(*fd);
    *fd = copy;
    return OpenFailure::None;
}

bool openImage(void*, const char* name, ByteSource* source, OpenFailure* failure, int* error) {
    int fd = hostCalls.open(name, ReadFlags, 0);
    if (fd < 0) {
        *failure = OpenFailure::CannotOpen;
        *error = errno;
        return false;
    }
    long long size = -1;
    OpenFailure why = makeSeekable(&fd, &size);
    if (why != OpenFailure::None) {
        *failure = why;
        *error = errno;
        hostCalls.close(fd);
        errno = *error;
        return false;
    }
    // The source's context: the descriptor, closed with the source.
    *source = descriptorSource(new int(fd), size);
    return true;
}

void closeImage(void*, const ByteSource& source) {
    int* fd = static_cast<int*>(source.context);
    if (fd == nullptr) return;
    hostCalls.close(*fd);
    delete fd;
}

}  // namespace

const ImageFiles hostImageFiles = {nullptr, openImage, closeImage};

ByteSource descriptorSource(const int* fd, long long size) {
    ByteSource source;
    source.context = const_cast<int*>(fd);
    source.readAt = readDescriptor;
    source.size = size;
    return source;
}

void keepFreedMemory() {
#ifdef __GLIBC__
    // Up to 64 MiB free at the top of the heap is kept: far more than one
    // disk with its index and findings takes.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

#ifdef _WIN32

const char* scratchFolder() { return nullptr; }

#else

const char* scratchFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

#endif

}  // namespace d88
