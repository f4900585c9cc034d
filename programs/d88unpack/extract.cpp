// SPDX-License-Identifier: MIT
// extract.cpp - the directory walk, the decision for each entry, and writing
// each file.

#include "programs/d88unpack/extract.h"

#include "fs/native/file_run.h"
#include "fs/sector_check.h"
#include "fs/native/listing.h"

namespace d88 {

namespace {

// One buffer and one trace for the whole run.
unsigned char fileData[FileBufferSize];
SectorTrace fileTrace;

}  // namespace

Extractor::Extractor(D88Image& image, Console& console, const FileIdentity& imageFile)
    : image_(image),
      console_(console),
      imageFile_(imageFile),
      writes_(imageFile),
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
        char name[FileNameSize];
        makeFileName(entry, name);
        if (extractFile(name, entry.startTrack, cylinderOf(entry.startTrack),
                        headOf(entry.startTrack), entry.startSector, FileSizeCode, 0,
                        entry.length))
            printListingLine(console_.out(), writtenName(), entry);
    }
}

bool Extractor::extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                            int size) {
    if (volume_ == nullptr || skip < 0 || size <= 0 || size > FileBufferSize - skip) return false;
    EntryCheck check;
    checkRun(volume_->disk(), name, track, c, h, r, n, fileData, skip + size, &fileTrace,
             makeSafeHostName, &check);
    checkImageRead();
    return writeChecked(name, check, fileData + skip, size, tookErrorSector(fileTrace),
                        &placement_);
}

// Writes a file whose fate is decided. True when it was written.
bool Extractor::writeChecked(const char* name, const EntryCheck& check,
                             const unsigned char* data, int size, bool errorSector,
                             Placement* placement) {
    if (check.fate == EntryFate::Skipped) return false;
    if (check.fate == EntryFate::NameRefused ||
        !writes_.write(name, check.safeName, data, size, placement)) {
        console_.error(MSG_WRITE_FAILED, check.safeName);
        failed_ = true;
        return false;
    }
    const char* written = placement->written;
    if (placement->keptApart) {
        console_.error(MSG_KEPT_APART, check.safeName, placement->foldsWith, written);
        failed_ = true;
    }
    if (check.fate == EntryFate::Partial) console_.error(MSG_PARTIAL_READ, written);
    // The bytes are written as the dump holds them; the message says that
    // some of them were read with an error.
    if (errorSector) console_.error(MSG_ERROR_SECTOR, written);
    return true;
}

}  // namespace d88
