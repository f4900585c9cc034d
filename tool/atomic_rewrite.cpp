// atomic_rewrite.cpp - rewriting an image through a temporary file, for
// POSIX hosts and for Windows.

#include "tool/atomic_rewrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr size_t CopyBufferSize = 65536;
// One buffer at namespace scope, used by every call of copyPatched, so those calls must not
// overlap.
unsigned char copyBuffer[CopyBufferSize];

// ---- The few host calls, one set per host ----------------------------------

#ifdef _WIN32

using FileSize = long long;
unsigned long processId() { return (unsigned long)GetCurrentProcessId(); }
int openForReading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
// On Windows the file is always created readable and writable, and keepMode sets the bits later.
int createExclusive(const char* path, int mode) {
    (void)mode;
    return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}
// Here `mode` holds the whole st_mode, and keepMode keeps only its read and write bits.
bool describe(int fd, FileSize* size, int* mode, bool* regular) {
    struct _stat64 status;
    if (_fstat64(fd, &status) != 0) return false;
    *size = status.st_size;
    *mode = status.st_mode;
    *regular = (status.st_mode & _S_IFMT) == _S_IFREG;
    return true;
}
long readSome(int fd, void* buffer, size_t size) { return _read(fd, buffer, unsigned(size)); }
long writeSome(int fd, const void* data, size_t size) { return _write(fd, data, unsigned(size)); }
bool flushToDisk(int fd) { return _commit(fd) == 0; }
bool closeFile(int fd) { return _close(fd) == 0; }
void removeFile(const char* path) { _unlink(path); }
bool keepMode(const char* path, int mode) { return _chmod(path, mode & (_S_IREAD | _S_IWRITE)) == 0; }
bool replaceFile(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    // MoveFileExA's failure is always reported as EACCES.
    errno = EACCES;
    return false;
}
// Windows has no symbolic links worth following here: the path is the file.
bool resolvePath(const char* path, std::string* real) {
    *real = path;
    return true;
}
std::string folderOf(const std::string& path) {
    // Splits at '/', '\\' or a drive ':' and keeps the separator, so "C:disk.d88" gives "C:".
    size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

#else

using FileSize = long long;
unsigned long processId() { return (unsigned long)getpid(); }
int openForReading(const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC); }
int createExclusive(const char* path, int mode) {
    // O_EXCL refuses any existing name, and O_NOFOLLOW refuses a link there too.
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}
bool describe(int fd, FileSize* size, int* mode, bool* regular) {
    struct stat status;
    if (::fstat(fd, &status) != 0) return false;
    *size = (FileSize)status.st_size;
    *mode = int(status.st_mode & 07777);
    *regular = S_ISREG(status.st_mode);
    return true;
}
long readSome(int fd, void* buffer, size_t size) {
    // Retries calls cut short by a signal. It returns the count, 0 at the end, or -1 with errno
    // set.
    for (;;) {
        ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) return long(got);
    }
}
long writeSome(int fd, const void* data, size_t size) {
    for (;;) {
        ssize_t done = ::write(fd, data, size);
        if (done >= 0 || errno != EINTR) return long(done);
    }
}
bool flushToDisk(int fd) { return ::fsync(fd) == 0; }
bool closeFile(int fd) { return ::close(fd) == 0; }
void removeFile(const char* path) { ::unlink(path); }
bool keepMode(const char* path, int mode) { return ::chmod(path, mode_t(mode)) == 0; }
bool replaceFile(const char* from, const char* to) { return ::rename(from, to) == 0; }
// The file a symbolic link leads to is the image; the link stays a link.
bool resolvePath(const char* path, std::string* real) {
    // Resolves every link and relative step. realpath returns a malloc'd string, which is freed
    // once copied.
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) return false;
    *real = resolved;
    std::free(resolved);
    return true;
}
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // realpath gives an absolute path, so the slash is found: "/home/u/disk.d88" gives "/home/u/".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

#endif

bool writeAll(int fd, const unsigned char* data, size_t size) {
    // Advances past what each write took until all is written; a write of 0 or less stops it.
    while (size > 0) {
        long done = writeSome(fd, data, size);
        if (done <= 0) return false;
        data += done;
        size -= size_t(done);
    }
    return true;
}

// Takes errno as it stands, so callers set it first, or clear it when the step says enough.
bool fail(RewriteError* failure, const char* step) {
    failure->step = step;
    failure->error = errno;
    return false;
}

// Copies `from` to `to`, applying the patches that fall in each piece.
bool copyPatched(int from, int to, FileSize size, const Patch* patches, int count) {
    FileSize position = 0;
    int next = 0;
    while (position < size) {
        long got = readSome(from, copyBuffer, CopyBufferSize);
        if (got <= 0) {
            if (got == 0) errno = EIO;  // the image shrank while it was copied
            return false;
        }
        FileSize end = position + got;
        for (int i = next; i < count && patches[i].offset < end; i++) {
            const Patch& patch = patches[i];
            FileSize from64 = patch.offset > position ? patch.offset : position;
            FileSize to64 = patch.offset + patch.length < end ? patch.offset + patch.length : end;
            if (from64 < to64)
                std::memcpy(copyBuffer + (from64 - position), patch.bytes + (from64 - patch.offset),
                            size_t(to64 - from64));
            if (patch.offset + patch.length <= end) next = i + 1;
        }
        if (!writeAll(to, copyBuffer, size_t(got))) return false;
        position = end;
    }
    return true;
}

}  // namespace

bool isRegularFile(const char* path) {
#ifdef _WIN32
    struct _stat64 status;
    if (_stat64(path, &status) != 0) return false;
    // Cleared so that a caller can tell "not a regular file" from "cannot be looked at".
    errno = 0;
    return (status.st_mode & _S_IFMT) == _S_IFREG;
#else
    // stat, not open: opening a FIFO would wait for a writer.
    struct stat status;
    if (::stat(path, &status) != 0) return false;
    errno = 0;
    return S_ISREG(status.st_mode);
#endif
}

bool rewriteWithPatches(const char* path, const Patch* patches, int count, RewriteError* failure) {
    std::string real;
    // Failure comes with realpath's errno, for example when the image does not exist.
    if (!resolvePath(path, &real)) return fail(failure, "open");
    int image = openForReading(real.c_str());
    if (image < 0) return fail(failure, "open");
    FileSize size;
    int mode;
    bool regular;
    if (!describe(image, &size, &mode, &regular) || !regular) {
        closeFile(image);
        errno = 0;
        return fail(failure, "not a regular file");
    }
    // The offsets are checked against the size just read, so a patch beyond it means the file is
    // no longer the one the patches were planned for.
    for (int i = 0; i < count; i++)
        if (patches[i].offset < 0 || patches[i].offset + patches[i].length > size) {
            closeFile(image);
            errno = 0;
            return fail(failure, "the image changed while it was read");
        }

    // Beside the image, so that the rename stays within one file system.
    static unsigned attempt;
    std::string temporary;
    int copy = -1;
    // `attempt` counts across calls, so later rewrites in one process try fresh names. Up to 100
    // names are tried while they exist, and any other error ends the search.
    for (int tries = 0; copy < 0 && tries < 100; tries++) {
        char name[64];
        std::snprintf(name, sizeof name, ".d88put-%lu-%u.tmp", processId(), attempt++);
        temporary = folderOf(real) + name;
        // Created with 0600, so the copy stays private until keepMode.
        copy = createExclusive(temporary.c_str(), 0600);
        if (copy < 0 && errno != EEXIST) break;
    }
    if (copy < 0) {
        closeFile(image);
        return fail(failure, "create the temporary file");
    }

    bool copied = copyPatched(image, copy, size, patches, count);
    // Saved because closeFile(image) may change errno.
    int copyError = errno;
    closeFile(image);
    const char* step = nullptr;
    if (!copied) step = "write the new image";
    if (step == nullptr && !flushToDisk(copy)) step = "flush the new image";
    // Closing is attempted even after an earlier failure, so the descriptor is always released.
    if (!closeFile(copy) && step == nullptr) step = "close the new image";
    if (step == nullptr && !keepMode(temporary.c_str(), mode)) step = "keep the permissions";
    if (step == nullptr && !replaceFile(temporary.c_str(), real.c_str())) step = "replace the image";
    if (step == nullptr) return true;
    int error = copied ? errno : copyError;
    // Removed before errno is restored, so unlink cannot change the error reported.
    removeFile(temporary.c_str());
    errno = error;
    return fail(failure, step);
}

bool createNewFile(const char* path, const unsigned char* data, size_t size,
                   RewriteError* failure) {
    // Exclusive, so an existing `path` fails here with EEXIST and is left untouched.
    int fd = createExclusive(path, 0666);
    if (fd < 0) return fail(failure, "create");
    const char* step = nullptr;
    if (!writeAll(fd, data, size)) step = "write";
    if (step == nullptr && !flushToDisk(fd)) step = "flush";
    // Saved before closing, so a write or flush error is not replaced by the close's errno.
    int error = errno;
    if (!closeFile(fd) && step == nullptr) {
        step = "close";
        error = errno;
    }
    if (step == nullptr) return true;
    removeFile(path);
    errno = error;
    return fail(failure, step);
}
