// SPDX-License-Identifier: MIT
// system.h - the host's system calls, through one table, and the small
// helpers every host file shares.
//
// Every call of the host layer that changes or reads a file, a folder or a
// lock, changes or reads the current folder, asks whether a stream is a
// terminal, or sets what a signal does goes through `hostCalls`, one entry
// per kind of call, filled with the platform's own calls. A Windows port
// touches only the other half of each entry; a test swaps entries
// (tests/host_faults.h) to make the Nth call of a kind fail and prove that
// nothing is lost when it does.
//
// What must never break:
//   1. No code outside host/ calls the system for files, folders, locks,
//      terminals or signals, and host/ calls it for them only through this
//      table; the image reader opens nothing itself (host/image_file.h hands
//      it its bytes). The exceptions, each for a reason: the standard
//      streams' stdio, their binary mode on Windows and the Windows console
//      relay (host/console.cpp); the signal handler of host/interrupt.cpp,
//      for which a test's entries are no safe calls; and the page's memory
//      file system (web/page_api.cpp), which holds only the page's own copies.
//   2. An entry returns what the platform's call returns and leaves errno as
//      that call set it; an interrupted call (EINTR) is made again.
//   3. A descriptor a helper opens is closed on every path out of it.

#ifndef D88_HOST_SYSTEM_H
#define D88_HOST_SYSTEM_H

#include <cstddef>
#include <string>

namespace d88 {

// What the host tells of a file, in its own terms.
struct FileStatus {
    bool regular = false;
    bool folder = false;
    // A symbolic link itself (linkStatus alone tells of one); on Windows any
    // reparse point, a junction among them.
    bool link = false;
    unsigned long long device = 0, inode = 0;
    long long size = 0;
    int mode = 0;  // the permission and set-id bits (07777); Windows: 0666, read-only 0444
    unsigned owner = 0, group = 0;
    // Nanoseconds since 1970: the last change of the content, and the last
    // change of the content or of anything else about the file (its links,
    // mode, owner, extended attributes). Windows gives the time the file was
    // made for the second, and its volume's serial number and the file's
    // index for the device and the inode (none from linkStatus).
    long long modified = 0, changed = 0;
};

// A flag of `open` for reading an existing file that other programs may go
// on reading, writing, renaming and removing while it is open, as the image
// a run holds must be (host/rewrite.h). POSIX hosts share every file so, and
// the flag is 0 there; Windows shares a file for renaming and removing only
// when asked.
#ifdef _WIN32
constexpr int OpenShared = 0x40000000;
#else
constexpr int OpenShared = 0;
#endif

struct HostCalls {
    // open(2): the platform's flags (O_... on POSIX hosts, _O_... on
    // Windows), with OpenShared.
    int (*open)(const char* path, int flags, int mode);
    long (*read)(int fd, void* buffer, size_t size);
    long (*readAt)(int fd, void* buffer, size_t size, long long offset);
    long (*write)(int fd, const void* data, size_t size);
    int (*flush)(int fd);  // fsync(2): the file's data on the device
    int (*close)(int fd);
    // Gives `from` the name `to`, replacing what stands there.
    int (*rename)(const char* from, const char* to);
    // Swaps two names in one step; -1 with ENOSYS or EINVAL where the host
    // or the file system cannot.
    int (*exchange)(const char* a, const char* b);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path);
    // fchmod(2); on Windows the read-only attribute, set when `mode` lacks
    // _S_IWRITE.
    int (*chmod)(int fd, int mode);
    int (*chown)(int fd, unsigned owner, unsigned group);
    // Takes the exclusive lock on the open file without waiting: -1 with
    // EWOULDBLOCK when another holds it.
    int (*lock)(int fd);
    // Gives a file made without a name (O_TMPFILE) the name `name`.
    int (*link)(int fd, const char* name);
    // fstat(2); stat(2) of a path, links followed; lstat(2), which tells of
    // a link itself. A descriptor that is no file on a disk (a pipe, a
    // terminal) is described as no regular file.
    int (*status)(int fd, FileStatus* status);
    int (*pathStatus)(const char* path, FileStatus* status);
    int (*linkStatus)(const char* path, FileStatus* status);
    // realpath(3): the path with every link, "." and ".." resolved; on
    // Windows the path as given.
    int (*resolvePath)(const char* path, std::string* resolved);
    // access(2) for writing: 0 when the user may write the file.
    int (*mayWrite)(const char* path);
    // The current folder: fchdir(2) to a folder held open (Windows holds
    // none open: ENOSYS there), chdir(2), and getcwd(3).
    int (*changeFolder)(int fd);
    int (*pathChangeFolder)(const char* path);
    int (*currentFolder)(std::string* path);
    // The extended attributes of an open file, the access ACL among them
    // (system.posix_acl_access): flistxattr(2), fgetxattr(2), fsetxattr(2)
    // and fremovexattr(2). -1 with ENOTSUP where the host or the file system
    // keeps none.
    long (*listAttributes)(int fd, char* names, size_t size);
    long (*getAttribute)(int fd, const char* name, void* value, size_t size);
    int (*setAttribute)(int fd, const char* name, const void* value, size_t size);
    int (*removeAttribute)(int fd, const char* name);
    // isatty(3): 1 for a terminal, 0 with errno for anything else.
    int (*isTerminal)(int fd);
    // fcntl(2) F_GETFD: -1 with EBADF when `fd` is no open descriptor.
    int (*descriptorFlags)(int fd);
    // Has `handler` (or SIG_IGN) called for `signal`, unless the process
    // was started ignoring it (nohup, a background job): such a signal
    // stays ignored.
    int (*catchSignal)(int signal, void (*handler)(int));
    // Milliseconds on a clock that only goes forward.
    long long (*clock)();
    // lseek(2) to the end: the size of a file that can seek; -1 for one that
    // cannot (ESPIPE: a pipe, a FIFO, a terminal).
    long long (*seekEnd)(int fd);
    // A new file for reading and writing that no name leads to: made in
    // `folder` and unlinked at once; on Windows (folder null) in the
    // system's temporary folder, removed when closed.
    int (*scratch)(const char* folder);
};

// Paths: on POSIX hosts the bytes the system takes. On Windows every path
// the host layer is given is UTF-8 (the command line is read as UTF-16 and
// held so, see HostArguments in host/files.h), and every call converts it to
// UTF-16 for the system's wide calls, so that a path opens whatever the
// system's code page. A name made from a directory entry (Shift_JIS) is
// turned into such a path first (hostPathOfName).

// The table the host layer calls through, and the platform's own calls.
extern HostCalls hostCalls;
extern const HostCalls platformCalls;

// Creates `path` for writing, failing when anything stands there (a
// symbolic link included). -1 with errno on failure.
int createExclusive(const char* path, int mode);

// Writes all `size` bytes; false with errno (ENOSPC for a write that takes
// nothing) when it cannot.
bool writeAll(int fd, const void* data, size_t size);

// Closes; false when the close reported an error.
bool closeFile(int fd);

// Removes the name, keeping errno as it was: for cleaning up after a
// failure, whose cause is the one to report.
void removeFile(const char* path);

// The process's number, asked once.
unsigned long processId();

void sleepMilliseconds(int milliseconds);

// The system's own code for a call that failed just now: on Windows
// GetLastError(), taken before any other call; elsewhere 0.
unsigned long systemErrorCode();

// Why a call failed, in the system's own words: on Windows the text the
// system has for `code` (FormatMessage, in the user's language, as UTF-8)
// when `code` is the failure that `error` (errno) stands for; otherwise,
// and elsewhere, strerror(error).
std::string systemReason(int error, unsigned long code);

// The same for a call that failed just now.
std::string systemReason(int error);

#ifdef _WIN32
// UTF-8 to UTF-16, and back.
std::wstring widePath(const char* path);
std::string utf8Text(const wchar_t* text);

// errno for the system's last error (GetLastError), for the wide calls that
// do not set errno themselves.
int errnoOfLastError();
#endif

}  // namespace d88

#endif
