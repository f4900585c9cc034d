// SPDX-License-Identifier: MIT
// files.h - the files and folders a run writes, and the files it reads.
//
// Kept in one place so that the rest of the program is plain C++ and a
// Windows build needs only this file's other half; every call goes through
// the table of host/system.h.
//
// What must never break:
//   1. Nothing is written outside the current folder: a name is only ever a
//      name in it (fs/names.h maps what would reach out), a new file is
//      created exclusively, never through a symbolic link, and a folder is
//      entered only when it is a folder, never a link (FolderVisit).
//   2. An existing name is replaced only once the whole new content is in a
//      temporary file beside it and that file is closed: a write that fails
//      leaves the old file exactly as it was and no temporary file.
//   3. Where names can be swapped (Linux), the name always holds the old file
//      or the whole new one; elsewhere, for the moment between removing the
//      old name and the rename, neither, and the new content stays in the
//      temporary file should the rename fail.
//   4. A folder at a file's name is never replaced, and the image being read
//      never, under any of its names.
//   5. Standard input, output and error stay held, so that no file a run
//      opens takes their numbers; a file-size limit is a write failure.

#ifndef D88_HOST_FILES_H
#define D88_HOST_FILES_H

#include <cstdio>
#include <string>
#include <vector>

#include "fs/names.h"

namespace d88 {

// Copies `name` to `safe` by this host's rules (fs/names.h): POSIX hosts map
// '/', Windows every character it forbids; false when the result must never
// be created.
bool makeSafeHostName(const char* name, char safe[HostNameSize]);

// The command line's arguments as the programs take them. On Windows they
// are read again as UTF-16 (GetCommandLineW) and held as UTF-8, so that a
// path with any character reaches the host layer whole (host/system.h);
// elsewhere they are the ones given.
class HostArguments {
public:
    HostArguments(int argc, char** argv);
    HostArguments(const HostArguments&) = delete;
    HostArguments& operator=(const HostArguments&) = delete;

    int count() const { return int(values_.size()) - 1; }
    char** values() { return values_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> values_;  // into texts_, ending in a null
};

// An argument that stands for an entry's name (a name, a pattern, a disk
// name) as the bytes a disk spells it with. Text is spelt in Shift_JIS
// (shiftJisOfText), false when a character has no code there: on Windows
// always (the command line is text, HostArguments' UTF-8), elsewhere where
// the locale is UTF-8. An argument that is no UTF-8 there (bytes copied
// from `d88ls --raw-names`), any argument in another locale, and any with
// `rawNames` outside Windows, is the bytes as given. A pattern's `*`, `?`
// and `[` are ASCII, and stay what they are.
bool entryTextOfArgument(const char* argument, bool rawNames, std::string* bytes);

// The path of the file a name made from an entry (Shift_JIS, by
// makeSafeHostName) is written to: on Windows that name decoded from code
// page 932, whatever the system's code page, as UTF-8 (host/system.h);
// elsewhere the same bytes.
std::string hostPathOfName(const char* name);

// Readies the process for a run that writes files, before anything else is
// opened. Standard input, output and error are held open: a closed one is
// given a descriptor of its own (for standard output, one that fails every
// write, so that the loss is noticed), so that no file the run opens can
// take its number and receive the listing or the messages. A write past
// the file-size limit (ulimit -f) fails like any other write instead of
// ending the process. And the memory one disk freed is kept for the next
// (keepFreedMemory, host/image_file.h).
void setUpProcess();

// What tells one file from another: on POSIX hosts its device and inode
// number, on Windows its volume's serial number and its file index. Unknown
// where the host cannot tell.
struct FileIdentity {
    bool known = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

// The identity of the file that `path` leads to, links followed.
FileIdentity identifyFile(const char* path);

bool sameFile(const FileIdentity& a, const FileIdentity& b);

// Writes `size` bytes to the file `name` in the current folder. A new name
// is created exclusively (never through a symbolic link). An existing file
// or symbolic link is replaced by a temporary file beside it that already
// holds the whole new content and is closed: a write that fails leaves the
// old file exactly as it was and no temporary file. On Linux the two names
// are then swapped in one step and the old file unlinked, so the name always
// holds the old file or the whole new one. Where names cannot be swapped
// (other POSIX hosts, some file systems) the old name is unlinked and the
// temporary file renamed to it: for that moment alone neither name exists,
// and should the rename fail, the temporary file keeps the new content
// rather than losing it with the old. On Windows the temporary file is
// renamed over the old one. A link is replaced, never followed; a folder at
// `name` and the file `keep` (the image being read), whichever of its names
// `name` is, are never replaced. Returns false on any failure, having
// removed whatever it created except in that one case.
bool writeHostFile(const char* name, const void* data, int size, const FileIdentity& keep);

// Reads the regular file `path` into `dest`, at most `max` bytes. Returns
// the bytes read, or -1 with errno set when it cannot be opened or read, or
// with errno 0 when it is not a regular file (a FIFO is never waited on).
int readHostFile(const char* path, unsigned char* dest, int max);

// True for a byte that separates folders in a path on this host: '/', and
// on Windows '\\' too. On Windows a path is UTF-8 (host/system.h), where
// neither byte is ever part of another character.
bool isPathSeparator(char c);

// True when `stream` is a terminal, where control bytes in names are better
// shown escaped.
bool isTerminal(FILE* stream);

// Enters a subfolder of the current folder and returns to where it started.
class FolderVisit {
public:
    FolderVisit();
    ~FolderVisit();
    FolderVisit(const FolderVisit&) = delete;
    FolderVisit& operator=(const FolderVisit&) = delete;

    // Creates `name` unless it already exists as a folder, then makes it the
    // current folder. A symbolic link (or on Windows a junction) at `name` is
    // never followed, whatever it points to. False when it could be neither
    // created nor entered, or the folder entered before could not be left;
    // the current folder is then unchanged.
    bool enter(const char* name);

    // Returns to the folder that was current before `enter`. Does nothing
    // unless `enter` succeeded. False, with errno set, when it could not:
    // the current folder is then still the subfolder, and nothing more may
    // be written until the caller has found its way back.
    bool leave();

private:
    bool entered_;
#ifndef _WIN32
    int start_;  // the folder to return to, held open
#endif
};

}  // namespace d88

#endif
