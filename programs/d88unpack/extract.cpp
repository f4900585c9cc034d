// SPDX-License-Identifier: MIT
// extract.cpp - the directory walk, the decision for each entry, and writing
// each file.

#include "programs/d88unpack/extract.h"

#include "fs/native/file_run.h"
#include "fs/sector_check.h"
#include "fs/native/listing.h"

namespace d88 {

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

void Extractor::walkDirectory(ImageWalk& walk) {
    while (walk.nextEntry(&found_)) {
        checkImageRead();
        if (extractFile(found_, walk.bytes(), tookErrorSector(walk.trace())))
            printListingLine(console_.out(), writtenName(), found_.entry);
    }
}

bool Extractor::extractFile(const EntryFindings& found, const unsigned char* data,
                            bool errorSector) {
    const EntryCheck& check = found.check;
    if (check.fate == EntryFate::Skipped) return false;
    if (check.fate == EntryFate::NameRefused ||
        !writes_.write(found.entryName, found.hostName, data, found.entry.length, &placement_)) {
        console_.error(MSG_WRITE_FAILED, found.hostName);
        failed_ = true;
        return false;
    }
    const char* written = placement_.written;
    if (placement_.keptApart) {
        console_.error(MSG_KEPT_APART, found.hostName, placement_.foldsWith, written);
        failed_ = true;
    }
    if (check.fate == EntryFate::Partial) console_.error(MSG_PARTIAL_READ, written);
    // The bytes are written as the dump holds them; the message says that
    // some of them were read with an error.
    if (errorSector) console_.error(MSG_ERROR_SECTOR, written);
    return true;
}

}  // namespace d88
