// SPDX-License-Identifier: MIT
// put.cpp - the d88put command line, the checks before a change, and the
// lines it prints.
//
// All or nothing: every change asked for is planned first, each seeing the
// ones before it; only when all of them can be made is the image rewritten,
// once, through a temporary file (host/rewrite.h).

#include "programs/d88put/put.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "d88_version.h"
#include "fs/allocation.h"
#include "fs/blank_disk.h"
#include "fs/disk_survey.h"
#include "fs/file_run.h"
#include "fs/layout_check.h"
#include "fs/put_plan.h"
#include "fs/recognize.h"
#include "fs/sector_check.h"
#include "host/rewrite.h"
#include "programs/shared/findings_words.h"
#include "host/files.h"
#include "fs/listing.h"
#include "fs/findings.h"
#include "host/console.h"

namespace d88 {

namespace {

const char* const UsageText =
    "Usage: d88put IMAGE [--disk N] [--load ADDR] [--as NAME] [--dry-run] [--force] FILE...\n"
    "       d88put IMAGE [--disk N] [--dry-run] [--force] --delete NAME...\n"
    "       d88put --new IMAGE [--name DISKNAME]\n"
    "Put files into a disk of a D88 image, delete entries, or make a new image\n"
    "of one blank disk. Every other byte of the image stays as it was.\n"
    "\n"
    "  --disk N       the disk, counted from 0 as d88unpack's folders (needed when\n"
    "                the image holds more than one)\n"
    "  --load ADDR    start address in hexadecimal (a new entry gets 0 otherwise;\n"
    "                a replaced one keeps its own)\n"
    "  --as NAME      the entry name for a single FILE (default: FILE's base name)\n"
    "  --delete       the operands are entry names to delete\n"
    "  --dry-run      print what would change, change nothing\n"
    "  --force        write a disk that is damaged, of another format or\n"
    "                write-protected (never an image whose parts share bytes)\n"
    "  --new IMAGE    create IMAGE with one blank disk; --name DISKNAME names it\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "An entry name is NAME.EXT: 1 to 6 bytes, a dot, 0 to 3 bytes, split at the\n"
    "last dot, without spaces or control bytes. A file holds 1 to 65535 bytes.\n"
    "Each change prints the entry's listing line after '+ ' (added), '~ '\n"
    "(replaced) or '- ' (deleted).\n"
    "\n"
    "Only a sound disk of this file system, or a blank one, is changed without\n"
    "--force. The image is locked while it is changed, and replaced whole.\n"
    "\n"
    "Exit status: 0 when every change was made, 1 when none was (or when the\n"
    "lines saying so could not be written).\n";

const char* const TryHelp = "Try 'd88put --help' for more information.\n";

// As many files as a directory has entries.
constexpr int MaxFiles = MaxDirEntries;

struct Options {
    const char* image = nullptr;
    bool newImage = false;
    const char* diskName = nullptr;
    int disk = -1;
    int load = -1;
    const char* as = nullptr;
    bool remove = false;
    bool dryRun = false;
    bool force = false;
    const char* operands[MaxFiles];
    int operandCount = 0;
};

// Buffers for the whole run.
unsigned char fileData[MaxFiles][MaxFileBytes + 1];
unsigned char blankDisk[BlankDiskBytes];
Volume volume;
EntryWalk entryWalk;
EntryFindings entryFound;
PutPlan plan;
Patch patches[PutPlan::MaxPatches];

// ---- The command line -------------------------------------------------------

// Reads a number in `base` (10 or 16) from the whole of `text`, at
// most `max`; -1 when it is none.
long parseNumber(const char* text, int base, long max) {
    if (*text == '\0' || *text == '-' || *text == '+' || *text == ' ') return -1;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, base);
    if (errno != 0 || *end != '\0' || value < 0 || value > max) return -1;
    return value;
}

enum class ParseResult { Run, Exit, UsageError };

// The value of an option that takes one: "--disk=N" or "--disk N".
const char* optionValue(const char* arg, const char* option, int argc, char** argv, int* i) {
    size_t length = std::strlen(option);
    if (std::strncmp(arg, option, length) != 0) return nullptr;
    if (arg[length] == '=') return arg + length + 1;
    if (arg[length] != '\0') return nullptr;
    if (*i + 1 >= argc) return "";
    return argv[++*i];
}

ParseResult usageError(Console& console, const char* format, const char* what) {
    console.error(format, what);
    console.error("%s", TryHelp);
    return ParseResult::UsageError;
}

ParseResult parseArguments(int argc, char** argv, Options* o, Console& console) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        const char* value;
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            if (o->image == nullptr) {
                o->image = arg;
            } else if (o->operandCount == MaxFiles) {
                return usageError(console, "d88put: more than %s operands in one call\n", "240");
            } else {
                o->operands[o->operandCount++] = arg;
            }
        } else if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            std::fputs(UsageText, console.out());
            return ParseResult::Exit;
        } else if (std::strcmp(arg, "--version") == 0) {
            std::fputs("d88put " D88_VERSION "\n", console.out());
            return ParseResult::Exit;
        } else if (std::strcmp(arg, "--new") == 0) {
            o->newImage = true;
        } else if (std::strcmp(arg, "--delete") == 0) {
            o->remove = true;
        } else if (std::strcmp(arg, "--dry-run") == 0) {
            o->dryRun = true;
        } else if (std::strcmp(arg, "--force") == 0) {
            o->force = true;
        } else if ((value = optionValue(arg, "--disk", argc, argv, &i)) != nullptr) {
            o->disk = int(parseNumber(value, 10, D88Image::MaxDisks - 1));
            if (o->disk < 0)
                return usageError(console, "d88put: bad --disk '%s': a number from 0 to 63\n", value);
        } else if ((value = optionValue(arg, "--load", argc, argv, &i)) != nullptr) {
            o->load = int(parseNumber(value, 16, 0xFFFF));
            if (o->load < 0)
                return usageError(console, "d88put: bad --load '%s': hexadecimal, 0 to ffff\n", value);
        } else if ((value = optionValue(arg, "--as", argc, argv, &i)) != nullptr) {
            o->as = value;
        } else if ((value = optionValue(arg, "--name", argc, argv, &i)) != nullptr) {
            o->diskName = value;
        } else {
            return usageError(console, "d88put: unknown option '%s'\n", arg);
        }
    }
    if (o->image == nullptr) return usageError(console, "d88put: %s\n", "no image given");
    if (o->newImage) {
        if (o->operandCount > 0 || o->disk >= 0 || o->load >= 0 || o->as != nullptr ||
            o->remove || o->dryRun || o->force)
            return usageError(console, "d88put: %s\n", "--new takes only IMAGE and --name");
        if (std::strlen(o->diskName != nullptr ? o->diskName : "") > size_t(d88::HeaderNameSize))
            return usageError(console, "d88put: --name '%s' is longer than 16 bytes\n", o->diskName);
        return ParseResult::Run;
    }
    if (o->diskName != nullptr) return usageError(console, "d88put: %s\n", "--name goes with --new");
    if (o->operandCount == 0)
        return usageError(console, "d88put: %s\n", o->remove ? "no NAME to delete" : "no FILE given");
    if (o->remove && (o->load >= 0 || o->as != nullptr))
        return usageError(console, "d88put: %s\n", "--delete takes no --load or --as");
    if (o->as != nullptr && o->operandCount != 1)
        return usageError(console, "d88put: %s\n", "--as names a single FILE");
    return ParseResult::Run;
}

// ---- Words ------------------------------------------------------------------

// The last part of a path: the file's own name.
const char* baseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; p++)
        if (isPathSeparator(*p)) base = p + 1;
    return base;
}

// ---- One run ----------------------------------------------------------------

// How often another program may replace the image between this run reading
// it and replacing it before the run gives up.
constexpr int MaxAttempts = 5;

class Putter {
public:
    Putter(D88Image& image, Console& console, const Options& options)
        : image_(image), console_(console), o_(options) {}

    int run();

private:
    HoldResult attempt();
    bool openDisk();
    bool layoutIsSound();
    bool diskMayBeChanged(const DiskFindings& disk);
    bool reportDamage(const DiskFindings& disk);
    void refuse(const char* kind, const char* evidence);
    bool loadFiles();
    bool planChanges();
    bool reportPlanFailure(PlanResult result, const PlannedChange& change, const char* what);
    void reportHoldFailure(const RewriteError& failure);
    void reportSector(SectorRef at);
    void printChange(const PlannedChange& change);

    D88Image& image_;
    Console& console_;
    const Options& o_;
    HeldImage held_;
    int disk_ = 0;
    int sizes_[MaxFiles] = {};
    NameParts names_[MaxFiles] = {};
    PlannedChange changes_[MaxFiles] = {};
};

int Putter::run() {
    if (!loadFiles()) return 1;
    HoldResult result = HoldResult::Moved;
    for (int i = 0; i < MaxAttempts && result == HoldResult::Moved; i++) result = attempt();
    held_.release();
    if (result == HoldResult::Moved) {
        RewriteError busy;
        busy.kind = RewriteFailure::Busy;
        reportHoldFailure(busy);
    }
    if (result != HoldResult::Done) return 1;
    for (int i = 0; i < o_.operandCount; i++) printChange(changes_[i]);
    return 0;
}

// Holds the image, plans every change from it and, unless only trying,
// replaces it. Moved when another program replaced it in the meantime.
HoldResult Putter::attempt() {
    RewriteError failure;
    HoldResult held = held_.hold(o_.image, !o_.dryRun, &failure);
    if (held == HoldResult::Failed) reportHoldFailure(failure);
    if (held != HoldResult::Done) return held;
    if (!image_.openStream(held_.openReadStream())) {
        console_.error("d88put: %s: cannot open: %s\n", o_.image, std::strerror(errno));
        return HoldResult::Failed;
    }
    if (!openDisk() || !planChanges()) return HoldResult::Failed;
    int count = 0;
    PlanResult result;
    PlannedChange change{};
    if (!plan.makePatches(patches, &count, &result, &change.sector)) {
        reportPlanFailure(result, change, "the directory");
        return HoldResult::Failed;
    }
    image_.open(nullptr);
    if (o_.dryRun) return HoldResult::Done;
    HoldResult written = held_.rewrite(patches, count, &failure);
    if (written == HoldResult::Failed) reportHoldFailure(failure);
    return written;
}

void Putter::reportHoldFailure(const RewriteError& failure) {
    const char* path = o_.image;
    switch (failure.kind) {
        case RewriteFailure::NotRegular:
            console_.error("d88put: %s: not a regular file\n", path);
            return;
        case RewriteFailure::ReadOnly: console_.error("d88put: %s is read-only\n", path); return;
        case RewriteFailure::Busy:
            console_.error("d88put: %s is being changed by another program\n", path);
            return;
        case RewriteFailure::ReadError:
            console_.error("d88put: cannot read %s: %s; the image is unchanged\n", path,
                           std::strerror(failure.error));
            return;
        case RewriteFailure::Step: break;
    }
    bool opening = std::strcmp(failure.step, "open") == 0;
    if (failure.error != 0)
        console_.error("d88put: %s: cannot %s: %s%s\n", path, failure.step,
                       std::strerror(failure.error), opening ? "" : "; the image is unchanged");
    else
        console_.error("d88put: %s: cannot %s%s\n", path, failure.step,
                       opening ? "" : "; the image is unchanged");
}

// Chooses, reads and judges the disk to change; true when it may be changed.
bool Putter::openDisk() {
    const char* path = o_.image;
    int count = image_.diskCount();
    if (count == 0) {
        console_.error("d88put: %s: holds no disk\n", path);
        return false;
    }
    if (o_.disk < 0 && count > 1) {
        console_.error("d88put: %s: holds %d disks: choose one with --disk 0 to %d\n", path, count,
                       count - 1);
        return false;
    }
    disk_ = o_.disk < 0 ? 0 : o_.disk;
    if (disk_ >= count) {
        console_.error("d88put: %s: no disk %d: it holds %d\n", path, disk_, count);
        return false;
    }
    if (!layoutIsSound()) return false;

    volume.open(image_, disk_);
    DiskFindings disk;
    findDisk(volume, true, makeSafeHostName, &disk);
    if (!o_.force && !image_.readFailed() && !diskMayBeChanged(disk)) return false;
    if (image_.readFailed()) {
        console_.error("d88put: cannot read %s: %s\n", path, std::strerror(image_.readError()));
        return false;
    }
    if (volume.header().writeProtect != 0 && !o_.force) {
        console_.error("d88put: %s: disk %d is write-protected; --force writes it all the same\n",
                       path, disk_);
        return false;
    }
    if (disk.directoryBytes < DirectoryBytes) {
        console_.error("d88put: %s: the directory of disk %d cannot be read (%d of %d bytes)\n",
                       path, disk_, disk.directoryBytes, DirectoryBytes);
        return false;
    }
    plan.start(volume.directory(), volume.map());
    return true;
}

// Every part of every disk must stand apart before any byte is written:
// where two parts share bytes, a write to one changes the other. No --force
// lifts this.
bool Putter::layoutIsSound() {
    LayoutClash clash;
    if (checkLayout(image_, &clash) == 0) return true;
    char text[256];
    describeClash(clash, text, sizeof text);
    console_.error("d88put: %s: layout clash: %s; such an image is never changed\n", o_.image,
                   text);
    return false;
}

// Only a disk of this file system with no damage, or a blank one, is
// changed without --force: the directory is this file system's only record
// of what is free, and on any other disk it proves nothing.
bool Putter::diskMayBeChanged(const DiskFindings& disk) {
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
bool Putter::reportDamage(const DiskFindings& disk) {
    FILE* err = console_.err();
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
    entryWalk.start(disk);
    EntryFindings& found = entryFound;
    while (entryWalk.next(&found)) {
        Tally tally;
        countEntry(disk, found, &tally);
        if (!tally.damaged()) continue;
        refuse("damaged", "");
        std::fprintf(err, "%s: ", found.check.safeName);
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
    int64_t diskEnd = int64_t(volume.header().offset) + int64_t(volume.header().size);
    if (disk_ == image_.diskCount() - 1 && image_.fileSize() >= 0 && diskEnd > image_.fileSize()) {
        refuse("damaged", "");
        std::fprintf(err,
                     "image cut short: disk %03d ends %lld bytes past the end of the file; "
                     "--force to change it anyway\n",
                     disk_, static_cast<long long>(diskEnd - image_.fileSize()));
        return true;
    }
    return false;
}

// Starts the message that refuses the disk; with evidence, ends it too.
void Putter::refuse(const char* kind, const char* evidence) {
    if (evidence[0] != '\0') {
        console_.error("d88put: %s: disk %d: %s: %s; --force to change it anyway\n", o_.image,
                       disk_, kind, evidence);
        return;
    }
    console_.error("d88put: %s: disk %d: %s: ", o_.image, disk_, kind);
}

// Reads every FILE and checks every name before anything is planned.
bool Putter::loadFiles() {
    for (int i = 0; i < o_.operandCount; i++) {
        const char* operand = o_.operands[i];
        const char* nameText = o_.remove ? operand : o_.as != nullptr ? o_.as : baseName(operand);
        const char* why = parseEntryName(nameText, &names_[i]);
        if (why != nullptr) {
            console_.error("d88put: '%s' cannot be an entry name: %s\n", nameText, why);
            return false;
        }
        if (o_.remove) continue;
        int size = readHostFile(operand, fileData[i], MaxFileBytes + 1);
        if (size < 0 && errno == 0) {
            console_.error("d88put: %s: not a regular file\n", operand);
            return false;
        }
        if (size < 0) {
            console_.error("d88put: %s: cannot read: %s\n", operand, std::strerror(errno));
            return false;
        }
        sizes_[i] = size;
    }
    return true;
}

bool Putter::planChanges() {
    for (int i = 0; i < o_.operandCount; i++) {
        PlannedChange& change = changes_[i];
        PlanResult result = o_.remove ? plan.remove(names_[i], &change)
                                      : plan.put(names_[i], fileData[i], sizes_[i], o_.load, &change);
        if (result != PlanResult::Done) return reportPlanFailure(result, change, o_.operands[i]);
    }
    return true;
}

// Says why a change cannot be made; always false.
bool Putter::reportPlanFailure(PlanResult result, const PlannedChange& change, const char* what) {
    const char* path = o_.image;
    switch (result) {
        case PlanResult::Done: return true;
        case PlanResult::NoSuchEntry:
            console_.error("d88put: %s: no entry %s on disk %d\n", path, what, disk_);
            break;
        case PlanResult::DirectoryFull:
            console_.error("d88put: %s: the directory of disk %d is full: no room for %s\n", path,
                           disk_, what);
            break;
        case PlanResult::Empty:
            console_.error("d88put: %s: empty: a file holds 1 to 65535 bytes\n", what);
            break;
        case PlanResult::TooBig:
            console_.error("d88put: %s: more than 65535 bytes, the most a file holds\n", what);
            break;
        case PlanResult::PastEndAddress:
            console_.error("d88put: %s: its start address and length pass 0xffff, the last "
                           "address\n",
                           what);
            break;
        case PlanResult::NoRoom:
            console_.error("d88put: %s: no room for %s on disk %d: it needs %d free sectors in a "
                           "row, the longest run is %d\n",
                           path, what, disk_, change.needed, change.longest);
            break;
        case PlanResult::SectorMissing:
        case PlanResult::SectorFaulty:
            console_.error("d88put: %s: %s needs sector TRK:%02x SEC:%02x of disk %d, which is ",
                           path, what, unsigned(change.sector.track), unsigned(change.sector.sector),
                           disk_);
            reportSector(change.sector);
            break;
    }
    return false;
}

// Ends a message with what is wrong with a sector, in d88ls's words.
void Putter::reportSector(SectorRef at) {
    FILE* err = console_.err();
    const MapCell* cell = volume.map().cell(at);
    if (volume.map().state(at) == SectorState::Absent || cell == nullptr) {
        std::fprintf(err, "missing\n");
        return;
    }
    std::fprintf(err, "in doubt: ");
    printFaultText(err, SectorProblem{at.track, cell->record, cell->health, cell->copies});
    std::fputc('\n', err);
}

void Putter::printChange(const PlannedChange& change) {
    static const char* const prefixes[] = {"+ ", "~ ", "- "};
    char name[FileNameSize], listed[HostNameSize];
    makeFileName(change.entry, name);
    makeSafeHostName(name, listed);
    char line[ListingLineSize];
    formatListingLine(line, listed, change.entry);
    std::fprintf(console_.out(), "%s%s\n", prefixes[int(change.kind)], line);
}

int makeNewImage(const Options& o, Console& console) {
    const char* name = o.diskName != nullptr ? o.diskName : "";
    makeBlankDisk(reinterpret_cast<const unsigned char*>(name), std::strlen(name), blankDisk);
    RewriteError failure;
    if (createNewFile(o.image, blankDisk, sizeof blankDisk, &failure)) return 0;
    console.error("d88put: %s: cannot %s: %s\n", o.image, failure.step,
                  std::strerror(failure.error));
    return 1;
}

}  // namespace

int runPut(int argc, char** argv, D88Image& image, FILE* out, FILE* err) {
    Console console(out, err, "d88put: cannot write to standard output\n");
    Options options;
    switch (parseArguments(argc, argv, &options, console)) {
        case ParseResult::Exit: return console.finish() ? 0 : 1;
        case ParseResult::UsageError: return 1;
        case ParseResult::Run: break;
    }
    int status = options.newImage ? makeNewImage(options, console)
                                  : Putter(image, console, options).run();
    image.open(nullptr);
    // Lines that did not arrive fail the run, even when the changes are
    // made: a caller reading them would take silence for nothing done.
    return console.finish() ? status : 1;
}

}  // namespace d88
