// SPDX-License-Identifier: MIT
// output_folder.h - the folder a user names for a program's files (d88get
// -C DIR), and the words for a file that could not be written there.
//
// What must never break:
//   1. Only the folder named is ever created, never a missing parent: a
//      mistyped path fails instead of growing a tree somewhere unexpected.
//   2. The folder is entered whole or not at all: on failure the current
//      folder is the one it was.
//   3. Leaving returns to the folder that was current before, whatever the
//      named one was (a link, a path through "..").
// Links in the path the user gave are followed, as a shell's cd follows
// them; the files written there are still never written through a link
// (writeHostFile).

#ifndef D88_HOST_OUTPUT_FOLDER_H
#define D88_HOST_OUTPUT_FOLDER_H

#include <string>

#include "host/files.h"

namespace d88 {

class OutputFolder {
public:
    OutputFolder() = default;
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    // Makes the folder `path` current, creating it first when it is
    // missing. False when it could not, with errno set and `*step` naming
    // what failed ("create" or "enter").
    bool enter(const char* path, const char** step);

    // Returns to the folder that was current before `enter`. Does nothing
    // unless `enter` succeeded.
    void leave();

private:
    bool entered_ = false;
#ifdef _WIN32
    std::string start_;  // the folder to return to, as UTF-8 (host/system.h)
#else
    int start_ = -1;  // the folder to return to, held open
#endif
};

// Why writeHostFile(name, ..., keep) has just failed in the current folder,
// `error` being the errno it left: "a folder stands at that name", "that is
// the image being read", "the file there cannot be replaced", or the
// system's words for `error`.
std::string whyNotWritten(const char* name, const FileIdentity& keep, int error);

}  // namespace d88

#endif
