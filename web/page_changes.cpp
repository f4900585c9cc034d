// SPDX-License-Identifier: MIT
// page_changes.cpp - what changed on a disk between two states of an image.

#include "web/page_changes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fs/native/dir_entry.h"
#include "fs/native/layout.h"
#include "fs/volume.h"
#include "programs/d88put/put_session.h"

namespace d88 {

namespace {

// One side: the disk and the entries of its directory, read in full.
struct DiskSide {
    Volume volume;
    std::vector<DirEntry> entries;
    std::vector<const unsigned char*> raw;  // each entry's 16 bytes
    std::vector<bool> matched;
};

void readSide(D88Image& image, int disk, DiskSide* side) {
    if (disk < 0 || disk >= image.diskCount() || !side->volume.open(image, disk)) return;
    if (!side->volume.directoryRead()) return;
    const unsigned char* directory = side->volume.directory();
    DirEntry entry;
    for (int k = 0; k < MaxDirEntries && decodeDirEntry(directory, k, &entry); k++) {
        side->entries.push_back(entry);
        side->raw.push_back(directory + k * DirEntrySize);
    }
    side->matched.assign(side->entries.size(), false);
}

// What two files' runs hold, compared byte by byte.
class Contents {
public:
    Contents() : first_(MaxFileBytes), second_(MaxFileBytes) {}

    // Entries of the same bytes: the same length. A run that delivers
    // nothing leaves its buffer as it was, so both start as zeros.
    bool same(DiskSide& a, size_t i, DiskSide& b, size_t j) {
        size_t length = size_t(std::clamp(a.entries[i].length, 0, MaxFileBytes));
        std::memset(first_.data(), 0, length);
        std::memset(second_.data(), 0, length);
        int gotA = a.volume.readFile(a.entries[i], first_.data(), MaxFileBytes, nullptr);
        int gotB = b.volume.readFile(b.entries[j], second_.data(), MaxFileBytes, nullptr);
        return gotA == gotB && std::memcmp(first_.data(), second_.data(), length) == 0;
    }

private:
    std::vector<unsigned char> first_;
    std::vector<unsigned char> second_;
};

bool sameName(const DirEntry& a, const DirEntry& b) {
    char nameA[FileNameSize], nameB[FileNameSize];
    makeFileName(a, nameA);
    makeFileName(b, nameB);
    return std::strcmp(nameA, nameB) == 0;
}

void appendLine(std::string& out, ChangeKind kind, const DirEntry& entry, NameRule rule) {
    char line[ChangeLineSize];
    formatChangeLine(line, kind, entry, rule);
    out += line;
    out += '\n';
}

}  // namespace

std::string diskChanges(D88Image& before, D88Image& after, int disk, NameRule rule) {
    auto earlier = std::make_unique<DiskSide>();
    auto later = std::make_unique<DiskSide>();
    readSide(before, disk, earlier.get());
    readSide(after, disk, later.get());
    Contents contents;
    // The files that are the same on both sides, entry and contents.
    for (size_t i = 0; i < later->entries.size(); i++) {
        for (size_t j = 0; j < earlier->entries.size(); j++) {
            if (earlier->matched[j] ||
                std::memcmp(later->raw[i], earlier->raw[j], DirEntrySize) != 0 ||
                !contents.same(*later, i, *earlier, j))
                continue;
            later->matched[i] = earlier->matched[j] = true;
            break;
        }
    }
    std::string out;
    for (size_t i = 0; i < later->entries.size(); i++) {
        if (later->matched[i]) continue;
        ChangeKind kind = ChangeKind::Added;
        for (size_t j = 0; j < earlier->entries.size(); j++) {
            if (earlier->matched[j] || !sameName(later->entries[i], earlier->entries[j])) continue;
            earlier->matched[j] = true;
            kind = ChangeKind::Replaced;
            break;
        }
        appendLine(out, kind, later->entries[i], rule);
    }
    for (size_t j = 0; j < earlier->entries.size(); j++)
        if (!earlier->matched[j]) appendLine(out, ChangeKind::Deleted, earlier->entries[j], rule);
    return out;
}

}  // namespace d88
