// SPDX-License-Identifier: MIT
// put_session.cpp - judging the disk, planning the changes, and the words of
// every refusal.

#include "programs/d88put/put_session.h"

#include <cerrno>
#include <cstring>

#include "fs/layout_check.h"
#include "fs/native/listing.h"
#include "fs/name_pattern.h"
#include "fs/native/recognize.h"
#include "fs/names.h"
#include "programs/shared/findings_words.h"
#include "programs/shared/suggestions.h"

namespace d88 {

bool PutSession::plan(D88Image& image, const PutRequest& request, Console& console) {
    image_ = &image;
    request_ = &request;
    console_ = &console;
    patchCount_ = 0;
    if (!openDisk() || !planChanges()) return false;
    PlanResult result;
    PlannedChange change{};
    if (!plan_.makePatches(patches_, &patchCount_, &result, &change.sector)) {
        reportPlanFailure(result, change, "the directory");
        return false;
    }
    return true;
}

void PutSession::printChanges(FILE* out, NameStyle style) const {
    for (int i = 0; i < changeCount_; i++) printChange(out, changes_[i], style);
}

namespace {

// A name off the image in a message: control bytes as \xNN; decoded from
// Shift_JIS where the request says so.
std::string messageName(const char* name, const PutRequest& request) {
    return nameShown(name, request.decodeNames ? NameStyle::Decoded : NameStyle::Escaped);
}

}  // namespace

void PutSession::printNotes(Console& console) const {
    for (int i = 0; i < changeCount_; i++) {
        if (twins_[i].name[0] == '\0' || changes_[i].kind != ChangeKind::Added) continue;
        char added[FileNameSize];
        makeFileName(changes_[i].entry, added);
        std::string shownAdded = messageName(added, *request_);
        std::string twin = messageName(twins_[i].name, *request_);
        // How the two names are alike: the listing and the files of
        // d88unpack and d88get show them as one, or they differ only in
        // letter case.
        std::string alike;
        if (twins_[i].sameHostName) {
            char listed[HostNameSize];
            request_->nameRule(added, listed);
            alike = "which is listed and written as " + messageName(listed, *request_) + " too";
        } else {
            alike = "a name that differs only in letter case";
        }
        if (request_->nameGiven)
            console.error("d88put: note: %s is added as a new entry beside %s, %s (names are "
                          "bytes); did you mean --as %s?\n",
                          shownAdded.c_str(), twin.c_str(), alike.c_str(), twin.c_str());
        else
            console.error("d88put: note: %s is added as a new entry beside %s, %s (names are "
                          "bytes; --as %s replaces that one)\n",
                          shownAdded.c_str(), twin.c_str(), alike.c_str(), twin.c_str());
    }
    if (dataLeftBehind_ > 0)
        console.error("d88put: note: the directory of disk %d is now empty, but %d sector%s still "
                      "hold%s data (deleting leaves a file's bytes where they were): d88ls calls "
                      "such a disk another format, and d88put changes it only with --force\n",
                      disk_, dataLeftBehind_, dataLeftBehind_ == 1 ? "" : "s",
                      dataLeftBehind_ == 1 ? "s" : "");
}

// Chooses, reads and judges the disk to change; true when it may be changed.
bool PutSession::openDisk() {
    const char* path = request_->image;
    int count = image_->diskCount();
    // A read error while the disks were indexed may have hidden some of them.
    if (image_->readFailed()) {
        console_->error("d88put: cannot read %s: %s\n", path, std::strerror(image_->readError()));
        return false;
    }
    if (count == 0) {
        console_->error("d88put: %s: holds no disk\n", path);
        return false;
    }
    if (request_->disk < 0 && count > 1) {
        console_->error("d88put: %s: holds %d disks: choose one with --disk 0 to %d\n", path, count,
                       count - 1);
        return false;
    }
    disk_ = request_->disk < 0 ? 0 : request_->disk;
    if (disk_ >= count) {
        console_->error("d88put: %s: no disk %d: it holds %d\n", path, disk_, count);
        return false;
    }
    if (!layoutIsSound()) return false;

    volume_.open(*image_, disk_);
    DiskFindings disk;
    findDisk(volume_, true, request_->nameRule, &disk);
    if (!request_->force && !image_->readFailed() && !diskMayBeChanged(disk)) return false;
    if (image_->readFailed()) {
        console_->error("d88put: cannot read %s: %s\n", path, std::strerror(image_->readError()));
        return false;
    }
    if (volume_.header().writeProtect != 0 && !request_->force) {
        console_->error("d88put: %s: disk %d is write-protected; --force writes it all the same\n",
                       path, disk_);
        return false;
    }
    if (disk.directoryBytes < DirectoryBytes) {
        console_->error("d88put: %s: the directory of disk %d cannot be read (%d of %d bytes)\n",
                       path, disk_, disk.directoryBytes, DirectoryBytes);
        return false;
    }
    plan_.start(volume_.directory(), volume_.map());
    return true;
}

// Every part of every disk must stand apart before any byte is written:
// where two parts share bytes, a write to one changes the other. No --force
// lifts this.
bool PutSession::layoutIsSound() {
    LayoutClash clash;
    if (checkLayout(*image_, &clash) == 0) return true;
    char text[256];
    describeClash(clash, text, sizeof text);
    console_->error("d88put: %s: layout clash: %s; such an image is never changed\n", request_->image,
                   text);
    return false;
}

// Only a disk of this file system with no damage, or a blank one, is
// changed without --force: the directory is this file system's only record
// of what is free, and on any other disk it proves nothing.
bool PutSession::diskMayBeChanged(const DiskFindings& disk) {
    const Recognition& r = disk.recognition;
    if (r.kind == DiskKind::Blank) return true;
    if (r.kind != DiskKind::ThisFileSystem) {
        refuse(kindWords(r.kind), r.evidence);
        return false;
    }
    return !reportDamage(disk);
}

// Finds what d88ls would call damage on the disk and, when there is any,
// says the first of it in d88ls's words. True when it found some.
bool PutSession::reportDamage(const DiskFindings& disk) {
    FILE* err = console_->err();
    if (disk.directoryProblemCount > 0 || !disk.recognition.directoryRead) {
        refuse("damaged", "");
        if (!disk.recognition.directoryRead) {
            std::fprintf(err, "directory unreadable: %d of %d bytes read", disk.directoryBytes,
                         DirectoryBytes);
        } else {
            std::fprintf(err, "directory sector in doubt: ");
            printProblemText(err, disk.directoryProblems[0]);
        }
        std::fprintf(err, "; --force to change it anyway\n");
        return true;
    }
    walk_.start(disk);
    EntryFindings& found = found_;
    while (walk_.next(&found)) {
        Tally tally;
        countEntry(disk, found, &tally);
        if (!tally.damaged()) continue;
        refuse("damaged", "");
        std::fprintf(err, "%s: ",
                     request_->decodeNames ? messageName(found.check.safeName, *request_).c_str()
                                                : found.check.safeName);
        if (found.implausible != 0)
            printImplausibleText(err, found.implausible);
        else
            printStateText(err, found);
        for (int i = 0; i < found.problemCount && i < MaxProblemsShown; i++) {
            std::fprintf(err, "; ");
            printProblemText(err, found.problems[i]);
        }
        std::fprintf(err, "; --force to change it anyway\n");
        return true;
    }
    // The file ends before the last disk does.
    int64_t diskEnd = int64_t(volume_.header().offset) + int64_t(volume_.header().size);
    if (disk_ == image_->diskCount() - 1 && image_->fileSize() >= 0 && diskEnd > image_->fileSize()) {
        refuse("damaged", "");
        std::fprintf(err,
                     "image cut short: disk %03d ends %lld bytes past the end of the file; "
                     "--force to change it anyway\n",
                     disk_, static_cast<long long>(diskEnd - image_->fileSize()));
        return true;
    }
    return false;
}

// Starts the message that refuses the disk; with evidence, ends it too.
void PutSession::refuse(const char* kind, const char* evidence) {
    if (evidence[0] != '\0') {
        console_->error("d88put: %s: disk %d: %s: %s; --force to change it anyway\n", request_->image,
                       disk_, kind, evidence);
        return;
    }
    console_->error("d88put: %s: disk %d: %s: ", request_->image, disk_, kind);
}

bool PutSession::planChanges() {
    changeCount_ = 0;
    for (int i = 0; i < request_->count; i++) {
        if (request_->remove && request_->patterns[i] != nullptr) {
            if (!removeMatching(i)) return false;
            continue;
        }
        PlannedChange& change = changes_[changeCount_];
        twins_[changeCount_] = Twin{};
        PlanResult result;
        if (request_->remove) {
            result = plan_.remove(request_->names[i], &change);
        } else {
            findTwin(request_->names[i], &twins_[changeCount_]);
            result = plan_.put(request_->names[i], request_->data[i], request_->sizes[i],
                               request_->load, &change);
        }
        if (result == PlanResult::NoSuchEntry) return reportNoEntry(i);
        if (result != PlanResult::Done) return reportPlanFailure(result, change, request_->what[i]);
        changeCount_++;
    }
    noteDataLeftBehind();
    return true;
}

// Deleting leaves a file's bytes where they were, and in the directory
// the bytes of entries past the end marker. Once no entry is left, nothing
// on the disk says those sectors are this file system's, so the disk reads
// as another format, which d88put changes only with --force. Deletes write
// only the directory, so the other sectors are as the image holds them.
void PutSession::noteDataLeftBehind() {
    dataLeftBehind_ = 0;
    if (request_->remove && isEndMarker(plan_.directory(), 0))
        dataLeftBehind_ = countDirectorySectorsHoldingData(plan_.directory()) +
                          countSectorsHoldingData(volume_.disk());
}

// True when an entry of the directory, as the changes so far leave it, has
// exactly the name `operand`.
bool PutSession::namesAnEntry(const char* operand) const {
    DirEntry entry;
    for (int k = 0; k < MaxDirEntries && decodeDirEntry(plan_.directory(), k, &entry); k++)
        if (entryIsNamed(entry, operand)) return true;
    return false;
}

// Deletes every entry the pattern of operand `operand` matches, as the
// directory stands after the changes before; none is an error. A pattern
// that is exactly an entry's name is that name, as d88get reads it: it
// deletes the first entry of the name, as a name does, and nothing else.
bool PutSession::removeMatching(int operand) {
    const char* pattern = request_->patterns[operand];
    bool asName = namesAnEntry(pattern);
    bool any = false;
    for (int k = 0; k < MaxDirEntries && changeCount_ < MaxDirEntries && !(asName && any);) {
        DirEntry entry;
        if (!decodeDirEntry(plan_.directory(), k, &entry)) break;
        bool named = asName ? entryIsNamed(entry, pattern)
                            : entryMatches(entry, pattern, LetterCase::Exact);
        if (!named) {
            k++;
            continue;
        }
        // The entry is the first of its name: one before it with the same
        // fields would have matched first. The entries after it move up
        // into its slot.
        NameParts name;
        nameOfEntry(entry, &name);
        PlannedChange& change = changes_[changeCount_];
        PlanResult result = plan_.remove(name, &change);
        if (result != PlanResult::Done) return reportPlanFailure(result, change, pattern);
        twins_[changeCount_++] = Twin{};
        any = true;
    }
    return any || reportNoEntry(operand);
}

// Says that operand `operand` names no entry, and which it would name with
// letter case ignored: "did you mean HELLO.BAS?". Always false.
bool PutSession::reportNoEntry(int operand) {
    const char* pattern = request_->remove ? request_->patterns[operand] : nullptr;
    char message[1024];
    std::snprintf(message, sizeof message,
                  pattern != nullptr ? "no entry matches '%s' on disk %d" : "no entry %s on disk %d",
                  request_->what[operand], disk_);
    Suggestions meant;
    DirEntry entry;
    for (int k = 0; k < MaxDirEntries && decodeDirEntry(plan_.directory(), k, &entry); k++) {
        bool near = pattern != nullptr
                        ? entryMatches(entry, pattern, LetterCase::Ignored)
                        : entryHasName(entry, request_->names[operand], LetterCase::Ignored);
        if (!near) continue;
        char name[FileNameSize];
        makeFileName(entry, name);
        meant.add(name);
    }
    meant.appendTo(message, sizeof message);
    // The operand, for a delete, and the names meant are bytes as the disk
    // spells them.
    console_->error("d88put: %s: %s\n", request_->image,
                    request_->decodeNames ? messageName(message, *request_).c_str() : message);
    return false;
}

// Finds, when no entry has `name` itself, an entry the file put under it
// may have been meant for: putting the file adds a new entry beside it.
// First one listed and written under the same host name (1/2.BAS beside
// 1_2.BAS, the name d88unpack and d88get wrote it as), then one whose name
// differs only in letter case.
void PutSession::findTwin(const NameParts& name, Twin* twin) const {
    *twin = Twin{};
    char added[FileNameSize], addedListed[HostNameSize];
    DirEntry given{};
    std::memset(given.name, ' ', EntryNameSize);
    std::memset(given.extension, ' ', EntryExtensionSize);
    std::memcpy(given.name, name.name, size_t(name.nameLength));
    std::memcpy(given.extension, name.extension, size_t(name.extensionLength));
    makeFileName(given, added);
    request_->nameRule(added, addedListed);
    char caseTwin[FileNameSize] = "";
    DirEntry entry;
    for (int k = 0; k < MaxDirEntries && decodeDirEntry(plan_.directory(), k, &entry); k++) {
        if (entryHasName(entry, name)) {
            *twin = Twin{};
            return;
        }
        char spelled[FileNameSize], listed[HostNameSize];
        makeFileName(entry, spelled);
        request_->nameRule(spelled, listed);
        if (twin->name[0] == '\0' && std::strcmp(listed, addedListed) == 0) {
            std::memcpy(twin->name, spelled, sizeof spelled);
            twin->sameHostName = true;
        }
        if (caseTwin[0] == '\0' && entryHasName(entry, name, LetterCase::Ignored))
            std::memcpy(caseTwin, spelled, sizeof spelled);
    }
    if (twin->name[0] == '\0') std::memcpy(twin->name, caseTwin, sizeof caseTwin);
}

// Says why a change cannot be made; always false.
bool PutSession::reportPlanFailure(PlanResult result, const PlannedChange& change, const char* what) {
    const char* path = request_->image;
    switch (result) {
        case PlanResult::Done: return true;
        case PlanResult::NoSuchEntry:
            console_->error("d88put: %s: no entry %s on disk %d\n", path, what, disk_);
            break;
        case PlanResult::DirectoryFull:
            console_->error("d88put: %s: the directory of disk %d is full: no room for %s\n", path,
                           disk_, what);
            break;
        case PlanResult::Empty:
            console_->error("d88put: %s: empty: a file holds 1 to 65535 bytes\n", what);
            break;
        case PlanResult::TooBig:
            console_->error("d88put: %s: more than 65535 bytes, the most a file holds\n", what);
            break;
        case PlanResult::PastEndAddress:
            console_->error("d88put: %s: its start address and length pass 0xffff, the last "
                           "address\n",
                           what);
            break;
        case PlanResult::NoRoom:
            console_->error("d88put: %s: no room for %s on disk %d: it needs %d free sectors in a "
                           "row, the longest run is %d\n",
                           path, what, disk_, change.needed, change.longest);
            break;
        case PlanResult::SectorMissing:
        case PlanResult::SectorFaulty:
            console_->error("d88put: %s: %s needs sector TRK:%02x SEC:%02x of disk %d, which is ",
                           path, what, unsigned(change.sector.track), unsigned(change.sector.sector),
                           disk_);
            reportSector(change.sector);
            break;
    }
    return false;
}

// Ends a message with what is wrong with a sector, in d88ls's words.
void PutSession::reportSector(SectorRef at) {
    FILE* err = console_->err();
    const MapCell* cell = volume_.map().cell(at);
    if (volume_.map().state(at) == SectorState::Absent || cell == nullptr) {
        std::fprintf(err, "missing\n");
        return;
    }
    std::fprintf(err, "in doubt: ");
    printFaultText(err, SectorProblem{at.track, cell->record, cell->health, cell->copies});
    std::fputc('\n', err);
}

void PutSession::printChange(FILE* out, const PlannedChange& change, NameStyle style) const {
    char line[ChangeLineSize];
    formatChangeLine(line, change.kind, change.entry, request_->nameRule, style);
    std::fprintf(out, "%s\n", line);
}

void formatChangeLine(char line[ChangeLineSize], ChangeKind kind, const DirEntry& entry,
                      NameRule rule, NameStyle style) {
    static const char* const prefixes[] = {"+ ", "~ ", "- "};
    char name[FileNameSize], listed[HostNameSize];
    makeFileName(entry, name);
    rule(name, listed);
    std::memcpy(line, prefixes[int(kind)], 2);
    if (style == NameStyle::Raw) {
        formatListingLine(line + 2, listed, entry);
        return;
    }
    // A deleted entry's name may hold any byte: escaped on a terminal,
    // decoded on a Windows console.
    std::snprintf(line + 2, ChangeLineSize - 2, "%s", shownListingLine(listed, entry, style).c_str());
}

}  // namespace d88
