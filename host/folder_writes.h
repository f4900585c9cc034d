// SPDX-License-Identifier: MIT
// folder_writes.h - the files a run writes into one folder, none of them
// lost to a name the host takes for another's.
//
// What must never break:
//   1. A file is never written over a file this run already wrote into the
//      folder under another entry name: it is kept apart under a name of its
//      own (fs/names.h), and the caller is told so. Where the host's folding
//      is known from the names (Windows) the rule decides before writing;
//      where the file system decides (a case-insensitive one on a POSIX
//      host, a Windows volume folding what the rule does not), the name
//      about to be written is found to lead to such a file, and is kept
//      apart all the same.
//   2. An exact repeat (the same entry name again) replaces the earlier
//      file, as it always has.

#ifndef D88_HOST_FOLDER_WRITES_H
#define D88_HOST_FOLDER_WRITES_H

#include <string>
#include <vector>

#include "fs/names.h"
#include "host/files.h"

namespace d88 {

class FolderWrites {
public:
    // `keep`: the image being read, never replaced.
    explicit FolderWrites(const FileIdentity& keep);

    // Forgets the files written so far (a new folder).
    void clear();

    // Writes the file of entry name `entryName`, host name `hostName`
    // (makeSafeHostName), under the name `placement` then gives. False, with
    // errno set, when it could not be written (writeHostFile).
    bool write(const char* entryName, const char* hostName, const void* data, int size,
               Placement* placement);

private:
    struct Written {
        FileIdentity identity;
        std::string name;
    };
    const Written* writtenAt(const char* name) const;

    FileIdentity keep_;
    WrittenNames names_;
    std::vector<Written> written_;
};

}  // namespace d88

#endif
