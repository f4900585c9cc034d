// SPDX-License-Identifier: MIT
// files.cpp - file and folder calls, for POSIX hosts and for Windows.

#include "host/files.h"

#include "host/image_file.h"
#include "host/interrupt.h"
#include "host/name_text.h"
#include "host/system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#endif

namespace d88 {

bool isPathSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// On Windows the device and inode are the volume's serial number and the
// file's index (host/system.h).
FileIdentity identifyFile(const char* path) {
    FileIdentity identity;
    FileStatus status;
    if (hostCalls.pathStatus(path, &status) != 0) return identity;
    identity.known = true;
    identity.device = status.device;
    identity.inode = status.inode;
    return identity;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

int readHostFile(const char* path, unsigned char* dest, int max) {
#ifdef _WIN32
    int fd = hostCalls.open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, 0);
#else
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    int fd = hostCalls.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
#endif
    FileStatus status;
    bool described = fd >= 0 && hostCalls.status(fd, &status) == 0;
    bool regular = described && status.regular;
    if (fd >= 0 && !regular) {
        int error = described ? 0 : errno;
        closeFile(fd);
        errno = error;
        return -1;
    }
    if (fd < 0) return -1;
    int done = 0;
    while (done < max) {
        long got = hostCalls.read(fd, dest + done, size_t(max - done));
        if (got < 0) {
            int error = errno;
            closeFile(fd);
            errno = error;
            return -1;
        }
        if (got == 0) break;
        done += int(got);
    }
    closeFile(fd);
    return done;
}

bool makeSafeHostName(const char* name, char safe[HostNameSize]) {
#ifdef _WIN32
    return makeSafeWindowsName(name, safe);
#else
    return makeSafePosixName(name, safe);
#endif
}

namespace {

// Temporary names are longer than any host name an entry can give, so they
// never collide with a file being extracted.
void makeTemporaryName(char* buffer, size_t size, unsigned attempt) {
    static unsigned counter;
    std::snprintf(buffer, size, ".d88unpack-%lu-%u-%u.tmp", processId(), counter++, attempt);
}

#ifdef _WIN32

// False when a folder or the file `keep` stands at `name`. Windows would
// refuse to replace either (the image is held open), but with a reason that
// tells the user nothing.
bool mayReplace(const char* name, const FileIdentity& keep) {
    FileStatus status;
    if (hostCalls.linkStatus(name, &status) == 0 && status.folder) return false;
    return !sameFile(identifyFile(name), keep);
}

// Renames the finished file `from` over `to`, or removes it.
bool moveOver(const char* from, const char* to) {
    if (hostCalls.rename(from, to) == 0) return true;
    removeFile(from);
    return false;
}

#else

// False when what stands at `name` (not a link's target) is a folder or the
// file `keep`. What stands there is unlinked, and POSIX lets a privileged
// process unlink a folder on some hosts, so a folder is refused here rather
// than left to unlink; that also spares writing a file that cannot take its
// place.
bool mayReplace(const char* name, const FileIdentity& keep) {
    FileStatus status;
    if (hostCalls.linkStatus(name, &status) != 0) return true;  // gone meanwhile: the rename decides
    if (status.folder) return false;
    return !keep.known || status.device != keep.device || status.inode != keep.inode;
}

// Gives the finished file `from` the name `to`, where a file or a symbolic
// link stands. A rename over an existing file makes ext4 (auto_da_alloc)
// write the new data to the device before it returns, which made unpacking
// over an existing tree several times slower than into a fresh folder; the
// two ways below spare that, and both remove a link itself, never what it
// points to.
bool moveOver(const char* from, const char* to) {
    // Linux swaps the two names in one step, so `to` always names either the
    // old file or the complete new one; the old one then goes under `from`.
    // Measured, this also costs a little less than the unlink and rename
    // below.
    if (hostCalls.exchange(from, to) == 0) {
        if (hostCalls.unlink(from) == 0) return true;
        // A folder put there since mayReplace looked cannot be unlinked:
        // it goes back to its name.
        if (hostCalls.exchange(from, to) == 0) removeFile(from);
        return false;
    }
    // Not every file system can swap names: those, and other hosts, take
    // the way below.
    // Between the unlink and the rename neither name exists, and the whole
    // new content is in `from`: should the rename fail, `from` is kept, so
    // that the new content is not lost along with the old. A signal from
    // here on leaves it too.
    forgetTemporary();
    if (hostCalls.unlink(to) != 0 && errno != ENOENT) {
        removeFile(from);
        return false;
    }
    return hostCalls.rename(from, to) == 0;
}

#endif

// Writes and closes an open file, removing it again when anything fails.
bool finishFile(int fd, const char* name, const void* data, int size) {
    bool written = writeAll(fd, data, size_t(size));
    bool closed = closeFile(fd);
    if (written && closed) return true;
    removeFile(name);
    return false;
}

}  // namespace

bool writeHostFile(const char* entryName, const void* data, int size, const FileIdentity& keep) {
    std::string path = hostPathOfName(entryName);
    const char* name = path.c_str();
    // Nothing stands at the name yet: create it directly. Exclusive creation
    // also refuses a symbolic link planted there.
    int fd = createExclusive(name, 0666);
    if (fd >= 0) return finishFile(fd, name, data, size);
    if (errno != EEXIST) return false;

    // The image itself may stand there, under this name or as a hard link:
    // replacing it would lose it. A symbolic link to it is only a link.
    if (!mayReplace(name, keep)) return false;

    // Something stands there: the new content is written completely into a
    // temporary file beside it and closed before the old file is touched, so
    // a write that fails (no room, the size limit) leaves the old file as it
    // was and removes the temporary one.
    // SIGINT, SIGTERM and SIGHUP remove it meanwhile (host/interrupt.h): it
    // is remembered before its name exists, which holds the process's
    // number and so can be no one else's, and forgotten once it is gone.
    char temporary[64];
    for (unsigned attempt = 0; fd < 0; attempt++) {
        if (attempt == 100) {
            forgetTemporary();
            return false;
        }
        makeTemporaryName(temporary, sizeof temporary, attempt);
        rememberTemporary(temporary);
        fd = createExclusive(temporary, 0666);
        if (fd < 0 && errno != EEXIST) {
            forgetTemporary();
            return false;
        }
    }
    bool written = finishFile(fd, temporary, data, size) && moveOver(temporary, name);
    forgetTemporary();
    return written;
}

#ifdef _WIN32

// Windows has no file-size signal, and its C runtime sets up the standard
// streams' descriptors before main runs. Their text mode would write every
// "\n" as "\r\n"; the listing and the messages are the same bytes on every
// host.
void setUpProcess() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

// Shift_JIS to UTF-16 by code page 932 itself, whatever the system's code
// page: a byte pair the code page leaves empty becomes what the system makes
// of it, as the system's own narrow calls would on a Japanese Windows. A
// character at a time, as makeSafeWindowsName reads the name: a lead byte
// without a trail byte after it is a character of its own, and the byte
// after it (a dot, say) stays what it is.
std::wstring wideOfShiftJis(const char* text, int size) {
    std::wstring wide;
    for (int i = 0; i < size;) {
        int length = isShiftJisLeadByte((unsigned char)text[i]) && i + 1 < size &&
                             isShiftJisTrailByte((unsigned char)text[i + 1])
                         ? 2
                         : 1;
        wchar_t character[2];
        int made = MultiByteToWideChar(932, 0, text + i, length, character, 2);
        // What code page 932 has no character for is ・ (fs/names.h folds
        // names so).
        if (made <= 0) {
            character[0] = 0x30FB;
            made = 1;
        }
        wide.append(character, size_t(made));
        i += length;
    }
    return wide;
}

}  // namespace

HostArguments::HostArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int i = 0; i < count; i++) texts_.push_back(utf8Text(wide[i]));
        LocalFree(wide);
    } else {
        for (int i = 0; i < argc; i++) texts_.push_back(argv[i]);
    }
    for (std::string& text : texts_) values_.push_back(text.data());
    values_.push_back(nullptr);
}

bool entryTextOfArgument(const char* argument, bool rawNames, std::string* bytes) {
    // The command line holds text only: there are no bytes to keep.
    (void)rawNames;
    return shiftJisOfText(argument, bytes);
}

std::string hostPathOfName(const char* name) {
    std::wstring wide = wideOfShiftJis(name, int(std::strlen(name)));
    return utf8Text(wide.c_str());
}

bool isTerminal(FILE* stream) { return hostCalls.isTerminal(_fileno(stream)) != 0; }

FolderVisit::FolderVisit() : entered_(false) {}

FolderVisit::~FolderVisit() { leave(); }

bool FolderVisit::enter(const char* name) {
    if (!leave()) return false;
    if (hostCalls.mkdir(name) != 0 && errno != EEXIST) return false;
    // A junction or symbolic link would lead elsewhere: only a real folder
    // is entered.
    FileStatus status;
    if (hostCalls.linkStatus(name, &status) != 0 || !status.folder || status.link) return false;
    if (hostCalls.pathChangeFolder(name) != 0) return false;
    entered_ = true;
    return true;
}

// Windows keeps the current folder as a path and resolves ".." on that path
// itself, so ".." always leads back to the folder `enter` started from, even
// when the subfolder is a junction. Saving the path instead would fail where
// it holds characters outside the ANSI code page, which the narrow calls turn
// into '?'.
bool FolderVisit::leave() {
    if (!entered_) return true;
    entered_ = false;
    return hostCalls.pathChangeFolder("..") == 0;
}

#else

void setUpProcess() {
    // Descriptors 0 to 2 are the lowest, so each open below lands on the
    // one that was closed.
    static const int modes[] = {O_RDONLY, O_RDONLY, O_WRONLY};
    for (int fd = 0; fd <= 2; fd++) {
        if (hostCalls.descriptorFlags(fd) != -1 || errno != EBADF) continue;
        int reserved = hostCalls.open("/dev/null", modes[fd], 0);
        if (reserved >= 0 && reserved != fd) hostCalls.close(reserved);
    }
    hostCalls.catchSignal(SIGXFSZ, SIG_IGN);

    keepFreedMemory();
}

HostArguments::HostArguments(int argc, char** argv) {
    for (int i = 0; i < argc; i++) values_.push_back(argv[i]);
    values_.push_back(nullptr);
}

bool entryTextOfArgument(const char* argument, bool rawNames, std::string* bytes) {
    *bytes = argument;
    if (rawNames || !localeIsUtf8() || !isUtf8(*bytes)) return true;
    return shiftJisOfText(argument, bytes);
}

std::string hostPathOfName(const char* name) { return name; }

bool isTerminal(FILE* stream) { return hostCalls.isTerminal(::fileno(stream)) != 0; }

FolderVisit::FolderVisit() : entered_(false), start_(-1) {}

FolderVisit::~FolderVisit() {
    leave();
    if (start_ >= 0) hostCalls.close(start_);
}

bool FolderVisit::enter(const char* name) {
    if (!leave()) return false;
    if (hostCalls.mkdir(name) != 0 && errno != EEXIST) return false;
    // Hold on to the starting folder itself, so that leaving returns there
    // whatever ".." names from inside the subfolder.
    if (start_ < 0) {
#ifdef O_PATH
        start_ = hostCalls.open(".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
#else
        start_ = hostCalls.open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
#endif
        if (start_ < 0) return false;
    }
    // Entered through the descriptor that O_NOFOLLOW checked, so a link put
    // at the name after the check changes nothing.
#ifdef O_PATH
    int folder = hostCalls.open(name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
#else
    int folder = hostCalls.open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
#endif
    if (folder < 0) return false;
    bool changed = hostCalls.changeFolder(folder) == 0;
    hostCalls.close(folder);
    if (!changed) return false;
    entered_ = true;
    return true;
}

bool FolderVisit::leave() {
    if (!entered_) return true;
    entered_ = false;
    return hostCalls.changeFolder(start_) == 0;
}

#endif

}  // namespace d88
