// SPDX-License-Identifier: MIT
// findings.cpp - reading and judging disks and entries.

#include "fs/findings.h"

#include <cstring>

namespace d88 {

namespace {

FileState stateOf(EntryFate fate, int problemCount) {
    switch (fate) {
        case EntryFate::Whole: return problemCount > 0 ? FileState::Suspect : FileState::Whole;
        case EntryFate::Partial: return FileState::Partial;
        case EntryFate::NameRefused: return FileState::NameRefused;
        case EntryFate::Skipped: break;
    }
    return FileState::Skipped;
}

bool isThisFileSystem(const DiskFindings& disk) {
    return disk.recognition.kind == DiskKind::ThisFileSystem;
}

}  // namespace

void startDisk(Volume& volume, bool reached, NameRule rule, DiskFindings* disk) {
    disk->volume = &volume;
    disk->nameRule = rule;
    disk->index = volume.index();
    disk->directoryBytes = volume.directoryBytes();
    disk->stopsHere = !volume.directoryRead();
    disk->afterStop = !reached;
    disk->reached = reached && !disk->stopsHere;
    disk->judged = false;
    disk->recognition = Recognition();
    disk->mediaOfGeometry = -1;
    disk->directoryProblemCount = 0;
}

void judgeDisk(DiskFindings* disk) {
    Volume& volume = *disk->volume;
    disk->judged = true;
    disk->recognition = volume.recognition();
    disk->mediaOfGeometry = mediaTypeOfGeometry(volume.geometry());
    disk->directoryProblemCount = findSectorProblems(volume.directoryTrace(), &volume.survey(),
                                                     disk->directoryProblems, MaxDirectoryProblems);
}

void findDisk(Volume& volume, bool reached, NameRule rule, DiskFindings* disk) {
    startDisk(volume, reached, rule, disk);
    judgeDisk(disk);
}

void EntryWalk::start(const DiskFindings& disk) {
    disk_ = &disk;
    next_ = 0;
    names_ = WrittenNames(foldingOf(disk.nameRule));
}

bool EntryWalk::next(EntryFindings* found) {
    const DiskFindings& disk = *disk_;
    Volume& volume = *disk.volume;
    const unsigned char* directory = volume.directory();
    int k = next_;
    if (k >= MaxDirEntries || !decodeDirEntry(directory, k, &found->entry)) return false;
    next_++;
    found->index = k;
    std::memcpy(found->raw, directory + DirEntrySize * k, DirEntrySize);
    makeFileName(found->entry, found->entryName);
    checkEntry(volume.disk(), found->entry, data_, int(sizeof data_), &trace_, disk.nameRule,
               &found->check);

    std::memcpy(found->hostName, found->check.safeName, HostNameSize);
    EntryFate fate = found->check.fate;
    // Judging reads the survey of the disk's tracks; deciding needs none of it.
    found->problemCount = fate == EntryFate::Skipped || !disk.judged
                              ? 0
                              : findSectorProblems(trace_, &volume.survey(), found->problems,
                                                   MaxProblemsShown);
    found->underlying = stateOf(fate, found->problemCount);
    found->implausible = disk.judged && isThisFileSystem(disk)
                             ? implausibleFindings(found->entry, volume.geometry())
                             : 0;
    found->state = found->underlying;
    if (fate != EntryFate::Skipped && disk.judged) {
        if (!disk.reached)
            found->state = FileState::NotReached;
        else if (!isThisFileSystem(disk))
            found->state = FileState::AnotherFormat;
    }

    // A file d88unpack writes under the name of an earlier file of the disk
    // with the same entry name replaces it; one whose name only folds onto
    // that name on this host is kept apart under a name of its own.
    found->replaces = false;
    found->keptApart = false;
    found->foldsWith[0] = '\0';
    if (fate == EntryFate::Whole || fate == EntryFate::Partial) {
        Placement placement = names_.place(found->entryName, found->check.safeName);
        found->replaces = placement.replaces;
        found->keptApart = placement.keptApart;
        std::memcpy(found->foldsWith, placement.foldsWith, KeptNameSize);
        std::memcpy(found->check.safeName, placement.written, KeptNameSize);
        names_.noteWritten(found->entryName, placement.written);
    }
    return true;
}

bool isListed(const DiskFindings& disk, const EntryFindings& found) {
    // An odd entry on a disk of this file system is damage, listed even when
    // d88unpack skips it.
    return found.state != FileState::Skipped || (isThisFileSystem(disk) && found.implausible != 0);
}

void countEntry(const DiskFindings& disk, const EntryFindings& found, Tally* tally) {
    if (found.implausible != 0) tally->implausible++;
    if (found.state == FileState::NotReached) tally->notReached++;
    if (found.state == FileState::AnotherFormat) tally->anotherFormatFiles++;
    // A file of this file system that d88unpack does not reach is still
    // damaged on its own disk; another format's files are judged by nothing.
    if (!isThisFileSystem(disk)) return;
    switch (found.underlying) {
        case FileState::Whole:
            if (found.state == FileState::Whole) tally->whole++;
            break;
        case FileState::Partial: tally->partial++; break;
        case FileState::Suspect: tally->suspect++; break;
        case FileState::NameRefused: tally->refused++; break;
        default: break;
    }
}

// An image cut short loses the end of its last disk, and with it any disk
// after it, whose header is then not found at all; bytes after the last disk
// are told but are not damage (some tools pad images), unless they hold
// disks beyond the 64th, which d88unpack never reaches.
void findImageEnd(D88Image& image, int64_t disksEnd, ImageEnd* end) {
    *end = ImageEnd();
    end->fileSize = image.fileSize();
    end->disksEnd = disksEnd;
    if (end->fileSize >= 0 && disksEnd > end->fileSize) end->cutBytes = disksEnd - end->fileSize;
    if (end->fileSize >= 0 && end->fileSize > disksEnd) end->trailing = end->fileSize - disksEnd;
    end->moreDisks = image.moreDisksFollow();
    end->layoutClashes = checkLayout(image, &end->firstClash);
    if (end->layoutClashes > 0)
        describeClash(end->firstClash, end->clashText, int(sizeof end->clashText));
}

void countImageEnd(const ImageEnd& end, Tally* tally) {
    tally->cutBytes = end.cutBytes;
    if (end.moreDisks) tally->unreached = end.trailing;
    tally->layoutClashes = end.layoutClashes;
}

void countDisk(const DiskFindings& disk, Tally* tally) {
    tally->kinds[int(disk.recognition.kind)]++;
    if (!isThisFileSystem(disk)) return;
    if (!disk.recognition.directoryRead) tally->unreadableDirectories++;
    tally->directoryErrors += disk.directoryProblemCount;
}

}  // namespace d88
