// SPDX-License-Identifier: MIT
// get.cpp - the d88get command line, the entries its operands name, and
// writing them.
//
// Every operand is matched against every disk searched before anything is
// written, so that a name on two disks is refused and -c knows it has one
// file; the folder -C names is created only when a file is about to be
// written into it. Each file is read and judged as d88unpack does
// (fs/entry_check.h) and written with writeHostFile, so a file d88get
// writes is byte for byte the file d88unpack writes for that entry.

#include "programs/d88get/get.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <memory>
#include <vector>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fs/native/dir_entry.h"
#include "fs/native/entry_check.h"
#include "fs/native/listing.h"
#include "fs/text_append.h"
#include "fs/mount.h"
#include "fs/name_pattern.h"
#include "fs/native/recognize.h"
#include "fs/sector_check.h"
#include "fs/volume.h"
#include "host/console.h"
#include "host/files.h"
#include "host/image_file.h"
#include "host/folder_writes.h"
#include "host/output_folder.h"
#include "host/system.h"
#include "programs/shared/command_line.h"
#include "programs/shared/findings_words.h"
#include "programs/shared/suggestions.h"

namespace d88 {

namespace {

// ---- The command line's table ---------------------------------------------

enum GetOptionId {
    StdoutOption = 'c',
    FolderOption = 'C',
    DiskOption = 256,
    AllOption = 257,
    RawNamesOption = 258,
};

const char* const GetUsage[] = {"IMAGE [--disk N] [-C DIR] [-c] NAME|PATTERN...",
                                "IMAGE [--disk N] [-C DIR] --all", nullptr};

const OptionSpec GetOptions[] = {
    {DiskOption, 0, "disk", "N",
     "only disk N, counted from 0 as d88unpack's folders (needed for a name that is on more "
     "than one disk)"},
    {FolderOption, 'C', nullptr, "DIR",
     "write into DIR instead of the current folder; DIR is created when missing, its parent "
     "never"},
    {StdoutOption, 'c', "stdout", nullptr,
     "write the one file named to standard output, and nothing else"},
    {AllOption, 0, "all", nullptr,
     "write every file of every disk (of disk N with --disk), each disk's into a folder "
     "000, 001, ... as d88unpack names them, folders kept"},
    {RawNamesOption, 0, "raw-names", nullptr, RawNamesTypedHelp},
    {HelpOptionId, 'h', "help", nullptr, "show this help and exit"},
    {VersionOptionId, 0, "version", nullptr, "show the version and exit"},
};
static_assert(sizeof GetOptions / sizeof GetOptions[0] <= MaxCommandLineOptions);

const CommandLineSpec GetCommandLine = {
    "d88get",
    GetUsage,
    "Write the files of a D88 image that the operands name into the current\n"
    "folder (or DIR), under the names d88unpack gives them, or one file's bytes\n"
    "to standard output.\n",
    GetOptions,
    int(sizeof GetOptions / sizeof GetOptions[0]),
    "every later argument is an operand",
    "A NAME is a file's name on the disk as d88unpack lists it (MAIN.BAS; MAIN or\n"
#ifdef _WIN32
    "MAIN. for a blank extension), spelt in Shift_JIS as the disks spell it,\n"
    "letter case included. An\n"
#else
    "MAIN. for a blank extension): bytes as given, letter case included; where\n"
    "the locale is UTF-8, text, spelt in Shift_JIS as the disks spell it. An\n"
#endif
    "operand holding *, ? or [...] is a PATTERN, matched as the shell matches\n"
#ifdef _WIN32
    // cmd passes '...' on with its quotes; neither cmd nor PowerShell
    // expands a pattern for a program.
    "file names (\\ makes the next character plain); cmd and PowerShell pass it\n"
    "on as it is typed, so it needs no quotes:\n"
    "  d88get game.d88 -C out *.BAS\n"
#else
    "file names (\\ makes the next character plain); quote it for the shell:\n"
    "  d88get game.d88 -C out '*.BAS'\n"
#endif
    "Each file written is listed as d88unpack lists it.\n"
    "\n"
    "A disk of a format the toolkit reads (Hu-BASIC, N88-BASIC, F-BASIC, FAT12,\n"
    "CP/M) is read as that format: a NAME is then a file's path, its folders\n"
    "joined with / (CP/M's user areas 1 to 15 are folders u1 to u15), and in a\n"
    "PATTERN *, ? and [...] never take a /. A file in a folder is written into\n"
    "the same folders under DIR. A file read with faults is still written, as\n"
    "read, and named with what was found.\n"
    "\n"
    "Exit status: 0 when every file named was written, 1 otherwise.\n",
};

constexpr int MaxDisks = D88Image::MaxDisks;
// Every entry of every disk, named once each.
constexpr int MaxChosen = MaxDisks * MaxDirEntries;
constexpr int MaxOperands = MaxChosen;

// The operands, in order.
const char* operandList[MaxOperands];

struct Options {
    const char* image = nullptr;
    int disk = -1;
    const char* folder = nullptr;
    bool toStdout = false;
    bool all = false;  // every file of every disk
    bool rawNames = false;
    const char** operands = operandList;
    int operandCount = 0;
};

// ---- The command line -------------------------------------------------------

CommandLineResult usageError(Console& console, const char* message) {
    return commandLineError(GetCommandLine, console, "%s", message);
}

// Takes one option, the image or an operand after it.
CommandLineResult takeArgument(const CommandLineItem& item, Options* o, Console& console) {
    const char* value = item.value;
    switch (item.id) {
        case OperandId:
            if (o->image == nullptr) {
                o->image = value;
            } else if (o->operandCount == MaxOperands) {
                return commandLineError(GetCommandLine, console,
                                        "more than %d operands in one call", MaxOperands);
            } else {
                o->operands[o->operandCount++] = value;
            }
            break;
        case StdoutOption: o->toStdout = true; break;
        case AllOption: o->all = true; break;
        case RawNamesOption: o->rawNames = true; break;
        case DiskOption: {
            char* end = nullptr;
            long disk = std::strtol(value, &end, 10);
            if (*value < '0' || *value > '9' || *end != '\0' || disk >= MaxDisks)
                return commandLineError(GetCommandLine, console,
                                        "bad --disk '%s': a number from 0 to 63", value);
            o->disk = int(disk);
            break;
        }
        case FolderOption:
            if (*value == '\0') return usageError(console, "-C needs a folder");
            o->folder = value;
            break;
    }
    return CommandLineResult::Run;
}

CommandLineResult parseArguments(int argc, char** argv, Options* o, Console& console) {
    CommandLineReader reader(GetCommandLine, argc, argv, console);
    CommandLineItem item;
    while (reader.next(&item)) {
        CommandLineResult result = takeArgument(item, o, console);
        if (result != CommandLineResult::Run) return result;
    }
    if (reader.result() != CommandLineResult::Run) return reader.result();
    if (o->image == nullptr) return usageError(console, "no image given");
    if (o->all && o->operandCount > 0)
        return usageError(console, "--all writes every file: no NAME or PATTERN goes with it");
    if (o->all && o->toStdout)
        return usageError(console, "--all writes every file: -c writes one");
    if (o->operandCount == 0 && !o->all) return usageError(console, "no NAME or PATTERN given");
    if (o->toStdout && o->folder != nullptr)
        return usageError(console, "-c writes to standard output: -C has no use there");
    // Names and patterns are matched against the entries' own bytes: text
    // typed in a UTF-8 locale (on Windows, always) is turned into them
    // (Shift_JIS), in place, since it never grows.
    for (int i = 0; i < o->operandCount; i++) {
        std::string bytes;
        if (!entryTextOfArgument(o->operands[i], o->rawNames, &bytes))
            return commandLineError(GetCommandLine, console,
                                    "'%s' has a character no disk name can hold", o->operands[i]);
        std::memcpy(const_cast<char*>(o->operands[i]), bytes.c_str(), bytes.size() + 1);
    }
    return CommandLineResult::Run;
}

// ---- Words ------------------------------------------------------------------

// A name off the image, fit for a message: control bytes as \xNN, so that
// no name moves the cursor or ends the line; decoded from Shift_JIS where
// the locale is UTF-8 or on a Windows console (shownNameStyle).
struct ShownName {
    ShownName(const char* name, NameStyle style) : shown(nameShown(name, style)), text(shown.c_str()) {}
    ShownName(const ShownName&) = delete;
    ShownName& operator=(const ShownName&) = delete;
    std::string shown;
    const char* text;
};

// Every name goes through the host rule except for standard output, where
// no file is created.
bool keepEveryName(const char* name, char safe[HostNameSize]) {
    std::snprintf(safe, HostNameSize, "%s", name);
    return true;
}

// ---- One run ----------------------------------------------------------------

// An entry chosen to be written: where it is, and the host name it gets
// (for a file in folders, their host names and its own joined by '/').
struct Choice {
    int disk;
    int slot;  // its entry on a disk of this file system; its file on a foreign one
    std::string hostPath;
};

// A foreign file's or folder's name by the host's rule and, unlike this
// file system's names (kept as d88unpack has always written them), with
// control bytes as '_' too: a name holding a newline or moving the cursor
// is no name to leave in a user's folder. False when the host must never
// take it ("." or ".." and, on Windows, a device name).
bool makeForeignHostName(const std::string& name, char safe[HostNameSize]) {
    bool allowed = makeSafeHostName(name.c_str(), safe);
    for (char* c = safe; *c != '\0'; c++)
        if ((unsigned char)*c < 0x20 || *c == 0x7F) *c = '_';
    return allowed;
}

// Where a foreign file goes below the output folder: the host names of its
// folders, outermost first, and its own.
struct HostPath {
    std::vector<std::string> folders;
    std::string name;
    bool renamed = false;  // some name is not the disk's own
    bool refused = false;  // some name must never be created
    std::string refusedName;  // the first such, as the disk spells it

    std::string joined() const {
        std::string path;
        for (const std::string& folder : folders) path += folder + "/";
        return path + name;
    }
};

// The names of file `index` of `mount` and of the folders it is in,
// outermost first. Readers end every folder walk; the steps are bounded
// all the same.
std::vector<std::string> namesOnPath(const Mount& mount, int index) {
    std::vector<std::string> names;
    int count = int(mount.files.size());
    for (int at = index; at >= 0 && at < count && int(names.size()) <= count;
         at = mount.files[size_t(at)].parent)
        names.push_back(mount.files[size_t(at)].name);
    std::reverse(names.begin(), names.end());
    return names;
}

HostPath hostPathOf(const Mount& mount, int index) {
    HostPath host;
    std::vector<std::string> names = namesOnPath(mount, index);
    for (size_t i = 0; i < names.size(); i++) {
        char safe[HostNameSize];
        bool allowed = makeForeignHostName(names[i], safe);
        if (!allowed && !host.refused) {
            host.refused = true;
            host.refusedName = names[i];
        }
        if (names[i] != safe) host.renamed = true;
        if (i + 1 < names.size())
            host.folders.push_back(safe);
        else
            host.name = safe;
    }
    return host;
}

// `operand` as a name (exactly a file's path) or a pattern over the path.
bool namesPath(const char* operand, bool asName, const std::string& path, LetterCase letterCase) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(path.data());
    int length = int(path.size());
    if (!asName) return matchPathPattern(operand, bytes, length, letterCase);
    const unsigned char* given = reinterpret_cast<const unsigned char*>(operand);
    return std::strlen(operand) == path.size() && sameNameBytes(given, bytes, length, letterCase);
}

// The folders below the output folder that a file goes into, entered one
// by one (FolderVisit: created when missing, never through a link) and
// left in turn.
class FolderPath {
public:
    FolderPath() = default;
    FolderPath(const FolderPath&) = delete;
    FolderPath& operator=(const FolderPath&) = delete;
    ~FolderPath() { leave(); }

    // Enters each of `names`. False, with errno set, `*failed` the name that
    // could not be entered and every folder left again, when one cannot be.
    bool enter(const std::vector<std::string>& names, std::string* failed) {
        for (const std::string& name : names) {
            visits_.push_back(std::make_unique<FolderVisit>());
            if (!visits_.back()->enter(name.c_str())) {
                int error = errno;
                visits_.pop_back();
                *failed = name;
                leave();
                errno = error;
                return false;
            }
        }
        return true;
    }

    // Leaves every folder entered, innermost first. False when the folder
    // it started from could not be reached again.
    bool leave() {
        bool back = true;
        while (!visits_.empty()) {
            back = visits_.back()->leave();
            visits_.pop_back();
        }
        return back;
    }

private:
    std::vector<std::unique_ptr<FolderVisit>> visits_;
};

class Getter {
public:
    Getter(D88Image& image, Console& console, const Options& options)
        : image_(image), console_(console), o_(options) {}

    int run();

private:
    bool openImage();
    bool readDirectories();
    int diskOf(int index) const { return o_.disk >= 0 ? o_.disk : index; }
    int disksInScope() const { return o_.disk >= 0 ? 1 : image_.diskCount(); }
    bool entryAt(int disk, int slot, DirEntry* entry) const;
    bool namesAnEntry(const char* operand) const;
    bool matchOperand(const char* operand);
    void chooseEverything();
    bool takeForeign(int disk, const Mount& mount);
    void reportNoMatch(const char* operand);
    int collectChoices();
    void refuseNamesOnSeveralDisks(int count);
    bool oneForStandardOutput(int count);
    void writeChosen();
    bool writeFile(int disk, int slot);
    bool writeForeignFile(int disk, int index);
    void makeDiskFolders(int disk);
    std::vector<std::string> diskFolder(int disk) const;
    bool writeInto(const std::vector<std::string>& folders, const std::string& entryName,
                   const char* hostName, const unsigned char* data, int size, const char* shown,
                   int disk, Placement* placement);
    bool makeFolders(const std::vector<std::string>& folders, const char* shown, int disk);
    FolderWrites& writesIn(const std::vector<std::string>& folders);
    void printWritten(const std::vector<std::string>& folders, const char* written,
                      const DirEntry* entry, int64_t size);
    void noteFaults(int disk, const MountedFile& file, const FileRead& read);
    bool enterFolder();
    void notePartial(const char* name, const EntryCheck& check, int length);
    void noteErrorSector(const char* name);
    void checkImageRead();
    const char* diskLabel(int disk, char* buffer, size_t size) const;

    D88Image& image_;
    Console& console_;
    const Options& o_;
    FileIdentity imageFile_;
    // The files written into each folder, by its path below the output folder.
    std::map<std::string, FolderWrites> writes_;
    bool lost_ = false;  // a folder could not be left: nothing more is written
    bool failed_ = false;
    bool readFailureReported_ = false;
    bool folderEntered_ = false;
    bool folderFailed_ = false;
    NameStyle listedNames_ = NameStyle::Raw;      // names in the listing of files written
    NameStyle messageNames_ = NameStyle::Escaped;  // names in messages
    char whyNotD88_[160] = "";  // why the file looks like no D88 image; empty when it does

    // What the run reads, made ready at its start.
    Volume volume_;
    std::vector<std::array<unsigned char, DirectoryBytes>> directories_;  // of each disk
    bool searched_[MaxDisks] = {};
    // The disks read as the foreign format they show (isForeign_), and its
    // reading of each.
    bool isForeign_[MaxDisks] = {};
    std::vector<Mount> foreign_;
    // Each disk's entries (its foreign files) to write.
    std::vector<std::vector<bool>> chosen_;
    std::vector<Choice> choices_;
    std::vector<bool> operandFound_;
    std::vector<unsigned char> fileData_;
    std::vector<unsigned char> foreignBytes_;
    SectorTrace fileTrace_;
    SectorProblem problems_[MaxProblemsShown];
    OutputFolder outputFolder_;
};

int Getter::run() {
    listedNames_ = shownNameStyle(console_.outShownAsText(), isTerminal(console_.out()), o_.rawNames);
    messageNames_ = shownNameStyle(console_.errShownAsText(), true, o_.rawNames);
    directories_.assign(MaxDisks, {});
    chosen_.assign(MaxDisks, std::vector<bool>(MaxDirEntries, false));
    foreign_.resize(MaxDisks);
    operandFound_.assign(size_t(o_.operandCount), false);
    fileData_.resize(MaxFileBytes);
    if (!openImage()) return 1;
    if (!readDirectories()) return 1;
    for (int i = 0; i < o_.operandCount; i++) operandFound_[i] = matchOperand(o_.operands[i]);
    if (o_.all) chooseEverything();
    int count = collectChoices();
    // What d88unpack would read is read, image or not; but when nothing
    // matches, a file that is no image is the news.
    if (count == 0 && whyNotD88_[0] != '\0') {
        console_.error("d88get: %s: not a D88 image: %s\n", o_.image, whyNotD88_);
        return 1;
    }
    for (int i = 0; i < o_.operandCount; i++)
        if (!operandFound_[i]) reportNoMatch(o_.operands[i]);
    // With --all each disk has a folder of its own.
    if (o_.disk < 0 && image_.diskCount() > 1 && !o_.all) refuseNamesOnSeveralDisks(count);
    if (o_.toStdout) {
        // Standard output gets the one file, or nothing at all.
        if (!failed_ && oneForStandardOutput(count) && !writeFile(choices_[0].disk, choices_[0].slot))
            failed_ = true;
    } else {
        writeChosen();
    }
    checkImageRead();
    return failed_ ? 1 : 0;
}

bool Getter::openImage() {
    const char* path = o_.image;
    image_.useFiles(&hostImageFiles);
    if (!image_.open(path)) {
        console_.error("d88get: %s: cannot open: %s\n", path, openFailureText(image_).c_str());
        return false;
    }
    imageFile_ = identifyFile(path);
    // An image whose disk headers could not be read is not judged: the
    // read error is the news.
    checkImageRead();
    if (image_.readFailed() && image_.diskCount() == 0) return false;
    if (looksLikeD88(image_, whyNotD88_, sizeof whyNotD88_)) whyNotD88_[0] = '\0';
    int count = image_.diskCount();
    if (o_.disk >= count && whyNotD88_[0] != '\0') {
        console_.error("d88get: %s: not a D88 image: %s\n", path, whyNotD88_);
        return false;
    }
    if (o_.disk >= count) {
        console_.error("d88get: %s: no disk %d: it holds %d\n", path, o_.disk, count);
        return false;
    }
    return true;
}

// Reads the directory of every disk searched, as d88unpack reads it. A
// directory that cannot be read in full is not searched: d88unpack writes
// nothing of that disk either. False when the one disk asked for is such.
bool Getter::readDirectories() {
    for (int i = 0; i < disksInScope(); i++) {
        int disk = diskOf(i);
        volume_.open(image_, disk);
        checkImageRead();
        if (!volume_.directoryRead() && whyNotD88_[0] != '\0') {
            // A file that is no image has no directory to speak of.
            if (o_.disk < 0) continue;
            console_.error("d88get: %s: not a D88 image: %s\n", o_.image, whyNotD88_);
            return false;
        }
        // A disk of a format the toolkit reads is read as that format, and
        // never as this file system (whose directory's place may hold
        // anything there).
        // A Volume of its own for each disk: one that is opened again keeps
        // the foreign mount of the disk it read first.
        auto own = std::make_unique<Volume>();
        own->open(image_, disk);
        if (const Mount* mount = own->foreignMount()) {
            if (!takeForeign(disk, *mount) && o_.disk >= 0) return false;
            continue;
        }
        if (!volume_.directoryRead() && volume_.recognition().kind == DiskKind::AnotherFormat) {
            // A disk of another format is not damaged: say what d88ls says of it.
            console_.error("d88get: %s: disk %d is of another format (%s)%s\n", o_.image, disk,
                           volume_.recognition().evidence,
                           o_.disk >= 0 ? "" : "; its files are not searched");
            if (o_.disk >= 0) return false;
            if (o_.all) failed_ = true;
            continue;
        }
        if (!volume_.directoryRead()) {
            console_.error("d88get: %s: the directory of disk %d cannot be read (%d of %d "
                           "bytes)%s\n",
                           o_.image, disk, volume_.directoryBytes(), DirectoryBytes,
                           o_.disk >= 0 ? "" : "; its files are not searched");
            if (o_.disk >= 0) return false;
            if (o_.all) failed_ = true;
            continue;
        }
        std::memcpy(directories_[disk].data(), volume_.directory(), DirectoryBytes);
        searched_[disk] = true;
    }
    if (o_.disk < 0 && image_.moreDisksFollow())
        console_.error("d88get: %s: holds more than %d disks; only the first %d are searched\n",
                       o_.image, MaxDisks, MaxDisks);
    return true;
}

// Takes the files of `disk` as the format it shows reads them. False when
// they cannot be read: said with the reader's evidence, and a failure when
// the disk was asked for (--disk, --all).
bool Getter::takeForeign(int disk, const Mount& mount) {
    if (!mount.filesKnown) {
        bool asked = o_.disk >= 0 || o_.all;
        if (asked) failed_ = true;
        console_.error("d88get: %s: disk %d is %s, but its files cannot be read: %s%s\n", o_.image,
                       disk, mount.format != nullptr ? mount.format->name : "of another format",
                       ShownName(mount.evidence.c_str(), messageNames_).text,
                       asked ? "" : "; its files are not searched");
        return false;
    }
    foreign_[disk] = mount;
    isForeign_[disk] = true;
    chosen_[disk].assign(mount.files.size(), false);
    searched_[disk] = true;
    return true;
}

bool Getter::entryAt(int disk, int slot, DirEntry* entry) const {
    return searched_[disk] && !isForeign_[disk] &&
           decodeDirEntry(directories_[disk].data(), slot, entry);
}

// True when some entry of the disks searched has exactly the name
// `operand`.
bool Getter::namesAnEntry(const char* operand) const {
    for (int i = 0; i < disksInScope(); i++) {
        DirEntry entry;
        for (int k = 0; k < MaxDirEntries && entryAt(diskOf(i), k, &entry); k++)
            if (entryIsNamed(entry, operand)) return true;
        if (!isForeign_[diskOf(i)]) continue;
        for (const MountedFile& file : foreign_[diskOf(i)].files)
            if (!file.folder && file.path == operand) return true;
    }
    return false;
}

// Chooses every entry `operand` names; false when there is none. An operand
// that is exactly a file's name means that file, even when it holds a *, ?
// or [: the name was copied from a listing, and read as a pattern it could
// take other files instead.
bool Getter::matchOperand(const char* operand) {
    bool asName = !isNamePattern(operand) || namesAnEntry(operand);
    bool found = false;
    for (int i = 0; i < disksInScope(); i++) {
        int disk = diskOf(i);
        DirEntry entry;
        for (int k = 0; k < MaxDirEntries && entryAt(disk, k, &entry); k++) {
            bool named = asName ? entryIsNamed(entry, operand)
                                : entryMatches(entry, operand, LetterCase::Exact);
            if (!named) continue;
            chosen_[disk][k] = true;
            found = true;
        }
        if (!isForeign_[disk]) continue;
        const std::vector<MountedFile>& files = foreign_[disk].files;
        for (size_t k = 0; k < files.size(); k++) {
            // Folders are where files go, not files to write.
            if (files[k].folder || !namesPath(operand, asName, files[k].path, LetterCase::Exact))
                continue;
            chosen_[disk][k] = true;
            found = true;
        }
    }
    return found;
}

// --all: every file of every disk searched.
void Getter::chooseEverything() {
    for (int disk = 0; disk < MaxDisks; disk++) {
        DirEntry entry;
        for (int k = 0; k < MaxDirEntries && entryAt(disk, k, &entry); k++) chosen_[disk][k] = true;
        if (!isForeign_[disk]) continue;
        const std::vector<MountedFile>& files = foreign_[disk].files;
        for (size_t k = 0; k < files.size(); k++) chosen_[disk][k] = !files[k].folder;
    }
}

// Says that `operand` names no file, and what it names with letter case
// ignored: "did you mean HELLO.BAS?".
void Getter::reportNoMatch(const char* operand) {
    failed_ = true;
    char message[1024] = "";
    bool pattern = isNamePattern(operand);
    appendText(message, sizeof message, pattern ? "no file matches '%s'" : "no file %s", operand);
    if (o_.disk >= 0) appendText(message, sizeof message, " on disk %d", o_.disk);

    Suggestions meant;
    for (int i = 0; i < disksInScope(); i++) {
        DirEntry entry;
        for (int k = 0; k < MaxDirEntries && entryAt(diskOf(i), k, &entry); k++) {
            if (!entryMatches(entry, operand, LetterCase::Ignored)) continue;
            char name[FileNameSize];
            makeFileName(entry, name);
            meant.add(name);
        }
        if (!isForeign_[diskOf(i)]) continue;
        for (const MountedFile& file : foreign_[diskOf(i)].files)
            if (!file.folder && namesPath(operand, !pattern, file.path, LetterCase::Ignored))
                meant.add(file.path.c_str());
    }
    meant.appendTo(message, sizeof message);
    // The operand and the names meant are bytes as the disk spells them.
    console_.error("d88get: %s: %s\n", o_.image,
                   messageNames_ == NameStyle::Decoded ? nameShown(message, messageNames_).c_str()
                                                       : message);
}

// Lists the entries chosen, in disk and directory order, with their host
// names. Returns how many there are.
int Getter::collectChoices() {
    choices_.clear();
    for (int disk = 0; disk < MaxDisks; disk++) {
        DirEntry entry;
        for (int k = 0; k < MaxDirEntries && entryAt(disk, k, &entry); k++) {
            if (!chosen_[disk][k]) continue;
            char name[FileNameSize], safe[HostNameSize];
            makeFileName(entry, name);
            makeSafeHostName(name, safe);
            choices_.push_back(Choice{disk, k, safe});
        }
        if (!isForeign_[disk]) continue;
        for (size_t k = 0; k < foreign_[disk].files.size(); k++)
            if (chosen_[disk][k])
                choices_.push_back(
                    Choice{disk, int(k), hostPathOf(foreign_[disk], int(k)).joined()});
    }
    return int(choices_.size());
}

// A host name that entries of several disks would get is refused: which of
// them the user wants is theirs to say, with --disk.
void Getter::refuseNamesOnSeveralDisks(int count) {
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return choices_[a].hostPath < choices_[b].hostPath;
    });
    for (int first = 0; first < count;) {
        const std::string& name = choices_[order[first]].hostPath;
        int end = first + 1;
        while (end < count && choices_[order[end]].hostPath == name) end++;
        int firstDisk = choices_[order[first]].disk;
        int lastDisk = choices_[order[end - 1]].disk;
        if (firstDisk != lastDisk) {
            failed_ = true;
            char disks[256] = "";
            int previous = -1;
            for (int i = first; i < end; i++) {
                int disk = choices_[order[i]].disk;
                if (disk == previous) continue;
                bool last = disk == lastDisk;
                appendText(disks, sizeof disks, "%s%d", previous < 0 ? "" : last ? " and " : ", ",
                           disk);
                previous = disk;
            }
            console_.error("d88get: %s: %s is on disks %s: choose one with --disk\n", o_.image,
                           ShownName(name.c_str(), messageNames_).text, disks);
            for (int i = first; i < end; i++)
                chosen_[choices_[order[i]].disk][choices_[order[i]].slot] = false;
        }
        first = end;
    }
}

// True when exactly one file is chosen for standard output; otherwise says
// which were.
bool Getter::oneForStandardOutput(int count) {
    if (count == 1) return true;
    failed_ = true;
    char message[1024] = "";
    constexpr int MaxNamed = 8;
    for (int i = 0; i < count && i < MaxNamed; i++) {
        char label[32];
        appendText(message, sizeof message, "%s%s%s", i == 0 ? "" : ", ",
                   ShownName(choices_[i].hostPath.c_str(), messageNames_).text,
                   diskLabel(choices_[i].disk, label, sizeof label));
    }
    if (count > MaxNamed) appendText(message, sizeof message, ", ...");
    console_.error("d88get: -c writes one file, but %d match: %s\n", count, message);
    return false;
}

// " (disk N)" on an image of several disks, "" on one of a single disk.
const char* Getter::diskLabel(int disk, char* buffer, size_t size) const {
    buffer[0] = '\0';
    if (image_.diskCount() > 1) std::snprintf(buffer, size, " (disk %d)", disk);
    return buffer;
}

void Getter::writeChosen() {
    for (int disk = 0; disk < MaxDisks && !lost_; disk++) {
        // --all keeps every disk's folder and every folder of its files,
        // empty ones too.
        if (o_.all && searched_[disk]) makeDiskFolders(disk);
        for (size_t k = 0; k < chosen_[disk].size() && !lost_; k++)
            if (chosen_[disk][k] && !writeFile(disk, int(k))) failed_ = true;
    }
    outputFolder_.leave();
    folderEntered_ = false;
}

// The folder of `disk` below the output folder: 000, 001, ... with --all
// (as d88unpack names them), none otherwise.
std::vector<std::string> Getter::diskFolder(int disk) const {
    if (!o_.all) return {};
    char name[12];
    std::snprintf(name, sizeof name, "%03d", disk);
    return {name};
}

// Makes the folder of `disk` (--all) and of each folder of its files.
void Getter::makeDiskFolders(int disk) {
    std::vector<std::string> base = diskFolder(disk);
    if (!makeFolders(base, nullptr, disk) || !isForeign_[disk]) return;
    const std::vector<MountedFile>& files = foreign_[disk].files;
    for (size_t k = 0; k < files.size() && !lost_; k++) {
        if (!files[k].folder) continue;
        HostPath host = hostPathOf(foreign_[disk], int(k));
        ShownName shown(files[k].path.c_str(), messageNames_);
        if (host.refused) {
            failed_ = true;
            console_.error("d88get: %s: disk %d: %s: not made: this host does not allow the name "
                           "%s\n",
                           o_.image, disk, shown.text,
                           ShownName(host.refusedName.c_str(), messageNames_).text);
            continue;
        }
        std::vector<std::string> folders = base;
        folders.insert(folders.end(), host.folders.begin(), host.folders.end());
        folders.push_back(host.name);
        if (!makeFolders(folders, shown.text, disk)) continue;
        if (host.renamed) {
            failed_ = true;
            console_.error("d88get: %s: disk %d: %s: made as %s: this host does not take the name "
                           "as it is\n",
                           o_.image, disk, shown.text,
                           ShownName(host.joined().c_str(), messageNames_).text);
        }
    }
}

// Makes `folders` below the output folder, each inside the one before,
// and leaves them. False when one could not be made, said.
bool Getter::makeFolders(const std::vector<std::string>& folders, const char* shown, int disk) {
    if (!enterFolder()) return false;
    FolderPath path;
    std::string failedName;
    if (!path.enter(folders, &failedName)) {
        failed_ = true;
        console_.error("d88get: %s: disk %d%s%s: cannot make the folder %s: %s\n", o_.image, disk,
                       shown != nullptr ? ": " : "", shown != nullptr ? shown : "",
                       ShownName(failedName.c_str(), messageNames_).text, systemReason(errno).c_str());
        return false;
    }
    if (!path.leave()) {
        lost_ = true;
        failed_ = true;
        console_.error("d88get: cannot return from the folder %s: %s; nothing more is written\n",
                       ShownName(folders.front().c_str(), messageNames_).text,
                       systemReason(errno).c_str());
        return false;
    }
    return true;
}

FolderWrites& Getter::writesIn(const std::vector<std::string>& folders) {
    std::string key;
    for (const std::string& folder : folders) key += folder + "/";
    return writes_.try_emplace(key, imageFile_).first->second;
}

// Writes `size` bytes of `data` as `hostName` (by the name of entry
// `entryName`, for names that fold) into `folders` below the output folder,
// each made when missing and never entered through a link. False when it
// was not written, said.
bool Getter::writeInto(const std::vector<std::string>& folders, const std::string& entryName,
                       const char* hostName, const unsigned char* data, int size,
                       const char* shown, int disk, Placement* placement) {
    if (!enterFolder()) return false;
    FolderPath path;
    std::string failedName;
    if (!path.enter(folders, &failedName)) {
        console_.error("d88get: %s: disk %d: %s: not written: cannot make the folder %s: %s\n",
                       o_.image, disk, shown, ShownName(failedName.c_str(), messageNames_).text,
                       systemReason(errno).c_str());
        return false;
    }
    bool written = writesIn(folders).write(entryName.c_str(), hostName, data, size, placement);
    if (!written) {
        int error = errno;
        std::string where = o_.folder != nullptr ? o_.folder : "";
        if (!where.empty() && !isPathSeparator(where.back())) where += "/";
        for (const std::string& folder : folders) where += folder + "/";
        char label[32];
        console_.error("d88get: cannot write %s%s%s: %s\n",
                       ShownName(where.c_str(), messageNames_).text,
                       ShownName(hostName, messageNames_).text, diskLabel(disk, label, sizeof label),
                       whyNotWritten(hostName, imageFile_, error).c_str());
    }
    if (!path.leave()) {
        lost_ = true;
        console_.error("d88get: cannot return from the folder %s: %s; nothing more is written\n",
                       ShownName(folders.front().c_str(), messageNames_).text,
                       systemReason(errno).c_str());
        return false;
    }
    return written;
}

// Lists a file written: its path below the output folder, then as
// d88unpack lists it (an entry of this file system) or its size. Names are
// decoded where the locale is UTF-8 (or on a Windows console), as d88ls
// shows them; else on a terminal a name's control bytes would move the
// cursor or clear the screen, so they are escaped there, as in messages;
// raw in a pipe, as d88unpack lists it.
void Getter::printWritten(const std::vector<std::string>& folders, const char* written,
                          const DirEntry* entry, int64_t size) {
    std::string path;
    for (const std::string& folder : folders) path += folder + "/";
    path += written;
    NameStyle style = listedNames_;
    if (entry != nullptr && style == NameStyle::Raw)
        printListingLine(console_.out(), path.c_str(), *entry);
    else if (entry != nullptr)
        std::fprintf(console_.out(), "%s\n", shownListingLine(path.c_str(), *entry, style).c_str());
    else
        std::fprintf(console_.out(), "%s  %lld\n", nameShown(path.c_str(), style).c_str(),
                     static_cast<long long>(size));
}

// Reads foreign file `index` of `disk` as its format's reader found it and
// writes it: into the same folders below the output folder, or to standard
// output. A file read with faults is written all the same, as read, and
// named with the faults. True when it was written.
bool Getter::writeForeignFile(int disk, int index) {
    if (volume_.index() != disk) volume_.open(image_, disk);
    const MountedFile& file = foreign_[disk].files[size_t(index)];
    FileRead read;
    readMountedFile(volume_.disk(), file, &foreignBytes_, &read);
    checkImageRead();
    ShownName shown(file.path.c_str(), messageNames_);
    if (foreignBytes_.size() > size_t(INT_MAX)) {
        console_.error("d88get: %s: disk %d: %s: not written: %llu bytes is more than a file "
                       "written here can hold\n",
                       o_.image, disk, shown.text,
                       static_cast<unsigned long long>(foreignBytes_.size()));
        return false;
    }
    int size = int(foreignBytes_.size());
    if (o_.toStdout) {
        std::fwrite(foreignBytes_.data(), 1, size_t(size), console_.out());
        noteFaults(disk, file, read);
        return true;
    }
    HostPath host = hostPathOf(foreign_[disk], index);
    if (host.refused) {
        console_.error("d88get: %s: disk %d: %s: not written: this host does not allow the name "
                       "%s\n",
                       o_.image, disk, shown.text,
                       ShownName(host.refusedName.c_str(), messageNames_).text);
        return false;
    }
    std::vector<std::string> folders = diskFolder(disk);
    folders.insert(folders.end(), host.folders.begin(), host.folders.end());
    Placement placement;
    if (!writeInto(folders, file.name, host.name.c_str(), foreignBytes_.data(), size, shown.text,
                   disk, &placement))
        return false;
    if (host.renamed || placement.keptApart) {
        failed_ = true;
        std::string written = host.folders.empty() ? "" : host.joined();
        if (!host.folders.empty()) written.resize(written.size() - host.name.size());
        written += placement.written;
        std::string why = "this host does not take the name as it is";
        if (placement.keptApart)
            why = std::string("on this host its name is that of ") + placement.foldsWith +
                  ", written before";
        console_.error("d88get: %s: disk %d: %s: written as %s: %s\n", o_.image, disk, shown.text,
                       ShownName(written.c_str(), messageNames_).text,
                       ShownName(why.c_str(), messageNames_).text);
    }
    noteFaults(disk, file, read);
    printWritten(folders, placement.written, nullptr, size);
    return true;
}

// Names what the reader and the reading found wrong with `file`, if
// anything: the run then fails, though the file was written as read.
void Getter::noteFaults(int disk, const MountedFile& file, const FileRead& read) {
    unsigned faults = file.faults | read.faults;
    if (faults == 0) return;
    failed_ = true;
    std::string why = file.evidence;
    unsigned newly = read.faults & ~file.faults;
    if (newly != 0) {
        char words[128];
        std::snprintf(words, sizeof words, "%s track %d sector %d %s",
                      (newly & FaultSectorMissing) != 0 ? "a sector is missing, first" : "it reads",
                      read.firstFault.track, read.firstFault.sector,
                      (newly & FaultSectorMissing) != 0 ? "" : "with an error status");
        if (!why.empty()) why += "; ";
        why += words;
    }
    if (why.empty()) why = "its reader found faults";
    console_.error("d88get: %s: disk %d: %s: %s; written as read, zeros where nothing could be "
                   "read\n",
                   o_.image, disk, ShownName(file.path.c_str(), messageNames_).text,
                   ShownName(why.c_str(), messageNames_).text);
}

// Reads the file of entry `slot` of `disk` as d88unpack does and writes it:
// to a host file of the name d88unpack gives it, or to standard output.
// True when it was written.
bool Getter::writeFile(int disk, int slot) {
    if (isForeign_[disk]) return writeForeignFile(disk, slot);
    if (volume_.index() != disk) volume_.open(image_, disk);
    DirEntry entry;
    decodeDirEntry(directories_[disk].data(), slot, &entry);
    EntryCheck check;
    checkEntry(volume_.disk(), entry, fileData_.data(), MaxFileBytes, &fileTrace_,
               o_.toStdout ? keepEveryName : makeSafeHostName, &check);
    checkImageRead();
    char label[32];
    diskLabel(disk, label, sizeof label);
    ShownName shown(check.safeName, messageNames_);
    Placement placement;
    switch (check.fate) {
        case EntryFate::Skipped:
            if (entry.length <= 0)
                console_.error("d88get: %s%s: nothing to write: its end address %04x is not past "
                               "its start %04x\n",
                               shown.text, label, unsigned(entry.endAddress),
                               unsigned(entry.startAddress));
            else
                console_.error("d88get: %s%s: nothing to write: nothing could be read from its "
                               "first sector, TRK:%02x SEC:%02x\n",
                               shown.text, label, unsigned(entry.startTrack),
                               unsigned(entry.startSector));
            return false;
        case EntryFate::NameRefused:
            console_.error("d88get: %s%s: not written: this host does not allow the name\n",
                           shown.text, label);
            return false;
        case EntryFate::Whole:
        case EntryFate::Partial: break;
    }
    std::vector<std::string> folders = diskFolder(disk);
    if (o_.toStdout) {
        std::fwrite(fileData_.data(), 1, size_t(entry.length), console_.out());
    } else {
        char entryName[FileNameSize];
        makeFileName(entry, entryName);
        if (!writeInto(folders, entryName, check.safeName, fileData_.data(), entry.length,
                       shown.text, disk, &placement))
            return false;
    }
    if (placement.keptApart) {
        failed_ = true;
        console_.error("d88get: %s%s: written as %s: on this host its name is that of %s, "
                       "written before\n",
                       shown.text, label, ShownName(placement.written, messageNames_).text,
                       ShownName(placement.foldsWith, messageNames_).text);
    }
    if (check.fate == EntryFate::Partial) notePartial(shown.text, check, entry.length);
    if (tookErrorSector(fileTrace_)) noteErrorSector(shown.text);
    if (o_.toStdout) return true;
    printWritten(folders, placement.written, &entry, entry.length);
    return true;
}

// Enters the folder -C names, creating it if need be, before the first file
// is written. False when it cannot be, said once.
bool Getter::enterFolder() {
    if (o_.folder == nullptr || folderEntered_) return true;
    if (folderFailed_) return false;
    const char* step = "";
    if (!outputFolder_.enter(o_.folder, &step)) {
        console_.error("d88get: cannot %s the folder %s: %s\n", step, o_.folder,
                       systemReason(errno).c_str());
        folderFailed_ = true;
        return false;
    }
    folderEntered_ = true;
    return true;
}

void Getter::notePartial(const char* name, const EntryCheck& check, int length) {
    char label[32];
    console_.error("d88get: %s%s: only %d of %d bytes could be read; the rest is written as "
                   "zeros\n",
                   name, diskLabel(volume_.index(), label, sizeof label), check.delivered, length);
}

// The bytes are written as the dump holds them; the message names the
// first sector read with an error.
void Getter::noteErrorSector(const char* name) {
    int count = findSectorProblems(fileTrace_, nullptr, problems_, MaxProblemsShown);
    int first = 0;
    while (first < count && (problems_[first].faults & FaultErrorStatus) == 0) first++;
    char label[32];
    console_.error("d88get: %s%s: read through a sector with an error status", name,
                   diskLabel(volume_.index(), label, sizeof label));
    FILE* err = console_.err();
    if (first < count) {
        std::fputs(", ", err);
        printProblemText(err, problems_[first]);
    }
    std::fputs("; written as the dump holds it\n", err);
    std::fflush(err);
}

// Reports a read error of the image the first time one has occurred.
void Getter::checkImageRead() {
    if (readFailureReported_ || !image_.readFailed()) return;
    readFailureReported_ = true;
    failed_ = true;
    console_.error("d88get: %s: read error: %s; what could not be read counts as missing\n",
                   o_.image, std::strerror(image_.readError()));
}

}  // namespace

const CommandLineSpec& getCommandLine() { return GetCommandLine; }

int runGet(int argc, char** argv, D88Image& image, FILE* out, FILE* err) {
    Console console(out, err, "d88get: cannot write to standard output\n");
    Options options;
    switch (parseArguments(argc, argv, &options, console)) {
        case CommandLineResult::Exit: return console.finish() ? 0 : 1;
        case CommandLineResult::UsageError: return 1;
        case CommandLineResult::Run: break;
    }
    if (options.toStdout) console.passBytes();
    int status = std::make_unique<Getter>(image, console, options)->run();
    image.open(nullptr);
    // Lines or bytes that did not arrive fail the run, even when every file
    // was written.
    return console.finish() ? status : 1;
}

}  // namespace d88
