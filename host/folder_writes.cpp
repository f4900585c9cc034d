// SPDX-License-Identifier: MIT
// folder_writes.cpp - writing a folder's files by the rule for names that
// fold together, with the host's own check.

#include "host/folder_writes.h"

namespace d88 {

FolderWrites::FolderWrites(const FileIdentity& keep)
    : keep_(keep), names_(foldingOf(makeSafeHostName)) {}

void FolderWrites::clear() {
    names_.clear();
    written_.clear();
}

// The file of this run that `name` leads to, if any.
const FolderWrites::Written* FolderWrites::writtenAt(const char* name) const {
    if (written_.empty()) return nullptr;
    FileIdentity there = identifyFile(hostPathOfName(name).c_str());
    if (!there.known) return nullptr;
    for (const Written& file : written_)
        if (sameFile(file.identity, there)) return &file;
    return nullptr;
}

bool FolderWrites::write(const char* entryName, const char* hostName, const void* data, int size,
                         Placement* placement) {
    *placement = names_.place(entryName, hostName);
    // An exact repeat replaces the earlier file; any other name that leads
    // to a file of this run is one the host folds onto it.
    if (!placement->replaces) {
        for (const Written* earlier = writtenAt(placement->written); earlier != nullptr;
             earlier = writtenAt(placement->written))
            names_.keepApart(entryName, hostName, earlier->name.c_str(), placement);
    }
    if (!writeHostFile(placement->written, data, size, keep_)) return false;
    names_.noteWritten(entryName, placement->written);
    // A file replaced is gone, and its number may be given to the next one.
    FileIdentity identity = identifyFile(hostPathOfName(placement->written).c_str());
    std::erase_if(written_, [&](const Written& file) {
        return file.name == placement->written || sameFile(file.identity, identity);
    });
    written_.push_back(Written{identity, placement->written});
    return true;
}

}  // namespace d88
