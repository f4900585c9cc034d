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
#include <memory>
#include <string>
#include <vector>
#include <string>

#include "fs/native/allocation.h"
#include "fs/native/blank_disk.h"
#include "fs/disk_survey.h"
#include "fs/native/file_run.h"
#include "fs/layout_check.h"
#include "fs/name_pattern.h"
#include "fs/native/put_plan.h"
#include "fs/native/recognize.h"
#include "fs/sector_check.h"
#include "host/rewrite.h"
#include "programs/d88put/put_session.h"
#include "programs/d88put/put_words.h"
#include "programs/shared/command_line.h"
#include "programs/shared/findings_words.h"
#include "host/files.h"
#include "fs/native/listing.h"
#include "fs/findings.h"
#include "host/console.h"
#include "host/system.h"

namespace d88 {

namespace {

// ---- The command line's table ---------------------------------------------

enum PutOptionId {
    // The ids count up from 256, above every one-byte value, so no id equals a short option letter
    // such as the 'h' of --help.
    DiskOption = 256,
    LoadOption,
    AsOption,
    DeleteOption,
    DryRunOption,
    ForceOption,
    NewOption,
    NameOption,
    RawNamesOption,
};

// One usage line per form of the command: put files, delete entries, make a new image. The nullptr
// ends the list.
const char* const PutUsage[] = {
    "IMAGE [--disk N] [--load ADDR] [--as NAME] [--dry-run] [--force] FILE...",
    "IMAGE [--disk N] [--dry-run] [--force] --delete NAME|PATTERN...",
    "--new IMAGE [--name DISKNAME]",
    nullptr,
};

// Each row gives an id, a short letter (0 for none), the long name, the value's placeholder
// (nullptr when the option takes none) and its help text.
const OptionSpec PutOptions[] = {
    {DiskOption, 0, "disk", "N",
     "the disk, counted from 0 as d88unpack's folders (needed when the image holds more than "
     "one)"},
    {LoadOption, 0, "load", "ADDR",
     "start address in hexadecimal (a new entry gets 0 otherwise; a replaced one keeps its own)"},
    {AsOption, 0, "as", "NAME", "the entry name for a single FILE (default: FILE's base name)"},
    {DeleteOption, 0, "delete", nullptr,
     "the operands are entry names to delete, or patterns that delete every entry they match "
     "(*, ? and [...], as the shell reads them)"},
    {DryRunOption, 0, "dry-run", nullptr, "print what would change, change nothing"},
    {ForceOption, 0, "force", nullptr,
     "write a disk that is damaged, of another format or write-protected (never an image whose "
     "parts share bytes)"},
    {NewOption, 0, "new", nullptr, "create IMAGE with one blank disk"},
    {NameOption, 0, "name", "DISKNAME", "with --new: the disk's name, at most 16 bytes"},
    {RawNamesOption, 0, "raw-names", nullptr, RawNamesTypedHelp},
    {HelpOptionId, 'h', "help", nullptr, "show this help and exit"},
    {VersionOptionId, 0, "version", nullptr, "show the version and exit"},
};
// Adding options past MaxCommandLineOptions stops the build here, before the reader could overrun
// its table.
static_assert(sizeof PutOptions / sizeof PutOptions[0] <= MaxCommandLineOptions);

// The help text is put together at compile time; the lines about UTF-8 names are left out on
// Windows.
const CommandLineSpec PutCommandLine = {
    "d88put",
    PutUsage,
    "Put files into a disk of a D88 image, delete entries, or make a new image\n"
    "of one blank disk. Every other byte of the image stays as it was.\n",
    PutOptions,
    int(sizeof PutOptions / sizeof PutOptions[0]),
    "every later argument is an operand",
    "An entry name is NAME.EXT: 1 to 6 bytes, a dot, 0 to 3 bytes, split at the\n"
    "last dot, without spaces or control bytes; letter case counts. A file holds\n"
    "1 to 65535 bytes.\n"
#ifndef _WIN32
    "Where the locale is UTF-8, names typed are text, spelt in Shift_JIS as the\n"
    "disks spell them (bytes that are no UTF-8 stay as given); names shown are\n"
    "decoded from Shift_JIS, a byte that decodes to no character as \\xNN.\n"
#endif

    "Each change prints the entry's listing line after '+ ' (added), '~ '\n"
    "(replaced) or '- ' (deleted).\n"
    "\n"
    "Only a sound disk of this file system, or a blank one, is changed without\n"
    "--force. The image is locked while it is changed, and replaced whole.\n"
    "\n"
    "Exit status: 0 when every change was made, 1 when none was (or when the\n"
    "lines saying so could not be written).\n",
};

// As many files as a directory has entries.
constexpr int MaxFiles = MaxDirEntries;

// Holds the parsed command line. -1 in disk and load means "not given", since 0 is a valid value
// for both. nullptr in image, diskName and as means the same.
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
    bool rawNames = false;
    // At most MaxFiles operands, one per directory entry; takeArgument refuses one more before it
    // is stored.
    const char* operands[MaxFiles];
    int operandCount = 0;
};


// ---- The command line -------------------------------------------------------

// Takes one option, the image or an operand after it.
CommandLineResult takeArgument(const CommandLineItem& item, Options* o, Console& console) {
    // The first operand is the image. Every later one is a FILE, or a NAME with --delete.
    const char* value = item.value;
    switch (item.id) {
        case OperandId:
            if (o->image == nullptr) {
                o->image = value;
            } else if (o->operandCount == MaxFiles) {
                return commandLineError(PutCommandLine, console,
                                        "more than %d operands in one call", MaxFiles);
            } else {
                o->operands[o->operandCount++] = value;
            }
            break;
        case NewOption: o->newImage = true; break;
        case DeleteOption: o->remove = true; break;
        case DryRunOption: o->dryRun = true; break;
        case ForceOption: o->force = true; break;
        case RawNamesOption: o->rawNames = true; break;
        case DiskOption:
            // readPutNumber reads base 10, with D88Image::MaxDisks - 1 as the highest value. A
            // negative result is taken as a refusal.
            o->disk = int(readPutNumber(value, 10, D88Image::MaxDisks - 1));
            if (o->disk < 0)
                return commandLineError(PutCommandLine, console,
                                        "bad --disk '%s': a number from 0 to 63", value);
            break;
        case LoadOption: {
            // loadRefusal stores the address through its pointer and returns an empty string when
            // the value is accepted. Otherwise it returns the message to print.
            std::string refused = loadRefusal(value, &o->load);
            if (!refused.empty())
                return commandLineError(PutCommandLine, console, "%s", refused.c_str());
            break;
        }
        case AsOption: o->as = value; break;
        case NameOption: o->diskName = value; break;
    }
    return CommandLineResult::Run;
}

CommandLineResult usageError(Console& console, const char* message) {
    return commandLineError(PutCommandLine, console, "%s", message);
}

// Each option is handled as it comes, then the combinations are checked once the whole line is
// read. Example: "d88put IMG --delete --as X A.BAS" reads fine item by item but is refused at the
// --delete check further down.
CommandLineResult parseArguments(int argc, char** argv, Options* o, Console& console) {
    CommandLineReader reader(PutCommandLine, argc, argv, console);
    CommandLineItem item;
    while (reader.next(&item)) {
        CommandLineResult result = takeArgument(item, o, console);
        if (result != CommandLineResult::Run) return result;
    }
    // The reader's own result covers help, version and malformed options; these end the parse
    // before any operand checks.
    if (reader.result() != CommandLineResult::Run) return reader.result();
    if (o->image == nullptr) return usageError(console, "no image given");
    if (o->newImage) {
        // --new makes a blank image and nothing else, so any option of the put or delete forms is
        // a usage error.
        if (o->operandCount > 0 || o->disk >= 0 || o->load >= 0 || o->as != nullptr ||
            o->remove || o->dryRun || o->force)
            return usageError(console, "--new takes only IMAGE and --name");
        if (o->diskName == nullptr) return CommandLineResult::Run;
        std::string bytes;
        // entryTextOfArgument returns whether the text could be turned into disk bytes.
        // diskNameRefusal judges the typed text and the size of its Shift_JIS spelling, so the
        // 16-byte limit applies to the disk bytes.
        bool spelt = entryTextOfArgument(o->diskName, o->rawNames, &bytes);
        std::string refused = diskNameRefusal(o->diskName, spelt, bytes.size());
        if (!refused.empty())
            return commandLineError(PutCommandLine, console, "%s", refused.c_str());
        // The disk's name in Shift_JIS never takes more bytes than the text
        // it was spelt from.
        std::memcpy(const_cast<char*>(o->diskName), bytes.c_str(), bytes.size() + 1);
        return CommandLineResult::Run;
    }
    // Reached only without --new, so --name here is always misplaced.
    if (o->diskName != nullptr) return usageError(console, "--name goes with --new");
    if (o->operandCount == 0)
        return usageError(console, o->remove ? "no NAME to delete" : "no FILE given");
    // --load and --as describe a file's bytes, which a delete has none of.
    if (o->remove && (o->load >= 0 || o->as != nullptr))
        return usageError(console, "--delete takes no --load or --as");
    // --as names one entry, so it cannot be shared by several FILEs.
    if (o->as != nullptr && o->operandCount != 1)
        return usageError(console, "--as names a single FILE");
    return CommandLineResult::Run;
}

// ---- Words ------------------------------------------------------------------

// The last part of a path: the file's own name.
const char* baseName(const char* path) {
    // Keeps the text after the last separator. Example: "games/sub/HELLO.BAS" gives "HELLO.BAS"; a
    // path ending in a separator gives an empty string, which the name check then meets.
    const char* base = path;
    for (const char* p = path; *p != '\0'; p++)
        if (isPathSeparator(*p)) base = p + 1;
    return base;
}

// ---- One run ----------------------------------------------------------------

class Putter {
public:
    // Keeps references only: the image, console and options must outlive the Putter.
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
    // The hold that attempt takes on the image file; run releases it after the last attempt.
    HeldImage held_;
    // Filled by loadFiles. Its names, patterns and data point into operandBytes_ and files_, which
    // are sized once, before those pointers are taken.
    PutRequest request_;
    // What the request points into: each operand as the entry spells it, and
    // each FILE's bytes, as long as the file is.
    std::vector<std::string> operandBytes_;
    std::vector<std::vector<unsigned char>> files_;
    // Plans the changes. The same session is replanned from the fresh image on each attempt.
    PutSession session_;
};

// Files are read and names checked before the image is held, so a bad operand fails without
// touching the image.
int Putter::run() {
    if (!loadFiles()) return 1;
    // Another program may replace the image between this run reading it and
    // replacing it (another d88put that held the lock first, say); the run
    // starts again from the new image, for as long as a writer waits for
    // others.
    HoldResult result = attempt();
    while (result == HoldResult::Moved && !held_.waitIsOver()) result = attempt();
    // Released on every outcome, including failure and a dry run.
    held_.release();
    // Still Moved after the wait: reported as Busy, as if the other writer still had the image.
    if (result == HoldResult::Moved) {
        RewriteError busy;
        busy.kind = RewriteFailure::Busy;
        reportHoldFailure(busy);
    }
    if (result != HoldResult::Done) return 1;
    // The notes go to standard error and the change lines to standard output, and only after the
    // image was replaced (or, with --dry-run, would have been).
    session_.printNotes(console_);
    session_.printChanges(console_.out(), shownNameStyle(console_.outShownAsText(),
                                                         isTerminal(console_.out()), o_.rawNames));
    return 0;
}

// Holds the image, plans every change from it and, unless only trying,
// replaces it. Moved when another program replaced it in the meantime.
HoldResult Putter::attempt() {
    // With --dry-run the image is held only for reading; the last argument of hold is whether the
    // run will write.
    RewriteError failure;
    HoldResult held = held_.hold(o_.image, !o_.dryRun, &failure);
    if (held == HoldResult::Failed) reportHoldFailure(failure);
    // Moved goes back to run without a message, since run decides whether to retry. Failed was
    // already reported on the line above.
    if (held != HoldResult::Done) return held;
    if (!image_.open(held_.source())) {
        console_.error("d88put: %s: cannot open: %s\n", o_.image, openFailureText(image_).c_str());
        return HoldResult::Failed;
    }
    // A failed plan returns with the image still open; runPut's image.open(nullptr) at the end
    // covers this path too.
    if (!session_.plan(image_, request_, console_)) return HoldResult::Failed;
    image_.open(nullptr);
    // A dry run stops after planning: the patches are made but never written.
    if (o_.dryRun) return HoldResult::Done;
    // The patches belong to session_, so they still stand after the image was opened on nullptr
    // above.
    HoldResult written = held_.rewrite(session_.patches(), session_.patchCount(), &failure);
    if (written == HoldResult::Failed) reportHoldFailure(failure);
    return written;
}

// Kinds with a fixed meaning get their own line. Step falls through to a message built from
// failure.step, naming the attribute when there is one.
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
    // A failure at the "open" step is printed without "the image is unchanged".
    bool opening = std::strcmp(failure.step, "open") == 0;
    // An error of 0 carries no reason, so only the step is named.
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
    // Copies the options into the request that every attempt plans from.
    request_.image = o_.image;
    request_.nameRule = makeSafeHostName;
    request_.disk = o_.disk;
    request_.force = o_.force;
    request_.remove = o_.remove;
    request_.load = o_.load;
    request_.nameGiven = o_.as != nullptr;
    // Whether names in messages are decoded is judged for standard error, as if it were a
    // terminal.
    request_.decodeNames =
        shownNameStyle(console_.errShownAsText(), true, o_.rawNames) == NameStyle::Decoded;
    request_.count = o_.operandCount;
    operandBytes_.assign(size_t(o_.operandCount), std::string());
    files_.assign(size_t(o_.operandCount), std::vector<unsigned char>());
    // One byte past the limit, so a longer file is read as MaxFileBytes + 1 bytes and the plan can
    // tell it from a file exactly at the limit.
    std::vector<unsigned char> read(MaxFileBytes + 1);
    for (int i = 0; i < o_.operandCount; i++) {
        const char* operand = o_.operands[i];
        request_.what[i] = operand;
        // On delete the operand itself is the name, otherwise --as, otherwise the base name.
        // Example: "disk/HELLO.BAS" with no --as is put as HELLO.BAS.
        const char* nameText = o_.remove ? operand : o_.as != nullptr ? o_.as : baseName(operand);
        // The name as the entry spells it: text typed in a UTF-8 locale (on
        // Windows, always) turned into Shift_JIS, after the path was split
        // into folders; the path itself stays as given.
        std::string bytes;
        bool spelt = entryTextOfArgument(nameText, o_.rawNames, &bytes);
        // Only a delete treats an operand as a pattern, and only when it converted to disk bytes.
        // Its pointer goes into operandBytes_[i], which is not resized later.
        if (spelt && o_.remove && isNamePattern(bytes.c_str())) {
            operandBytes_[size_t(i)] = bytes;
            request_.patterns[i] = operandBytes_[size_t(i)].c_str();
            continue;
        }
        // Refused in the words it was typed in.
        std::string refused = entryNameRefusal(nameText, spelt, bytes, &request_.names[i]);
        if (!refused.empty()) {
            console_.error("%s", putRefusalLine(refused).c_str());
            return false;
        }
        if (o_.remove) continue;
        // A negative size with errno 0 is this code's sign of a path that is not a regular file.
        // With errno set, it is a read error.
        int size = readHostFile(operand, read.data(), MaxFileBytes + 1);
        if (size < 0 && errno == 0) {
            console_.error("d88put: %s: not a regular file\n", operand);
            return false;
        }
        if (size < 0) {
            console_.error("d88put: %s: cannot read: %s\n", operand, systemReason(errno).c_str());
            return false;
        }
        // Only the bytes actually read are kept, so each FILE costs its own length and not the
        // whole buffer.
        files_[size_t(i)].assign(read.begin(), read.begin() + size);
        request_.data[i] = files_[size_t(i)].data();
        request_.sizes[i] = size;
    }
    return true;
}

int makeNewImage(const Options& o, Console& console) {
    // With no --name, the blank disk gets an empty name. Otherwise diskName already holds the
    // Shift_JIS bytes written over it by parseArguments.
    const char* name = o.diskName != nullptr ? o.diskName : "";
    std::vector<unsigned char> blankDisk(BlankDiskBytes);
    makeBlankDisk(reinterpret_cast<const unsigned char*>(name), std::strlen(name),
                  blankDisk.data());
    RewriteError failure;
    // createNewFile reports failures through the same RewriteError as a rewrite; its step and
    // error make up the message.
    if (createNewFile(o.image, blankDisk.data(), blankDisk.size(), &failure)) return 0;
    console.error("d88put: %s: cannot %s: %s\n", o.image, failure.step,
                  systemReason(failure.error, failure.code).c_str());
    return 1;
}

}  // namespace

// Gives other code d88put's option table and help without parsing a command line.
const CommandLineSpec& putCommandLine() { return PutCommandLine; }

int runPut(int argc, char** argv, D88Image& image, FILE* out, FILE* err) {
    Console console(out, err, "d88put: cannot write to standard output\n");
    Options options;
    switch (parseArguments(argc, argv, &options, console)) {
        // Exit means help or version was asked for: success depends only on whether that text was
        // written.
        case CommandLineResult::Exit: return console.finish() ? 0 : 1;
        case CommandLineResult::UsageError: return 1;
        case CommandLineResult::Run: break;
    }
    // A run's plan holds a patch for every sector a disk has: kept off the
    // stack.
    int status = options.newImage ? makeNewImage(options, console)
                                  : std::make_unique<Putter>(image, console, options)->run();
    // Runs after either path, so the image is not left open on the held file when runPut returns.
    image.open(nullptr);
    // Lines that did not arrive fail the run, even when the changes are
    // made: a caller reading them would take silence for nothing done.
    return console.finish() ? status : 1;
}

}  // namespace d88
