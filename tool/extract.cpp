// SPDX-License-Identifier: MIT
// extract.cpp - the directory walk, the decision for each entry, and writing
// each file.

#include "tool/extract.h"

#include "fs/file_run.h"
#include "fs/sector_check.h"
#include "tool/listing.h"

namespace {

// One buffer and one trace for the whole run.
unsigned char fileData[FileBufferSize];
SectorTrace fileTrace;

// Reads `wanted` bytes of a run, pads what it did not deliver, and decides
// the fate of the file under the name `name`.
void checkRun(Volume& volume, const char* name, int track, int c, int h, int r, int n,
              unsigned char* dest, int wanted, SectorTrace* trace, EntryCheck* check) {
    check->delivered = volume.readRun(track, c, h, r, n, dest, wanted, trace);
    bool nameAllowed = makeSafeHostName(name, check->safeName);
    check->fate = decideFate(wanted, check->delivered, nameAllowed);
}

}  // namespace

EntryFate decideFate(int wanted, int delivered, bool nameAllowed) {
    // A run that delivers nothing stays silent whatever the entry's name.
    if (wanted <= 0 || delivered <= 0) return EntryFate::Skipped;
    if (!nameAllowed) return EntryFate::NameRefused;
    return delivered < wanted ? EntryFate::Partial : EntryFate::Whole;
}

void checkEntry(Volume& volume, const DirEntry& entry, unsigned char* dest, int room,
                SectorTrace* trace, EntryCheck* check) {
    char name[FileNameSize];
    makeFileName(entry, name);
    int wanted = entry.length <= room ? entry.length : 0;
    checkRun(volume, name, entry.startTrack, cylinderOf(entry.startTrack), headOf(entry.startTrack),
             entry.startSector, FileSizeCode, dest, wanted, trace, check);
}

Extractor::Extractor(D88Image& image, Console& console, const FileIdentity& imageFile)
    : image_(image),
      console_(console),
      imageFile_(imageFile),
      failed_(false),
      readFailureReported_(false) {}

void Extractor::checkImageRead() {
    if (readFailureReported_ || !image_.readFailed()) return;
    readFailureReported_ = true;
    console_.error(MSG_IMAGE_READ_FAILED);
}

void Extractor::walkDirectory(Volume& volume) {
    volume_ = &volume;
    const unsigned char* directory = volume.directory();
    for (int k = 0; k < MaxDirEntries; k++) {
        DirEntry entry;
        if (!decodeDirEntry(directory, k, &entry)) break;
        char name[FileNameSize], listedName[HostNameSize];
        makeFileName(entry, name);
        makeSafeHostName(name, listedName);
        if (extractFile(name, entry.startTrack, cylinderOf(entry.startTrack),
                        headOf(entry.startTrack), entry.startSector, FileSizeCode, 0,
                        entry.length))
            printListingLine(console_.out(), listedName, entry);
    }
}

bool Extractor::extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                            int size) {
    if (volume_ == nullptr || skip < 0 || size <= 0 || size > FileBufferSize - skip) return false;
    EntryCheck check;
    checkRun(*volume_, name, track, c, h, r, n, fileData, skip + size, &fileTrace, &check);
    checkImageRead();
    return writeChecked(check, fileData + skip, size, tookErrorSector(fileTrace));
}

// Writes a file whose fate is decided. True when it was written.
bool Extractor::writeChecked(const EntryCheck& check, const unsigned char* data, int size,
                             bool errorSector) {
    if (check.fate == EntryFate::Skipped) return false;
    if (check.fate == EntryFate::NameRefused ||
        !writeHostFile(check.safeName, data, size, imageFile_)) {
        console_.error(MSG_WRITE_FAILED, check.safeName);
        failed_ = true;
        return false;
    }
    if (check.fate == EntryFate::Partial) console_.error(MSG_PARTIAL_READ, check.safeName);
    // The bytes are written as the dump holds them; the message says that
    // some of them were read with an error.
    if (errorSector) console_.error(MSG_ERROR_SECTOR, check.safeName);
    return true;
}
