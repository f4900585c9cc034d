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
};

const char* const GetUsage[] = {"IMAGE [--disk N] [-C DIR] [-c] NAME|PATTERN...", nullptr};

const OptionSpec GetOptions[] = {
    {DiskOption, 0, "disk", "N",
     "only disk N, counted from 0 as d88unpack's folders (needed for a name that is on more "
     "than one disk)"},
    {FolderOption, 'C', nullptr, "DIR",
     "write into DIR instead of the current folder; DIR is created when missing, its parent "
     "never"},
    {StdoutOption, 'c', "stdout", nullptr,
     "write the one file named to standard output, and nothing else"},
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
    "MAIN. for a blank extension): bytes as given, letter case included. An\n"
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
    if (o->operandCount == 0) return usageError(console, "no NAME or PATTERN given");
    if (o->toStdout && o->folder != nullptr)
        return usageError(console, "-c writes to standard output: -C has no use there");
    // Names and patterns are matched against the entries' own bytes: on
    // Windows the command line's text is turned into them (Shift_JIS), in
    // place, since it never grows.
    for (int i = 0; i < o->operandCount; i++) {
        std::string bytes;
        if (!entryTextOfArgument(o->operands[i], &bytes))
            return commandLineError(GetCommandLine, console,
                                    "'%s' has a character no disk name can hold", o->operands[i]);
        std::memcpy(const_cast<char*>(o->operands[i]), bytes.c_str(), bytes.size() + 1);
    }
    return CommandLineResult::Run;
}

// ---- Words ------------------------------------------------------------------

// A name off the image, fit for a message: control bytes as \xNN, so that
// no name moves the cursor or ends the line; on a Windows console, decoded
// from Shift_JIS, as the console shows the messages as UTF-8 text.
struct ShownName {
    ShownName(const char* name, const Console& console) {
        std::snprintf(text, sizeof text, "%s", nameShown(name, messageStyle(console)).c_str());
    }
    static NameStyle messageStyle(const Console& console) {
        return console.errShownAsText() ? NameStyle::Decoded : NameStyle::Escaped;
    }
    char text[4 * KeptNameSize];
};

// Every name goes through the host rule except for standard output, where
// no file is created.
bool keepEveryName(const char* name, char safe[HostNameSize]) {
    std::snprintf(safe, HostNameSize, "%s", name);
    return true;
}

// ---- One run ----------------------------------------------------------------

// An entry chosen to be written: where it is, and the host name it gets.
struct Choice {
    int disk;
    int slot;
    char hostName[HostNameSize];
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
    void reportNoMatch(const char* operand);
    int collectChoices();
    void refuseNamesOnSeveralDisks(int count);
    bool oneForStandardOutput(int count);
    void writeChosen();
    bool writeFile(int disk, int slot);
    bool enterFolder();
    void notePartial(const char* name, const EntryCheck& check, int length);
    void noteErrorSector(const char* name);
    void checkImageRead();
    const char* diskLabel(int disk, char* buffer, size_t size) const;

    D88Image& image_;
    Console& console_;
    const Options& o_;
    FileIdentity imageFile_;
    FolderWrites writes_{FileIdentity()};
    bool failed_ = false;
    bool readFailureReported_ = false;
    bool folderEntered_ = false;
    bool folderFailed_ = false;
    bool escapeNames_ = false;  // the listing goes to a terminal
    char whyNotD88_[160] = "";  // why the file looks like no D88 image; empty when it does

    // What the run reads, made ready at its start.
    Volume volume_;
    std::vector<std::array<unsigned char, DirectoryBytes>> directories_;  // of each disk
    bool searched_[MaxDisks] = {};
    std::vector<std::array<bool, MaxDirEntries>> chosen_;  // each disk's entries to write
    std::vector<Choice> choices_;
    std::vector<bool> operandFound_;
    std::vector<unsigned char> fileData_;
    SectorTrace fileTrace_;
    SectorProblem problems_[MaxProblemsShown];
    OutputFolder outputFolder_;
};

int Getter::run() {
    escapeNames_ = isTerminal(console_.out());
    directories_.assign(MaxDisks, {});
    chosen_.assign(MaxDisks, {});
    choices_.resize(MaxChosen);
    operandFound_.assign(size_t(o_.operandCount), false);
    fileData_.resize(MaxFileBytes);
    if (!openImage()) return 1;
    if (!readDirectories()) return 1;
    for (int i = 0; i < o_.operandCount; i++) operandFound_[i] = matchOperand(o_.operands[i]);
    int count = collectChoices();
    // What d88unpack would read is read, image or not; but when nothing
    // matches, a file that is no image is the news.
    if (count == 0 && whyNotD88_[0] != '\0') {
        console_.error("d88get: %s: not a D88 image: %s\n", o_.image, whyNotD88_);
        return 1;
    }
    for (int i = 0; i < o_.operandCount; i++)
        if (!operandFound_[i]) reportNoMatch(o_.operands[i]);
    if (o_.disk < 0 && image_.diskCount() > 1) refuseNamesOnSeveralDisks(count);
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
    writes_ = FolderWrites(imageFile_);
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
        if (!volume_.directoryRead() && volume_.recognition().kind == DiskKind::AnotherFormat) {
            // A disk of another format is not damaged: say what d88ls says of it.
            console_.error("d88get: %s: disk %d is of another format (%s)%s\n", o_.image, disk,
                           volume_.recognition().evidence,
                           o_.disk >= 0 ? "" : "; its files are not searched");
            if (o_.disk >= 0) return false;
            continue;
        }
        if (!volume_.directoryRead()) {
            console_.error("d88get: %s: the directory of disk %d cannot be read (%d of %d "
                           "bytes)%s\n",
                           o_.image, disk, volume_.directoryBytes(), DirectoryBytes,
                           o_.disk >= 0 ? "" : "; its files are not searched");
            if (o_.disk >= 0) return false;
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

bool Getter::entryAt(int disk, int slot, DirEntry* entry) const {
    return searched_[disk] && decodeDirEntry(directories_[disk].data(), slot, entry);
}

// True when some entry of the disks searched has exactly the name
// `operand`.
bool Getter::namesAnEntry(const char* operand) const {
    for (int i = 0; i < disksInScope(); i++) {
        DirEntry entry;
        for (int k = 0; k < MaxDirEntries && entryAt(diskOf(i), k, &entry); k++)
            if (entryIsNamed(entry, operand)) return true;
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
    }
    return found;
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
    }
    meant.appendTo(message, sizeof message);
    // The operand and the names meant are bytes as the disk spells them.
    console_.error("d88get: %s: %s\n", o_.image,
                   console_.errShownAsText() ? nameShown(message, NameStyle::Decoded).c_str() : message);
}

// Lists the entries chosen, in disk and directory order, with their host
// names. Returns how many there are.
int Getter::collectChoices() {
    int count = 0;
    for (int disk = 0; disk < MaxDisks; disk++) {
        DirEntry entry;
        for (int k = 0; k < MaxDirEntries && entryAt(disk, k, &entry); k++) {
            if (!chosen_[disk][k]) continue;
            Choice& choice = choices_[count++];
            choice.disk = disk;
            choice.slot = k;
            char name[FileNameSize];
            makeFileName(entry, name);
            makeSafeHostName(name, choice.hostName);
        }
    }
    return count;
}

// A host name that entries of several disks would get is refused: which of
// them the user wants is theirs to say, with --disk.
void Getter::refuseNamesOnSeveralDisks(int count) {
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return std::strcmp(choices_[a].hostName, choices_[b].hostName) < 0;
    });
    for (int first = 0; first < count;) {
        const char* name = choices_[order[first]].hostName;
        int end = first + 1;
        while (end < count && std::strcmp(choices_[order[end]].hostName, name) == 0) end++;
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
                           ShownName(name, console_).text, disks);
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
                   ShownName(choices_[i].hostName, console_).text,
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
    for (int disk = 0; disk < MaxDisks; disk++)
        for (int k = 0; k < MaxDirEntries; k++)
            if (chosen_[disk][k] && !writeFile(disk, k)) failed_ = true;
    outputFolder_.leave();
    folderEntered_ = false;
}

// Reads the file of entry `slot` of `disk` as d88unpack does and writes it:
// to a host file of the name d88unpack gives it, or to standard output.
// True when it was written.
bool Getter::writeFile(int disk, int slot) {
    if (volume_.index() != disk) volume_.open(image_, disk);
    DirEntry entry;
    decodeDirEntry(directories_[disk].data(), slot, &entry);
    EntryCheck check;
    checkEntry(volume_.disk(), entry, fileData_.data(), MaxFileBytes, &fileTrace_,
               o_.toStdout ? keepEveryName : makeSafeHostName, &check);
    checkImageRead();
    char label[32];
    diskLabel(disk, label, sizeof label);
    ShownName shown(check.safeName, console_);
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
    if (o_.toStdout) {
        std::fwrite(fileData_.data(), 1, size_t(entry.length), console_.out());
    } else {
        if (!enterFolder()) return false;
        char entryName[FileNameSize];
        makeFileName(entry, entryName);
        if (!writes_.write(entryName, check.safeName, fileData_.data(), entry.length, &placement)) {
            int error = errno;
            const char* folder = o_.folder != nullptr ? o_.folder : "";
            size_t length = std::strlen(folder);
            const char* separator = length > 0 && !isPathSeparator(folder[length - 1]) ? "/" : "";
            console_.error("d88get: cannot write %s%s%s%s: %s\n", folder, separator, shown.text,
                           label, whyNotWritten(check.safeName, imageFile_, error).c_str());
            return false;
        }
    }
    if (placement.keptApart) {
        failed_ = true;
        console_.error("d88get: %s%s: written as %s: on this host its name is that of %s, "
                       "written before\n",
                       shown.text, label, ShownName(placement.written, console_).text,
                       ShownName(placement.foldsWith, console_).text);
    }
    if (check.fate == EntryFate::Partial) notePartial(shown.text, check, entry.length);
    if (tookErrorSector(fileTrace_)) noteErrorSector(shown.text);
    if (o_.toStdout) return true;
    // On a terminal a name's control bytes would move the cursor or clear
    // the screen: shown escaped there, as in messages (decoded on a Windows
    // console); raw in a pipe, as d88unpack lists it.
    if (console_.outShownAsText())
        std::fprintf(console_.out(), "%s\n",
                     shownListingLine(placement.written, entry, NameStyle::Decoded).c_str());
    else if (escapeNames_)
        std::fprintf(console_.out(), "%s\n",
                     shownListingLine(placement.written, entry, NameStyle::Escaped).c_str());
    else
        printListingLine(console_.out(), placement.written, entry);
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
