// SPDX-License-Identifier: MIT
// output_folder.cpp - entering the folder a user names, and telling why a
// file was not written, for POSIX hosts and for Windows.

#include "host/output_folder.h"

#include "host/system.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace d88 {

#ifdef _WIN32

OutputFolder::~OutputFolder() { leave(); }

bool OutputFolder::enter(const char* path, const char** step) {
    leave();
    *step = "enter";
    if (hostCalls.currentFolder(&start_) != 0) return false;
    FileStatus status;
    if (hostCalls.linkStatus(path, &status) != 0) {
        *step = "create";
        if (hostCalls.mkdir(path) != 0) return false;
        *step = "enter";
    } else if (!status.folder) {
        // _wchdir would say "Invalid argument"; this reason is ours, no
        // system error goes with it.
        errno = ENOTDIR;
        SetLastError(ERROR_SUCCESS);
        return false;
    }
    if (hostCalls.pathChangeFolder(path) != 0) return false;
    entered_ = true;
    return true;
}

void OutputFolder::leave() {
    if (!entered_) return;
    entered_ = false;
    hostCalls.pathChangeFolder(start_.c_str());
}

std::string whyNotWritten(const char* name, const FileIdentity& keep, int error) {
    // Taken before the calls below make their own.
    unsigned long code = systemErrorCode();
    // writeHostFile refuses these two before it writes anything, with the
    // error of the exclusive creation that found the name taken.
    std::string path = hostPathOfName(name);
    FileStatus status;
    if (hostCalls.linkStatus(path.c_str(), &status) == 0 && status.folder)
        return "a folder stands at that name";
    if (error == EEXIST && sameFile(identifyFile(path.c_str()), keep))
        return "that is the image being read";
    if (error == EEXIST) return "the file there cannot be replaced";
    return systemReason(error, code);
}

#else

OutputFolder::~OutputFolder() { leave(); }

namespace {

int openFolder(const char* path) {
#ifdef O_PATH
    return hostCalls.open(path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
#else
    return hostCalls.open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
#endif
}

}  // namespace

bool OutputFolder::enter(const char* path, const char** step) {
    leave();
    *step = "enter";
    // The folder current now, each time: the one of an earlier entry may
    // have gone since.
    start_ = openFolder(".");
    if (start_ < 0) return false;
    // Looked at before anything is created, so that an existing folder is
    // entered even where the user may not create one beside it.
    int folder = openFolder(path);
    if (folder < 0 && errno == ENOENT) {
        *step = "create";
        if (hostCalls.mkdir(path) == 0) {
            *step = "enter";
            folder = openFolder(path);
        }
    }
    bool changed = folder >= 0 && hostCalls.changeFolder(folder) == 0;
    int error = errno;
    if (folder >= 0) hostCalls.close(folder);
    if (!changed) {
        hostCalls.close(start_);
        start_ = -1;
    }
    errno = error;
    entered_ = changed;
    return changed;
}

void OutputFolder::leave() {
    if (!entered_) return;
    entered_ = false;
    // The starting folder is held open; should going back there fail all
    // the same, there is nowhere better to go, and nothing is written after.
    hostCalls.changeFolder(start_);
    hostCalls.close(start_);
    start_ = -1;
}

std::string whyNotWritten(const char* name, const FileIdentity& keep, int error) {
    // writeHostFile refuses these two before it writes anything, with the
    // error of the exclusive creation that found the name taken.
    FileStatus status;
    if (error == EEXIST && hostCalls.linkStatus(name, &status) == 0) {
        if (status.folder) return "a folder stands at that name";
        if (keep.known && status.device == keep.device && status.inode == keep.inode)
            return "that is the image being read";
        return "the file there cannot be replaced";
    }
    return systemReason(error);
}

#endif

}  // namespace d88
