// SPDX-License-Identifier: MIT
// host_faults.h - makes the host layer's calls fail on purpose: the Nth call
// of a kind fails with a chosen errno, or a write writes only part of what
// it was given and the next one fails. Every call is counted meanwhile, and
// a test may act just before a call of a kind (another program writing to
// the image at that very moment) and move the clock forward.
//
// The host layer calls the system only through the table of host/system.h;
// this swaps the table's entries for ones that count and fail, and puts the
// platform's calls back afterwards.
//
//     HostFaults faults;                      // counting from here
//     faults.fail(HostFaults::Write, 3, ENOSPC);
//     ... run ...
//     faults.calls(HostFaults::Write);        // how many there were
//     faults.before(HostFaults::Flush, [](int n) { ... });  // runs before each flush

#ifndef D88_TESTS_HOST_FAULTS_H
#define D88_TESTS_HOST_FAULTS_H

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>

#include "host/system.h"

namespace d88test {

class HostFaults {
public:
    enum Kind {
        Open, Read, ReadAt, Write, Flush, Close, Rename, Exchange, Unlink, Mkdir, Chmod, Chown,
        Lock, Link, Status, PathStatus, LinkStatus, ResolvePath, MayWrite, ChangeFolder,
        PathChangeFolder, CurrentFolder, ListAttributes, GetAttribute, SetAttribute,
        RemoveAttribute, IsTerminal, DescriptorFlags, CatchSignal, Clock, SeekEnd, Scratch,
        KindCount
    };

    static const char* name(Kind kind) {
        static const char* const names[KindCount] = {
            "open",   "read",   "readAt", "write", "flush", "close", "rename",
            "exchange", "unlink", "mkdir", "chmod", "chown", "lock",  "link",
            "status", "pathStatus", "linkStatus", "resolvePath", "mayWrite", "changeFolder",
            "pathChangeFolder", "currentFolder", "listAttributes", "getAttribute",
            "setAttribute", "removeAttribute", "isTerminal", "descriptorFlags", "catchSignal",
            "clock", "seekEnd", "scratch"};
        return names[kind];
    }

    HostFaults() {
        state() = State();
        d88::hostCalls = d88::HostCalls{
            .open = openCall,
            .read = readCall,
            .readAt = readAtCall,
            .write = writeCall,
            .flush = flushCall,
            .close = closeCall,
            .rename = renameCall,
            .exchange = exchangeCall,
            .unlink = unlinkCall,
            .mkdir = mkdirCall,
            .chmod = chmodCall,
            .chown = chownCall,
            .lock = lockCall,
            .link = linkCall,
            .status = statusCall,
            .pathStatus = pathStatusCall,
            .linkStatus = linkStatusCall,
            .resolvePath = resolvePathCall,
            .mayWrite = mayWriteCall,
            .changeFolder = changeFolderCall,
            .pathChangeFolder = pathChangeFolderCall,
            .currentFolder = currentFolderCall,
            .listAttributes = listAttributesCall,
            .getAttribute = getAttributeCall,
            .setAttribute = setAttributeCall,
            .removeAttribute = removeAttributeCall,
            .isTerminal = isTerminalCall,
            .descriptorFlags = descriptorFlagsCall,
            .catchSignal = catchSignalCall,
            .clock = clockCall,
            .seekEnd = seekEndCall,
            .scratch = scratchCall,
        };
    }
    ~HostFaults() { d88::hostCalls = d88::platformCalls; }
    HostFaults(const HostFaults&) = delete;
    HostFaults& operator=(const HostFaults&) = delete;

    // Call number `nth` (from 1) of `kind`, counted from now, fails with
    // `error`; with `shortWrite`, a write first writes half of what it was
    // given and the write after it fails. Hooks and the clock stay.
    void fail(Kind kind, int nth, int error, bool shortWrite = false) {
        State fresh;
        for (int k = 0; k < KindCount; k++) fresh.hooks[k] = std::move(state().hooks[k]);
        fresh.clockAhead = state().clockAhead;
        state() = std::move(fresh);
        state().kind = kind;
        state().nth = nth;
        state().error = error;
        state().shortWrite = shortWrite;
    }

    int calls(Kind kind) const { return state().calls[kind]; }

    // `hook` runs just before each call of `kind`, given its number (from
    // 1), whether that call is to fail or not.
    void before(Kind kind, std::function<void(int)> hook) { state().hooks[kind] = std::move(hook); }

    // The clock the host layer reads runs `milliseconds` ahead from now on.
    void advanceClock(long long milliseconds) { state().clockAhead += milliseconds; }

    // True once the fault has been made.
    bool struck() const { return state().struck; }

private:
    struct State {
        int calls[KindCount] = {};
        Kind kind = KindCount;
        int nth = 0;
        int error = 0;
        bool shortWrite = false;
        bool struck = false;
        std::function<void(int)> hooks[KindCount];
        long long clockAhead = 0;
    };
    static State& state() {
        static State s;
        return s;
    }

    // Counts the call; true when it is the one to fail, with errno set.
    static bool hit(Kind kind) {
        State& s = state();
        int number = ++s.calls[kind];
        if (s.hooks[kind]) s.hooks[kind](number);
        bool failing = kind == s.kind && (number == s.nth || (s.shortWrite && number == s.nth + 1));
        if (!failing) return false;
        s.struck = true;
        errno = s.error;
        return true;
    }

    static const d88::HostCalls& platform() { return d88::platformCalls; }

    static int openCall(const char* path, int flags, int mode) {
        return hit(Open) ? -1 : platform().open(path, flags, mode);
    }
    static long readCall(int fd, void* buffer, size_t size) {
        return hit(Read) ? -1 : platform().read(fd, buffer, size);
    }
    static long readAtCall(int fd, void* buffer, size_t size, long long offset) {
        return hit(ReadAt) ? -1 : platform().readAt(fd, buffer, size, offset);
    }
    static long writeCall(int fd, const void* data, size_t size) {
        State& s = state();
        if (!hit(Write)) return platform().write(fd, data, size);
        if (s.shortWrite && s.calls[Write] == s.nth && size > 1)
            return platform().write(fd, data, size / 2);
        return -1;
    }
    static int flushCall(int fd) { return hit(Flush) ? -1 : platform().flush(fd); }
    static int closeCall(int fd) {
        // A close that fails still lets the descriptor go, as on Linux.
        if (!hit(Close)) return platform().close(fd);
        int error = errno;
        platform().close(fd);
        errno = error;
        return -1;
    }
    static int renameCall(const char* from, const char* to) {
        return hit(Rename) ? -1 : platform().rename(from, to);
    }
    static int exchangeCall(const char* a, const char* b) {
        return hit(Exchange) ? -1 : platform().exchange(a, b);
    }
    static int unlinkCall(const char* path) { return hit(Unlink) ? -1 : platform().unlink(path); }
    static int mkdirCall(const char* path) { return hit(Mkdir) ? -1 : platform().mkdir(path); }
    static int chmodCall(int fd, int mode) { return hit(Chmod) ? -1 : platform().chmod(fd, mode); }
    static int chownCall(int fd, unsigned owner, unsigned group) {
        return hit(Chown) ? -1 : platform().chown(fd, owner, group);
    }
    static int lockCall(int fd) { return hit(Lock) ? -1 : platform().lock(fd); }
    static int linkCall(int fd, const char* name) {
        return hit(Link) ? -1 : platform().link(fd, name);
    }
    static int statusCall(int fd, d88::FileStatus* status) {
        return hit(Status) ? -1 : platform().status(fd, status);
    }
    static int pathStatusCall(const char* path, d88::FileStatus* status) {
        return hit(PathStatus) ? -1 : platform().pathStatus(path, status);
    }
    static int linkStatusCall(const char* path, d88::FileStatus* status) {
        return hit(LinkStatus) ? -1 : platform().linkStatus(path, status);
    }
    static int resolvePathCall(const char* path, std::string* resolved) {
        return hit(ResolvePath) ? -1 : platform().resolvePath(path, resolved);
    }
    static int mayWriteCall(const char* path) {
        return hit(MayWrite) ? -1 : platform().mayWrite(path);
    }
    static int changeFolderCall(int fd) {
        return hit(ChangeFolder) ? -1 : platform().changeFolder(fd);
    }
    static int pathChangeFolderCall(const char* path) {
        return hit(PathChangeFolder) ? -1 : platform().pathChangeFolder(path);
    }
    static int currentFolderCall(std::string* path) {
        return hit(CurrentFolder) ? -1 : platform().currentFolder(path);
    }
    static long listAttributesCall(int fd, char* names, size_t size) {
        return hit(ListAttributes) ? -1 : platform().listAttributes(fd, names, size);
    }
    static long getAttributeCall(int fd, const char* name, void* value, size_t size) {
        return hit(GetAttribute) ? -1 : platform().getAttribute(fd, name, value, size);
    }
    static int setAttributeCall(int fd, const char* name, const void* value, size_t size) {
        return hit(SetAttribute) ? -1 : platform().setAttribute(fd, name, value, size);
    }
    static int removeAttributeCall(int fd, const char* name) {
        return hit(RemoveAttribute) ? -1 : platform().removeAttribute(fd, name);
    }
    // isatty fails by answering "no terminal".
    static int isTerminalCall(int fd) { return hit(IsTerminal) ? 0 : platform().isTerminal(fd); }
    static int descriptorFlagsCall(int fd) {
        return hit(DescriptorFlags) ? -1 : platform().descriptorFlags(fd);
    }
    static int catchSignalCall(int signal, void (*handler)(int)) {
        return hit(CatchSignal) ? -1 : platform().catchSignal(signal, handler);
    }
    static long long seekEndCall(int fd) { return hit(SeekEnd) ? -1 : platform().seekEnd(fd); }
    static int scratchCall(const char* folder) {
        return hit(Scratch) ? -1 : platform().scratch(folder);
    }
    // The clock cannot fail; it can only be moved forward.
    static long long clockCall() {
        hit(Clock);
        return platform().clock() + state().clockAhead;
    }
};

}  // namespace d88test

#endif
