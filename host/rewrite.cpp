// SPDX-License-Identifier: MIT
// rewrite.cpp - holding, locking and rewriting an image through a
// temporary file, for POSIX hosts and for Windows.

#include "host/rewrite.h"

#include "host/system.h"

#include <cerrno>
#include <csignal>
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
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace d88 {

namespace {

constexpr size_t CopyBufferSize = 65536;

// ---- The temporary file's name, for the signal handler ------------------------

// Set before the name exists and cleared after it is gone, so that the
// handler may try to remove a name that is not there, never miss one that
// is. A path is written only while `pendingSet` is 0.
char pendingPath[4096];
volatile std::sig_atomic_t pendingSet = 0;

void rememberTemporary(const std::string& path) {
    pendingSet = 0;
    if (path.size() >= sizeof pendingPath) return;
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    pendingSet = 1;
}

void forgetTemporary() { pendingSet = 0; }

extern "C" void removePendingAndDie(int signal) {
#ifdef _WIN32
    if (pendingSet) _wunlink(widePath(pendingPath).c_str());
#else
    if (pendingSet) ::unlink(pendingPath);
#endif
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// ---- Paths ---------------------------------------------------------------------

#ifdef _WIN32
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
}
#else
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}
#endif

HoldResult fail(RewriteError* failure, const char* step, RewriteFailure kind = RewriteFailure::Step) {
    failure->kind = kind;
    failure->step = step;
    failure->error = errno;
    failure->code = systemErrorCode();
    return HoldResult::Failed;
}

// Copies the `size` bytes of `from` to `to`, applying the patches that fall
// in each piece. A read error of the image is told apart from a write error
// of the copy.
bool copyPatched(int from, int to, long long size, const Patch* patches, int count,
                 RewriteError* failure) {
    static unsigned char buffer[CopyBufferSize];
    long long position = 0;
    int next = 0;
    while (position < size) {
        size_t wanted = size - position < (long long)CopyBufferSize ? size_t(size - position)
                                                                   : CopyBufferSize;
        long got = hostCalls.readAt(from, buffer, wanted, position);
        if (got <= 0) {
            if (got == 0) errno = EIO;  // the image shrank while it was copied
            fail(failure, "read the image", RewriteFailure::ReadError);
            return false;
        }
        long long end = position + got;
        for (int i = next; i < count && patches[i].offset < end; i++) {
            const Patch& patch = patches[i];
            long long first = patch.offset > position ? patch.offset : position;
            long long last = patch.offset + patch.length < end ? patch.offset + patch.length : end;
            if (first < last)
                std::memcpy(buffer + (first - position), patch.bytes + (first - patch.offset),
                            size_t(last - first));
            if (patch.offset + patch.length <= end) next = i + 1;
        }
        if (!writeAll(to, buffer, size_t(got))) {
            fail(failure, "write the new image");
            return false;
        }
        position = end;
    }
    return true;
}

// The temporary file of a rewrite: its descriptor, and its name once it has
// one.
struct Temporary {
    int fd = -1;
    std::string name;

    // Removes it, whatever state it is in.
    void discard() {
        if (fd >= 0) closeFile(fd);
        fd = -1;
        if (!name.empty()) removeFile(name.c_str());
        forgetTemporary();
        name.clear();
    }
};

// A name for the temporary file beside the image, new to this process.
std::string temporaryName(const std::string& folder) {
    static unsigned attempt;
    char name[64];
    std::snprintf(name, sizeof name, ".d88put-%lu-%u.tmp", processId(), attempt++);
    return folder + name;
}

// Where Windows moves the old image aside while the new one takes its name
// (replaceFile): the temporary file's name with ".old" for ".tmp".
std::string asideName(const std::string& temporary) {
    return temporary.substr(0, temporary.size() - 4) + ".old";
}

// Creates a named temporary file in `folder`.
bool createNamedTemporary(const std::string& folder, Temporary* temporary) {
    for (int tries = 0; tries < 100; tries++) {
        std::string name = temporaryName(folder);
        rememberTemporary(name);
        temporary->fd = createExclusive(name.c_str(), 0600);
        if (temporary->fd >= 0) {
            temporary->name = name;
            return true;
        }
        forgetTemporary();
        if (errno != EEXIST) return false;
    }
    return false;
}

#if defined(__linux__) && defined(O_TMPFILE)

// A file without a name in `folder`; false where the file system cannot
// make one.
bool createUnnamedTemporary(const std::string& folder, Temporary* temporary) {
    temporary->fd = hostCalls.open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    return temporary->fd >= 0;
}

// Gives the unnamed file a name, so that it can be renamed over the image.
bool nameTemporary(const std::string& folder, Temporary* temporary) {
    if (!temporary->name.empty()) return true;  // made with a name
    for (int tries = 0; tries < 100; tries++) {
        std::string name = temporaryName(folder);
        rememberTemporary(name);
        if (hostCalls.link(temporary->fd, name.c_str()) == 0) {
            temporary->name = name;
            return true;
        }
        forgetTemporary();
        if (errno != EEXIST) return false;
    }
    return false;
}

#else

bool createUnnamedTemporary(const std::string&, Temporary*) { return false; }
bool nameTemporary(const std::string&, Temporary* temporary) { return !temporary->name.empty(); }

#endif

}  // namespace

void removeTemporaryOnInterrupt() {
#ifdef _WIN32
    std::signal(SIGINT, removePendingAndDie);
    std::signal(SIGTERM, removePendingAndDie);
    std::signal(SIGBREAK, removePendingAndDie);
#else
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = removePendingAndDie;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        // A signal the caller's shell ignores (nohup, a background job) stays
        // ignored.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
#endif
}

// ---- Holding the image ---------------------------------------------------------

#ifdef _WIN32

namespace {

bool identify(HANDLE handle, unsigned long long* device, unsigned long long* index) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return false;
    *device = information.dwVolumeSerialNumber;
    *index = (unsigned long long)information.nFileIndexHigh << 32 | information.nFileIndexLow;
    return true;
}

}  // namespace

HoldResult HeldImage::hold(const char* path, bool forWriting, RewriteError* failure) {
    release();
    real_ = path;
    // Shared for reading, writing and deleting, so that the lock alone
    // keeps other writers out, and the image can be renamed while a second
    // writer holds it waiting (see replaceFile).
    HANDLE handle = CreateFileW(widePath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOfLastError();
        return fail(failure, "open");
    }
    fd_ = _open_osfhandle((intptr_t)handle, _O_RDONLY | _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(handle);
        return fail(failure, "open");
    }
    handle_ = handle;
    struct _stat64 status;
    if (_fstat64(fd_, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG ||
        GetFileType(handle) != FILE_TYPE_DISK) {
        errno = 0;
        return fail(failure, "", RewriteFailure::NotRegular);
    }
    size_ = status.st_size;
    mode_ = status.st_mode;
    identify(handle, &device_, &inode_);
    if (!forWriting) return HoldResult::Done;
    if (!(status.st_mode & _S_IWRITE) || _waccess(widePath(path).c_str(), 2) != 0) {
        errno = 0;
        return fail(failure, "", RewriteFailure::ReadOnly);
    }
    for (int waited = 0;; waited += 50) {
        if (hostCalls.lock(fd_) == 0) break;
        if (waited >= LockWaitMilliseconds) {
            errno = 0;
            return fail(failure, "", RewriteFailure::Busy);
        }
        sleepMilliseconds(50);
    }
    return pathLeadsHere() ? HoldResult::Done : HoldResult::Moved;
}

bool HeldImage::pathLeadsHere() {
    HANDLE now = CreateFileW(widePath(real_.c_str()).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (now == INVALID_HANDLE_VALUE) return false;
    unsigned long long device = 0, index = 0;
    bool same = identify(now, &device, &index) && device == device_ && index == inode_;
    CloseHandle(now);
    return same;
}

FILE* HeldImage::openReadStream() {
    if (fd_ < 0) return nullptr;
    int copy = _dup(fd_);
    if (copy < 0) return nullptr;
    FILE* stream = _fdopen(copy, "rb");
    if (stream == nullptr) hostCalls.close(copy);
    return stream;
}

void HeldImage::release() {
    if (fd_ >= 0) hostCalls.close(fd_);  // closes the handle, and with it the lock
    fd_ = -1;
    handle_ = nullptr;
}

namespace {

bool keepMode(int, const std::string& path, int mode, unsigned, unsigned) {
    return _wchmod(widePath(path.c_str()).c_str(), mode & (_S_IREAD | _S_IWRITE)) == 0;
}

// Windows replaces no file that is open, and the image is: held by this run,
// with its lock, and perhaps by a second writer waiting for that lock. But
// every writer opens it shared for deleting, so it can be renamed while
// open: the image is moved aside to `aside`, the new one takes its name,
// and the old one is removed (it goes once the last holder closes it). A
// waiting writer then gets the lock on the old file, finds that the path
// leads elsewhere, and starts again from the new image. For the moment
// between the two renames neither name holds the image; should the second
// rename fail, the old image is moved back.
bool replaceFile(const std::string& from, const std::string& to, const std::string& aside) {
    if (hostCalls.rename(to.c_str(), aside.c_str()) != 0) return false;
    if (hostCalls.rename(from.c_str(), to.c_str()) != 0) {
        int error = errno;
        hostCalls.rename(aside.c_str(), to.c_str());
        errno = error;
        return false;
    }
    removeFile(aside.c_str());
    return true;
}

void flushFolder(const std::string&) {}

}  // namespace

#else

namespace {

// The file a symbolic link leads to is the image; the link stays a link.
bool resolvePath(const char* path, std::string* real) {
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) return false;
    *real = resolved;
    std::free(resolved);
    return true;
}

// The owner and group stay those of the image, which only root can give; the
// mode is set after them, since changing the owner clears set-id bits.
bool keepMode(int fd, const std::string&, int mode, unsigned owner, unsigned group) {
    if (::geteuid() == 0 && hostCalls.chown(fd, owner, group) != 0) return false;
    return hostCalls.chmod(fd, mode) == 0;
}

bool replaceFile(const std::string& from, const std::string& to, const std::string&) {
    return hostCalls.rename(from.c_str(), to.c_str()) == 0;
}

// Makes the rename itself last. Nothing is left to undo if this fails: the
// new image is in place either way.
void flushFolder(const std::string& folder) {
    int fd = hostCalls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    hostCalls.flush(fd);
    hostCalls.close(fd);
}

bool takeLock(int fd, RewriteError* failure) {
    for (int waited = 0;; waited += 50) {
        if (hostCalls.lock(fd) == 0) return true;
        if (errno != EWOULDBLOCK) {
            fail(failure, "lock the image");
            return false;
        }
        if (waited >= HeldImage::LockWaitMilliseconds) {
            errno = 0;
            fail(failure, "", RewriteFailure::Busy);
            return false;
        }
        sleepMilliseconds(50);
    }
}

}  // namespace

HoldResult HeldImage::hold(const char* path, bool forWriting, RewriteError* failure) {
    release();
    if (!resolvePath(path, &real_)) return fail(failure, "open");
    // Non-blocking, so that a FIFO is refused at once instead of waiting for
    // a writer.
    fd_ = hostCalls.open(real_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
    if (fd_ < 0) return fail(failure, "open");
    struct stat status;
    if (::fstat(fd_, &status) != 0) return fail(failure, "open");
    if (!S_ISREG(status.st_mode)) {
        errno = 0;
        return fail(failure, "", RewriteFailure::NotRegular);
    }
    size_ = (long long)status.st_size;
    mode_ = int(status.st_mode & 07777);
    device_ = (unsigned long long)status.st_dev;
    inode_ = (unsigned long long)status.st_ino;
    owner_ = unsigned(status.st_uid);
    group_ = unsigned(status.st_gid);
    if (!forWriting) return HoldResult::Done;
    // Root may write anything, so the mode is asked as well: an image
    // without write bits was made read-only on purpose.
    if ((status.st_mode & 0222) == 0 || ::access(real_.c_str(), W_OK) != 0) {
        errno = 0;
        return fail(failure, "", RewriteFailure::ReadOnly);
    }
    if (!takeLock(fd_, failure)) return HoldResult::Failed;
    // Another writer may have replaced the image while this one waited.
    return pathLeadsHere() ? HoldResult::Done : HoldResult::Moved;
}

bool HeldImage::pathLeadsHere() {
    struct stat status;
    if (::stat(real_.c_str(), &status) != 0) return false;
    return (unsigned long long)status.st_dev == device_ &&
           (unsigned long long)status.st_ino == inode_;
}

FILE* HeldImage::openReadStream() {
    if (fd_ < 0) return nullptr;
    int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    FILE* stream = ::fdopen(copy, "rb");
    if (stream == nullptr) hostCalls.close(copy);
    return stream;
}

void HeldImage::release() {
    if (fd_ >= 0) hostCalls.close(fd_);  // the lock goes with the last descriptor
    fd_ = -1;
}

#endif

HoldResult HeldImage::rewrite(const Patch* patches, int count, RewriteError* failure) {
    errno = 0;
    for (int i = 0; i < count; i++)
        if (patches[i].offset < 0 || patches[i].offset + patches[i].length > size_)
            return fail(failure, "patch the image: it changed while it was read");

    // Beside the image, so that the rename stays within one file system.
    std::string folder = folderOf(real_);
    Temporary temporary;
    if (!createUnnamedTemporary(folder, &temporary) && !createNamedTemporary(folder, &temporary))
        return fail(failure, "create the temporary file");

    const char* step = nullptr;
    if (!copyPatched(fd_, temporary.fd, size_, patches, count, failure)) {
        int error = errno;
        temporary.discard();
        errno = error;
        return HoldResult::Failed;
    }
    if (hostCalls.flush(temporary.fd) != 0)
        step = "flush the new image";
    else if (!keepMode(temporary.fd, temporary.name, mode_, owner_, group_))
        step = "keep the permissions";
    if (step == nullptr && !pathLeadsHere()) {
        temporary.discard();
        return HoldResult::Moved;
    }
    if (step == nullptr && !nameTemporary(folder, &temporary)) step = "name the new image";
    // Windows renames only a closed file.
    if (step == nullptr) {
        bool closed = closeFile(temporary.fd);
        temporary.fd = -1;
        if (!closed) step = "close the new image";
    }
    if (step == nullptr && !replaceFile(temporary.name, real_, asideName(temporary.name)))
        step = "replace the image";
    if (step != nullptr) {
        int error = errno;
        temporary.discard();
        errno = error;
        return fail(failure, step);
    }
    forgetTemporary();
    flushFolder(folder);
    return HoldResult::Done;
}

bool createNewFile(const char* path, const unsigned char* data, size_t size,
                   RewriteError* failure) {
    int fd = createExclusive(path, 0666);
    if (fd < 0) {
        fail(failure, "create");
        return false;
    }
    const char* step = nullptr;
    if (!writeAll(fd, data, size)) step = "write";
    if (step == nullptr && hostCalls.flush(fd) != 0) step = "flush";
    int error = errno;
    if (!closeFile(fd) && step == nullptr) {
        step = "close";
        error = errno;
    }
    if (step == nullptr) return true;
    removeFile(path);
    errno = error;
    fail(failure, step);
    return false;
}

}  // namespace d88
