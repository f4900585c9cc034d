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
#include <string>

#include "d88_version.h"
#include "fs/allocation.h"
#include "fs/blank_disk.h"
#include "fs/disk_survey.h"
#include "fs/file_run.h"
#include "fs/layout_check.h"
#include "fs/name_pattern.h"
#include "fs/put_plan.h"
#include "fs/recognize.h"
#include "fs/sector_check.h"
#include "host/rewrite.h"
#include "programs/d88put/put_session.h"
#include "programs/shared/findings_words.h"
#include "host/files.h"
#include "fs/listing.h"
#include "fs/findings.h"
#include "host/console.h"
#include "host/system.h"

namespace d88 {

namespace {

const char* const UsageText =
    "Usage: d88put IMAGE [--disk N] [--load ADDR] [--as NAME] [--dry-run] [--force] FILE...\n"
    "       d88put IMAGE [--disk N] [--dry-run] [--force] --delete NAME|PATTERN...\n"
    "       d88put --new IMAGE [--name DISKNAME]\n"
    "Put files into a disk of a D88 image, delete entries, or make a new image\n"
    "of one blank disk. Every other byte of the image stays as it was.\n"
    "\n"
    "  --disk N       the disk, counted from 0 as d88unpack's folders (needed when\n"
    "                the image holds more than one)\n"
    "  --load ADDR    start address in hexadecimal (a new entry gets 0 otherwise;\n"
    "                a replaced one keeps its own)\n"
    "  --as NAME      the entry name for a single FILE (default: FILE's base name)\n"
    "  --delete       the operands are entry names to delete, or patterns (*, ?,\n"
    "                [...]) that delete every entry they match\n"
    "  --dry-run      print what would change, change nothing\n"
    "  --force        write a disk that is damaged, of another format or\n"
    "                write-protected (never an image whose parts share bytes)\n"
    "  --new IMAGE    create IMAGE with one blank disk; --name DISKNAME names it\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "An entry name is NAME.EXT: 1 to 6 bytes, a dot, 0 to 3 bytes, split at the\n"
    "last dot, without spaces or control bytes; letter case counts. A file holds\n"
    "1 to 65535 bytes.\n"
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
PutSession session;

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
        std::string bytes;
        if (o->diskName != nullptr && !entryTextOfArgument(o->diskName, &bytes))
            return usageError(console, "d88put: --name '%s' has a character no disk name can hold\n",
                              o->diskName);
        // On Windows the disk's name is Shift_JIS, which never takes more
        // bytes than the command line's UTF-8.
        if (o->diskName != nullptr)
            std::memcpy(const_cast<char*>(o->diskName), bytes.c_str(), bytes.size() + 1);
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

class Putter {
public:
    Putter(D88Image& image, Console& console, const Options& options)
        : image_(image), console_(console), o_(options) {}

    int run();

private:
    HoldResult attempt();
    bool loadFiles();
    void reportHoldFailure(const RewriteError& failure);

    D88Image& image_;
    Console& console_;
    const Options& o_;
    HeldImage held_;
    PutRequest request_;
};

int Putter::run() {
    if (!loadFiles()) return 1;
    // Another program may replace the image between this run reading it and
    // replacing it (another d88put that held the lock first, say); the run
    // starts again from the new image, for as long as a writer waits for
    // others.
    HoldResult result = attempt();
    while (result == HoldResult::Moved && !held_.waitIsOver()) result = attempt();
    held_.release();
    if (result == HoldResult::Moved) {
        RewriteError busy;
        busy.kind = RewriteFailure::Busy;
        reportHoldFailure(busy);
    }
    if (result != HoldResult::Done) return 1;
    session.printNotes(console_);
    session.printChanges(console_.out(), console_.outShownAsText() ? NameStyle::Decoded
                                         : isTerminal(console_.out()) ? NameStyle::Escaped
                                                                      : NameStyle::Raw);
    return 0;
}

// Holds the image, plans every change from it and, unless only trying,
// replaces it. Moved when another program replaced it in the meantime.
HoldResult Putter::attempt() {
    RewriteError failure;
    HoldResult held = held_.hold(o_.image, !o_.dryRun, &failure);
    if (held == HoldResult::Failed) reportHoldFailure(failure);
    if (held != HoldResult::Done) return held;
    if (!image_.open(held_.source())) {
        console_.error("d88put: %s: cannot open: %s\n", o_.image, openFailureText(image_).c_str());
        return HoldResult::Failed;
    }
    if (!session.plan(image_, request_, console_)) return HoldResult::Failed;
    image_.open(nullptr);
    if (o_.dryRun) return HoldResult::Done;
    HoldResult written = held_.rewrite(session.patches(), session.patchCount(), &failure);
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
                           systemReason(failure.error, failure.code).c_str());
            return;
        case RewriteFailure::Changed:
            console_.error("d88put: %s: another program wrote to it while d88put was changing "
                           "it; d88put changed nothing\n", path);
            return;
        case RewriteFailure::Step: break;
    }
    if (!failure.attribute.empty()) {
        console_.error("d88put: %s: cannot %s %s: %s; the image is unchanged\n", path, failure.step,
                       failure.attribute.c_str(), std::strerror(failure.error));
        return;
    }
    bool opening = std::strcmp(failure.step, "open") == 0;
    if (failure.error != 0)
        console_.error("d88put: %s: cannot %s: %s%s\n", path, failure.step,
                       systemReason(failure.error, failure.code).c_str(),
                       opening ? "" : "; the image is unchanged");
    else
        console_.error("d88put: %s: cannot %s%s\n", path, failure.step,
                       opening ? "" : "; the image is unchanged");
}

// Reads every FILE and checks every name before anything is planned.
bool Putter::loadFiles() {
    request_.image = o_.image;
    request_.nameRule = makeSafeHostName;
    request_.disk = o_.disk;
    request_.force = o_.force;
    request_.remove = o_.remove;
    request_.load = o_.load;
    request_.nameGiven = o_.as != nullptr;
    request_.count = o_.operandCount;
    for (int i = 0; i < o_.operandCount; i++) {
        const char* operand = o_.operands[i];
        request_.what[i] = operand;
        request_.data[i] = fileData[i];
        const char* nameText = o_.remove ? operand : o_.as != nullptr ? o_.as : baseName(operand);
        // The name as the entry spells it: on Windows the command line's
        // text turned into Shift_JIS, after the path was split into folders.
        std::string bytes;
        if (!entryTextOfArgument(nameText, &bytes)) {
            console_.error("d88put: '%s' cannot be an entry name: it has a character no entry "
                           "name can hold\n",
                           nameText);
            return false;
        }
        if (o_.remove) {
            std::memcpy(const_cast<char*>(operand), bytes.c_str(), bytes.size() + 1);
            nameText = operand;
        }
        if (o_.remove && isNamePattern(operand)) {
            request_.patterns[i] = operand;
            continue;
        }
        const char* why = parseEntryName(bytes.c_str(), &request_.names[i]);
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
            console_.error("d88put: %s: cannot read: %s\n", operand, systemReason(errno).c_str());
            return false;
        }
        request_.sizes[i] = size;
    }
    return true;
}

int makeNewImage(const Options& o, Console& console) {
    const char* name = o.diskName != nullptr ? o.diskName : "";
    makeBlankDisk(reinterpret_cast<const unsigned char*>(name), std::strlen(name), blankDisk);
    RewriteError failure;
    if (createNewFile(o.image, blankDisk, sizeof blankDisk, &failure)) return 0;
    console.error("d88put: %s: cannot %s: %s\n", o.image, failure.step,
                  systemReason(failure.error, failure.code).c_str());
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
