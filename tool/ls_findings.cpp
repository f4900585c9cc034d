// SPDX-License-Identifier: MIT
// ls_findings.cpp - reading and judging disks and entries for d88ls.

#include "tool/ls_findings.h"


namespace {

// Buffers for the whole run.
unsigned char fileData[MaxFileBytes];
// findEntry hands this trace to checkEntry and reads its problems straight after, before the next
// entry reuses it.
SectorTrace entryTrace;

// A whole read with any sector problem is only Suspect: Whole with a problemCount of 2 gives
// Suspect, while Partial stays Partial whatever the count.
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

// A disk whose directory cannot be read stops the walk here, so it is not reached. `reached` false
// marks a disk past an earlier stop.
void findDisk(Volume& volume, bool reached, DiskFindings* disk) {
    disk->volume = &volume;
    disk->index = volume.index();
    disk->directoryBytes = volume.directoryBytes();
    disk->stopsHere = !volume.directoryRead();
    disk->afterStop = !reached;
    disk->reached = reached && !disk->stopsHere;
    disk->recognition = volume.recognition();
    disk->mediaOfGeometry = mediaTypeOfGeometry(volume.geometry());
    disk->directoryProblemCount = findSectorProblems(volume.directoryTrace(), &volume.survey(),
                                                     disk->directoryProblems, MaxDirectoryProblems);
}

// Returns false at the end marker with only index and raw set. Otherwise the file is read into the
// shared fileData, and a skipped entry gets no sector problems looked up. state starts as the
// underlying state; for an entry that is not skipped, NotReached wins over AnotherFormat.
bool findEntry(const DiskFindings& disk, int k, EntryFindings* found) {
    Volume& volume = *disk.volume;
    const unsigned char* directory = volume.directory();
    found->index = k;
    found->raw = directory + DirEntrySize * k;
    if (!decodeDirEntry(directory, k, &found->entry)) return false;
    makeFileName(found->entry, found->entryName);
    checkEntry(volume, found->entry, fileData, int(sizeof fileData), &entryTrace, &found->check);

    EntryFate fate = found->check.fate;
    found->problemCount = fate == EntryFate::Skipped
                              ? 0
                              : findSectorProblems(entryTrace, &volume.survey(), found->problems,
                                                   MaxProblemsShown);
    found->underlying = stateOf(fate, found->problemCount);
    found->implausible =
        isThisFileSystem(disk) ? implausibleFindings(found->entry, volume.geometry()) : 0;
    found->state = found->underlying;
    if (fate != EntryFate::Skipped) {
        if (!disk.reached)
            found->state = FileState::NotReached;
        else if (!isThisFileSystem(disk))
            found->state = FileState::AnotherFormat;
    }
    found->replaces = false;
    return true;
}

bool isListed(const DiskFindings& disk, const EntryFindings& found) {
    // An odd entry on a disk of this file system is damage, listed even when
    // d88unpack skips it.
    return found.state != FileState::Skipped || (isThisFileSystem(disk) && found.implausible != 0);
}

// Whole is counted only while the shown state is Whole too, so a whole file on an unreached disk
// counts in notReached alone. Partial, Suspect and refused files are counted by their underlying
// state even when not reached.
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

// Every disk counts toward its kind. Directory failures and errors are tallied only for disks of
// this file system.
void countDisk(const DiskFindings& disk, Tally* tally) {
    tally->kinds[int(disk.recognition.kind)]++;
    if (!isThisFileSystem(disk)) return;
    if (!disk.recognition.directoryRead) tally->unreadableDirectories++;
    tally->directoryErrors += disk.directoryProblemCount;
}
