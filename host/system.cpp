// SPDX-License-Identifier: MIT
// system.cpp - the platform's calls behind the table, one set per host.

#include "host/system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#endif

#include <csignal>

namespace d88 {

namespace {

#ifdef _WIN32

// The C runtime's open shares a file for reading and writing alone; a file
// opened OpenShared is opened by the system's own call, shared for renaming
// and removing as well.
int platformOpen(const char* path, int flags, int mode) {
    // Without OpenShared the C runtime's own open takes every flag, creation included; only the
    // shared open goes through the system's call.
    if (!(flags & OpenShared)) return _wopen(widePath(path).c_str(), flags, mode);
    // The shared open asks CreateFileW only for reading an existing file, so a flag that would
    // write, create, truncate or append is refused with EINVAL rather than quietly dropped.
    if (flags & (_O_WRONLY | _O_RDWR | _O_CREAT | _O_TRUNC | _O_APPEND)) {
        errno = EINVAL;
        return -1;
    }
    // FILE_SHARE_DELETE lets another open rename or remove the file while this handle stays open;
    // that is what lets a held image be renamed aside.
    HANDLE handle = CreateFileW(widePath(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOfLastError();
        return -1;
    }
    // The OpenShared bit is masked off because _open_osfhandle knows only the runtime's flags.
    // Once it succeeds, the descriptor owns the handle and closing the descriptor closes it.
    int fd = _open_osfhandle(intptr_t(handle), flags & ~OpenShared);
    // On failure no descriptor owns the handle yet, so it is closed here, with errno kept across
    // CloseHandle so the caller sees the runtime's reason.
    if (fd < 0) {
        int error = errno;
        CloseHandle(handle);
        errno = error;
    }
    return fd;
}
long platformRead(int fd, void* buffer, size_t size) { return _read(fd, buffer, unsigned(size)); }
// There is no pread here, so the offset is reached by seeking first, which also moves the
// descriptor's position for later plain reads.
long platformReadAt(int fd, void* buffer, size_t size, long long offset) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _read(fd, buffer, unsigned(size));
}
long platformWrite(int fd, const void* data, size_t size) {
    return _write(fd, data, unsigned(size));
}
// _commit sends the runtime's buffered data for the descriptor to the disk, as fsync does on POSIX
// hosts.
int platformFlush(int fd) { return _commit(fd); }
int platformClose(int fd) { return _close(fd); }
int platformRename(const char* from, const char* to) {
    // MOVEFILE_REPLACE_EXISTING lets the name take the place of an existing file as POSIX rename
    // does; MOVEFILE_WRITE_THROUGH returns only once the move has reached the disk.
    if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    errno = errnoOfLastError();
    return -1;
}
// No call swaps two names at once here; ENOSYS tells the caller to go another way.
int platformExchange(const char*, const char*) {
    errno = ENOSYS;
    return -1;
}
int platformUnlink(const char* path) { return _wunlink(widePath(path).c_str()); }
int platformMkdir(const char* path) { return _wmkdir(widePath(path).c_str()); }
// _get_osfhandle gives -1 for a descriptor that is not open, which as a HANDLE equals
// INVALID_HANDLE_VALUE; platformStatus tests for that.
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Windows keeps only a read-only attribute.
int platformChmod(int fd, int mode) {
    // The current attributes are read first so that only the read-only bit changes and every other
    // attribute is kept.
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(handleOf(fd), FileBasicInfo, &basic, sizeof basic)) {
        errno = errnoOfLastError();
        return -1;
    }
    DWORD attributes = basic.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    // A mode without the owner's write bit, such as 0444, sets read-only; a mode with it, such as
    // 0644, clears it.
    if (!(mode & _S_IWRITE)) attributes |= FILE_ATTRIBUTE_READONLY;
    // When the bit already matches, nothing is written to the file at all.
    if (attributes == basic.FileAttributes) return 0;
    // Times of 0 are left as they are; attributes of 0 would be too.
    FILE_BASIC_INFO change = {};
    // Clearing read-only from a file with no other attribute leaves 0, which the call would take
    // as "leave as is", so FILE_ATTRIBUTE_NORMAL stands for "none".
    change.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(handleOf(fd), FileBasicInfo, &change, sizeof change)) return 0;
    errno = errnoOfLastError();
    return -1;
}
// Owners are not set on this host; success lets the rewrite go on.
int platformChown(int, unsigned, unsigned) { return 0; }
// One byte far past the end of any image: other writers are kept out
// without keeping anyone from reading the image.
int platformLock(int fd) {
    OVERLAPPED where = {};
    where.OffsetHigh = 0x40000000;
    // LOCKFILE_FAIL_IMMEDIATELY makes this a single try; the caller does the waiting and tries
    // again until its deadline. OffsetHigh 0x40000000 puts the byte at offset 2^62.
    if (LockFileEx(handleOf(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
        return 0;
    // Every failure is reported as EWOULDBLOCK, as flock with LOCK_NB reports a held lock, so
    // callers treat both hosts alike.
    errno = EWOULDBLOCK;
    return -1;
}
// An open file cannot be given a name here; ENOSYS makes the caller use a temporary file named
// from the start.
int platformLink(int, const char*) {
    errno = ENOSYS;
    return -1;
}
// Nanoseconds since 1970 of a time the system gives in 100 ns since 1601.
long long nanosecondsOf(const FILETIME& time) {
    long long ticks = (long long)time.dwHighDateTime << 32 | time.dwLowDateTime;
    // Each tick is 100 ns, hence the factor of 100. A time exactly that many ticks after 1601
    // gives 0, and an earlier one comes out negative.
    return (ticks - 116444736000000000LL) * 100;
}

// The status of attributes, as the C runtime's stat gives the mode: the
// owner's bits for everyone.
void describe(DWORD attributes, const FILETIME& made, const FILETIME& written, DWORD sizeHigh,
              DWORD sizeLow, FileStatus* status) {
    *status = FileStatus();
    status->folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status->link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    status->regular = !status->folder && !status->link && !(attributes & FILE_ATTRIBUTE_DEVICE);
    status->size = (long long)sizeHigh << 32 | sizeLow;
    // There are no execute bits, and group and others get the same bits as the owner.
    status->mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    status->modified = nanosecondsOf(written);
    // The creation time stands in for the change time, so a check against `changed` compares
    // creation times on this host.
    status->changed = nanosecondsOf(made);
}

// A file on a disk by its handle, links followed; a pipe or a console is
// no regular file.
int describeHandle(HANDLE handle, FileStatus* status) {
    *status = FileStatus();
    // A pipe or console gets the all-zero status, with regular false, and 0 rather than an error,
    // so the caller's regular-file check refuses it.
    if (GetFileType(handle) != FILE_TYPE_DISK) return 0;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) {
        errno = errnoOfLastError();
        return -1;
    }
    describe(information.dwFileAttributes, information.ftCreationTime,
             information.ftLastWriteTime, information.nFileSizeHigh, information.nFileSizeLow,
             status);
    // What the system's handle tells of a link is the file it leads to.
    status->link = false;
    // Regular is worked out again without the link test, since the handle was opened through any
    // link to the file it leads to.
    status->regular = !status->folder && !(information.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
    // The volume serial and file index act as device and inode, so a path can be compared with the
    // held descriptor.
    status->device = information.dwVolumeSerialNumber;
    status->inode =
        (unsigned long long)information.nFileIndexHigh << 32 | information.nFileIndexLow;
    return 0;
}
int platformStatus(int fd, FileStatus* status) {
    HANDLE handle = handleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    return describeHandle(handle, status);
}
// Opened for no access and shared every way, so that asking never gets in
// anyone's way; a folder opens too.
int platformPathStatus(const char* path, FileStatus* status) {
    // Asking for no access means this open cannot conflict with anyone's sharing;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder open.
    HANDLE handle = CreateFileW(widePath(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOfLastError();
        return -1;
    }
    int described = describeHandle(handle, status);
    // errno and the last error are both kept across CloseHandle, so systemReason can still give
    // the system's text for describeHandle's failure.
    int error = errno;
    DWORD code = GetLastError();
    CloseHandle(handle);
    errno = error;
    SetLastError(code);
    return described;
}
// The attributes of the name itself, a link or a junction not followed.
int platformLinkStatus(const char* path, FileStatus* status) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    // GetFileAttributesExW does not follow reparse points, so a link is reported as a link.
    if (!GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data)) {
        errno = errnoOfLastError();
        return -1;
    }
    // This call gives no volume or file index, so device and inode stay 0 from describe's reset.
    describe(data.dwFileAttributes, data.ftCreationTime, data.ftLastWriteTime,
             data.nFileSizeHigh, data.nFileSizeLow, status);
    return 0;
}
// A link on the way to the image is renamed aside with it (host/rewrite.h).
int platformResolvePath(const char* path, std::string* resolved) {
    *resolved = path;
    return 0;
}
// 2 asks _waccess for write permission.
int platformMayWrite(const char* path) { return _waccess(widePath(path).c_str(), 2); }
int platformChangeFolder(int) {
    errno = ENOSYS;
    return -1;
}
int platformPathChangeFolder(const char* path) { return _wchdir(widePath(path).c_str()); }
// The longest path Windows takes.
int platformCurrentFolder(std::string* path) {
    std::wstring wide(32768, L'\0');
    // A folder path longer than the buffer makes _wgetcwd fail, and -1 is returned with the
    // runtime's errno.
    if (_wgetcwd(wide.data(), int(wide.size())) == nullptr) return -1;
    *path = utf8Text(wide.c_str());
    return 0;
}
// Windows keeps no extended attributes the way POSIX hosts do.
long platformListAttributes(int, char*, size_t) {
    errno = ENOSYS;
    return -1;
}
long platformGetAttribute(int, const char*, void*, size_t) {
    errno = ENOSYS;
    return -1;
}
int platformSetAttribute(int, const char*, const void*, size_t) {
    errno = ENOSYS;
    return -1;
}
int platformRemoveAttribute(int, const char*) {
    errno = ENOSYS;
    return -1;
}
int platformIsTerminal(int fd) { return _isatty(fd); }
int platformDescriptorFlags(int fd) {
    // This reports only whether the descriptor is open; there are no descriptor flags to give, so
    // an open one yields 0.
    if (_get_osfhandle(fd) != -1) return 0;
    errno = EBADF;
    return -1;
}
int platformCatchSignal(int signal, void (*handler)(int)) {
    // Unlike the POSIX version, a signal that was being ignored is caught here too.
    return std::signal(signal, handler) == SIG_ERR ? -1 : 0;
}
// Milliseconds since the system started, never going back: the same unit as the POSIX clock, so
// deadlines work alike.
long long platformClock() { return (long long)GetTickCount64(); }
// Returns the file's size, and leaves the position at the end.
long long platformSeekEnd(int fd) { return _lseeki64(fd, 0, SEEK_END); }
// GetTempFileNameW makes the file; opened _O_TEMPORARY, it goes with the
// last descriptor.
int platformScratch(const char*) {
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // A length above MAX_PATH is the size the folder would need, so the folder did not fit.
    // GetTempFileNameW with 0 makes the file itself, which reserves the name.
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"d88", 0, name) == 0) {
        errno = errnoOfLastError();
        return -1;
    }
    // _O_TEMPORARY removes the file when its last descriptor closes, and _O_NOINHERIT keeps child
    // processes from getting the descriptor.
    int fd = _wopen(name, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
    // The made file would otherwise stay behind, so it is deleted, with errno kept.
    if (fd < 0) {
        int error = errno;
        DeleteFileW(name);
        errno = error;
    }
    return fd;
}

#else

// Retries while the call fails with EINTR, meaning a signal came before anything was done; it fits
// int and ssize_t results alike.
template <typename Call>
auto again(Call call) {
    for (;;) {
        auto result = call();
        if (result >= 0 || errno != EINTR) return result;
    }
}

int platformOpen(const char* path, int flags, int mode) {
    return again([&] { return ::open(path, flags, mode_t(mode)); });
}
long platformRead(int fd, void* buffer, size_t size) {
    return long(again([&] { return ::read(fd, buffer, size); }));
}
long platformReadAt(int fd, void* buffer, size_t size, long long offset) {
    return long(again([&] { return ::pread(fd, buffer, size, off_t(offset)); }));
}
long platformWrite(int fd, const void* data, size_t size) {
    return long(again([&] { return ::write(fd, data, size); }));
}
int platformFlush(int fd) { return again([&] { return ::fsync(fd); }); }
// close is called only once: on Linux the descriptor is released even when close reports EINTR, so
// a second call could close a descriptor some other open has since reused.
int platformClose(int fd) { return ::close(fd); }
int platformRename(const char* from, const char* to) { return ::rename(from, to); }
int platformExchange(const char* a, const char* b) {
#ifdef RENAME_EXCHANGE
    // RENAME_EXCHANGE swaps two existing names in one step; it is used only where the headers
    // define it.
    return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return -1;
#endif
}
int platformUnlink(const char* path) { return ::unlink(path); }
// The umask narrows 0777.
int platformMkdir(const char* path) { return ::mkdir(path, 0777); }
// Changing the mode through the descriptor goes through no name that could be swapped for a link.
int platformChmod(int fd, int mode) { return ::fchmod(fd, mode_t(mode)); }
int platformChown(int fd, unsigned owner, unsigned group) {
    return ::fchown(fd, uid_t(owner), gid_t(group));
}
// LOCK_NB fails at once with EWOULDBLOCK while another open holds the lock, and the caller does
// the waiting. The lock belongs to the open file and goes with its last close.
int platformLock(int fd) { return again([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }); }
// Through /proc, which needs no privilege; AT_EMPTY_PATH where /proc is not
// mounted.
int platformLink(int fd, const char* name) {
#ifdef __linux__
    char self[64];
    // /proc/self/fd/N leads to the open file itself, and AT_SYMLINK_FOLLOW links that file, which
    // gives an unnamed file its name. 64 bytes hold the prefix and any int.
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    // The name is taken; the second way would fail the same way.
    if (errno == EEXIST) return -1;
    // AT_EMPTY_PATH links the descriptor's own file, but it usually needs a privilege the /proc
    // way does not.
    return ::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
#else
    (void)fd;
    (void)name;
    errno = ENOSYS;
    return -1;
#endif
}

void describe(const struct stat& from, FileStatus* status) {
    *status = FileStatus();
    status->regular = S_ISREG(from.st_mode);
    status->folder = S_ISDIR(from.st_mode);
    status->link = S_ISLNK(from.st_mode);
    status->device = (unsigned long long)from.st_dev;
    status->inode = (unsigned long long)from.st_ino;
    status->size = (long long)from.st_size;
    // 07777 keeps the permission bits with setuid, setgid and sticky, and drops the type bits
    // already given by the fields above.
    status->mode = int(from.st_mode & 07777);
    status->owner = unsigned(from.st_uid);
    status->group = unsigned(from.st_gid);
    // A time of 5 s and 7 ns gives 5000000007.
    status->modified = (long long)from.st_mtim.tv_sec * 1000000000LL + from.st_mtim.tv_nsec;
    // The status-change time moves on any write or mode change, so comparing it catches writes
    // made without the lock.
    status->changed = (long long)from.st_ctim.tv_sec * 1000000000LL + from.st_ctim.tv_nsec;
}
int platformStatus(int fd, FileStatus* status) {
    struct stat described;
    // fstat describes the open file, even when its path now leads elsewhere.
    if (::fstat(fd, &described) != 0) return -1;
    describe(described, status);
    return 0;
}
int platformPathStatus(const char* path, FileStatus* status) {
    struct stat described;
    if (again([&] { return ::stat(path, &described); }) != 0) return -1;
    describe(described, status);
    return 0;
}
int platformLinkStatus(const char* path, FileStatus* status) {
    struct stat described;
    // lstat describes a link itself, where stat above follows it.
    if (again([&] { return ::lstat(path, &described); }) != 0) return -1;
    describe(described, status);
    return 0;
}
int platformResolvePath(const char* path, std::string* resolved) {
    // With a null buffer, realpath allocates the result, which is freed once copied. Every link
    // and ".." is resolved, so the file at the end of the links is the one named.
    char* real = ::realpath(path, nullptr);
    if (real == nullptr) return -1;
    *resolved = real;
    std::free(real);
    return 0;
}
int platformMayWrite(const char* path) {
    // access checks the real user and group, not the effective ones.
    return again([&] { return ::access(path, W_OK); });
}
int platformChangeFolder(int fd) { return ::fchdir(fd); }
int platformPathChangeFolder(const char* path) { return ::chdir(path); }
int platformCurrentFolder(std::string* path) {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Only ERANGE, a buffer too small, is retried, with the size doubled: 4096, then 8192, and
        // so on.
        if (errno != ERANGE) return -1;
        buffer.resize(buffer.size() * 2);
    }
    *path = buffer.c_str();
    return 0;
}

#ifdef __linux__
long platformListAttributes(int fd, char* names, size_t size) {
    // A size of 0 asks only how many bytes the null-separated names need.
    return long(again([&] { return ::flistxattr(fd, names, size); }));
}
long platformGetAttribute(int fd, const char* name, void* value, size_t size) {
    return long(again([&] { return ::fgetxattr(fd, name, value, size); }));
}
int platformSetAttribute(int fd, const char* name, const void* value, size_t size) {
    // Flags of 0 create the attribute or replace it.
    return again([&] { return ::fsetxattr(fd, name, value, size, 0); });
}
int platformRemoveAttribute(int fd, const char* name) {
    return again([&] { return ::fremovexattr(fd, name); });
}
#else
// Other hosts' calls differ; their files are taken to have none.
long platformListAttributes(int, char*, size_t) {
    errno = ENOTSUP;
    return -1;
}
long platformGetAttribute(int, const char*, void*, size_t) {
    errno = ENOTSUP;
    return -1;
}
int platformSetAttribute(int, const char*, const void*, size_t) {
    errno = ENOTSUP;
    return -1;
}
int platformRemoveAttribute(int, const char*) {
    errno = ENOTSUP;
    return -1;
}
#endif

int platformIsTerminal(int fd) { return ::isatty(fd); }
// F_GETFD gives the FD_CLOEXEC bit, or -1 with EBADF for a descriptor that is not open.
int platformDescriptorFlags(int fd) { return ::fcntl(fd, F_GETFD); }
int platformCatchSignal(int signal, void (*handler)(int)) {
    struct sigaction previous;
    if (::sigaction(signal, nullptr, &previous) != 0) return -1;
    // A signal ignored when the program started, as nohup leaves SIGHUP, stays ignored, and this
    // counts as success.
    if (previous.sa_handler == SIG_IGN) return 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    // With sa_flags 0 there is no SA_RESTART, so a call interrupted by the signal returns EINTR,
    // which `again` retries.
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    return ::sigaction(signal, &action, nullptr);
}
long long platformClock() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 3 s and 250000000 ns give 3250 ms. CLOCK_MONOTONIC never jumps when the wall clock is set.
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}
long long platformSeekEnd(int fd) { return (long long)::lseek(fd, 0, SEEK_END); }
// std::tmpfile ignores TMPDIR, which is where users put scratch space when
// /tmp is small. The file is unlinked as soon as it is made.
int platformScratch(const char* folder) {
    // A null folder means /tmp; mkostemp replaces the XXXXXX in place.
    std::string path = folder != nullptr ? folder : "/tmp";
    path += "/d88image-XXXXXX";
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    // Removing the name at once leaves a file that goes with its last descriptor.
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

#endif

}  // namespace

const HostCalls platformCalls = {
    .open = platformOpen,
    .read = platformRead,
    .readAt = platformReadAt,
    .write = platformWrite,
    .flush = platformFlush,
    .close = platformClose,
    .rename = platformRename,
    .exchange = platformExchange,
    .unlink = platformUnlink,
    .mkdir = platformMkdir,
    .chmod = platformChmod,
    .chown = platformChown,
    .lock = platformLock,
    .link = platformLink,
    .status = platformStatus,
    .pathStatus = platformPathStatus,
    .linkStatus = platformLinkStatus,
    .resolvePath = platformResolvePath,
    .mayWrite = platformMayWrite,
    .changeFolder = platformChangeFolder,
    .pathChangeFolder = platformPathChangeFolder,
    .currentFolder = platformCurrentFolder,
    .listAttributes = platformListAttributes,
    .getAttribute = platformGetAttribute,
    .setAttribute = platformSetAttribute,
    .removeAttribute = platformRemoveAttribute,
    .isTerminal = platformIsTerminal,
    .descriptorFlags = platformDescriptorFlags,
    .catchSignal = platformCatchSignal,
    .clock = platformClock,
    .seekEnd = platformSeekEnd,
    .scratch = platformScratch,
};

// A copy that can be changed, unlike platformCalls; every helper below calls through it.
HostCalls hostCalls = platformCalls;

int createExclusive(const char* path, int mode) {
#ifdef _WIN32
    (void)mode;
    // Here the mode is ignored and the file is always made readable and writable.
    return hostCalls.open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
#else
    // O_EXCL fails with EEXIST when anything stands at the path, a link included, so an existing
    // file is never reused.
    return hostCalls.open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
#endif
}

bool writeAll(int fd, const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        long done = hostCalls.write(fd, p, size);
        // A short write goes on from where it stopped; 10000 bytes written 4096 at a time take
        // three calls.
        if (done <= 0) {
            // A write of 0 bytes would loop forever, so it is taken as a full disk.
            if (done == 0) errno = ENOSPC;
            return false;
        }
        p += done;
        size -= size_t(done);
    }
    return true;
}

bool closeFile(int fd) { return hostCalls.close(fd) == 0; }

void removeFile(const char* path) {
    // errno is kept so that the failure which led to the removal stays visible to the caller.
    int error = errno;
    hostCalls.unlink(path);
    errno = error;
}

#ifdef _WIN32

std::wstring widePath(const char* path) {
    // The first call asks only for the size, the terminating null included, since the length given
    // is -1.
    int size = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), size);
    // Drops the terminating null from the string's length.
    wide.resize(size_t(size - 1));
    return wide;
}

std::string utf8Text(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string narrow(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(size_t(size - 1));
    return narrow;
}

namespace {

// errno for a Windows error code, as the C runtime's own table gives it
// (_dosmaperr), so that errno set here and errno set by the runtime's calls
// agree.
int errnoOfCode(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_NO_MORE_FILES:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
        case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
        case ERROR_ACCESS_DENIED:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_FAIL_I24:
        case ERROR_DRIVE_LOCKED:
        case ERROR_SEEK_ON_DEVICE:
        case ERROR_NOT_LOCKED:
        case ERROR_LOCK_FAILED: return EACCES;
        case ERROR_INVALID_HANDLE:
        case ERROR_INVALID_TARGET_HANDLE:
        case ERROR_DIRECT_ACCESS_HANDLE: return EBADF;
        case ERROR_ARENA_TRASHED:
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_INVALID_BLOCK:
        case ERROR_NOT_ENOUGH_QUOTA: return ENOMEM;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_BROKEN_PIPE: return EPIPE;
        case ERROR_DISK_FULL: return ENOSPC;
        case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
        default: break;
    }
    // The write-protect range, the sharing and lock violations among them.
    if (code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED) return EACCES;
    // Any other code comes out as EINVAL.
    return EINVAL;
}

// The system's text for `code` in the user's language, as UTF-8, without
// the line end and the full stop; empty when it has none.
std::string messageOfCode(DWORD code) {
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
    // through `text`; it is freed with LocalFree.
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return std::string();
    std::string message = utf8Text(text);
    LocalFree(text);
    // "Access is denied.\r\n" becomes "Access is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

}  // namespace

int errnoOfLastError() { return errnoOfCode(GetLastError()); }

#endif

unsigned long systemErrorCode() {
#ifdef _WIN32
    // This must be read right after the failing call, before any other call can change it.
    return GetLastError();
#else
    // POSIX hosts have no second code, so systemReason falls back to strerror.
    return 0;
#endif
}

std::string systemReason(int error, unsigned long code) {
#ifdef _WIN32
    // The system's text is used only when its code maps to the same errno, so an older error left
    // behind does not describe this failure: ENOENT with ERROR_ACCESS_DENIED, which maps to
    // EACCES, gives strerror.
    if (code != 0 && errnoOfCode(DWORD(code)) == error) {
        std::string message = messageOfCode(DWORD(code));
        if (!message.empty()) return message;
    }
#else
    (void)code;
#endif
    return std::strerror(error);
}

std::string systemReason(int error) { return systemReason(error, systemErrorCode()); }

unsigned long processId() {
#ifdef _WIN32
    // Asked once, on the first call, and kept.
    static const unsigned long process = (unsigned long)GetCurrentProcessId();
#else
    static const unsigned long process = (unsigned long)getpid();
#endif
    return process;
}

void sleepMilliseconds(int milliseconds) {
#ifdef _WIN32
    Sleep(DWORD(milliseconds));
#else
    // 2500 ms gives 2 s and 500000000 ns.
    struct timespec pause = {milliseconds / 1000, long(milliseconds % 1000) * 1000000L};
    // On EINTR nanosleep stores the time still left into `pause`, so the loop sleeps only what
    // remains.
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
#endif
}

}  // namespace d88
