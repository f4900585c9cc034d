// SPDX-License-Identifier: MIT
// conv.cpp - the d88conv command line, the conversions, and the lines it
// prints.
//
// Every input is read whole first and never written; every output is made
// whole in a temporary file beside it and only then takes its name
// (host/rewrite.h), replacing an existing file only with --force, and never
// an input under any of its names.

#include "programs/d88conv/conv.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/files.h"
#include "host/rewrite.h"
#include "host/system.h"
#include "image/d88_image.h"
#include "image/disk_extent.h"
#include "image/disk_rewrite.h"
#include "image/raw_image.h"
#include "programs/d88conv/conv_words.h"
#include "programs/shared/command_line.h"

namespace d88 {

namespace {

// ---- The command line's table ---------------------------------------------

enum ConvOptionId {
    // Options that have a short letter use that character as their id; the long-only ones count up
    // from 256, past any value a single byte can have, so no id of the one kind equals one of the
    // other.
    ForceOption = 'f',
    OutputOption = 'o',
    DiskOption = 256,
    ToOption,
    FillOption,
    GeometryOption,
    NameOption,
    SplitOption,
    JoinOption,
};

// One usage line for each form of the command; the null entry ends the list.
const char* const ConvUsage[] = {
    "[--disk N] [--fill BYTE] [--force] IMAGE.d88 OUT.2hd",
    "[--geometry C,H,S,SIZE] [--name NAME] [--force] RAW.2hd OUT.d88",
    "[--disk N] [--force] IMAGE.d88 OUT.d88",
    "--split [-o PATTERN] [--force] IMAGE.d88",
    "--join [--force] IMAGE.d88... -o OUT.d88",
    nullptr,
};

// Each entry gives the id, the short letter (0 for none), the long name, the name of the value it
// takes (null for a flag) and its help text.
const OptionSpec ConvOptions[] = {
    {ToOption, 0, "to", "KIND",
     "write KIND: raw (a plain sector image) or d88; needed when OUT's extension does not say"},
    {DiskOption, 0, "disk", "N",
     "only disk N, counted from 0 (needed for a raw image when the image holds more than "
     "one)"},
    {FillOption, 0, "fill", "BYTE",
     "write missing sectors as BYTE (0 to 255, or 0x00 to 0xFF) and name them, instead of "
     "refusing the disk"},
    {GeometryOption, 0, "geometry", "C,H,S,SIZE",
     "the raw image's cylinders, heads, sectors per track and bytes per sector, instead of "
     "the common geometry its size has"},
    {NameOption, 0, "name", "NAME", "the new D88 disk's name (up to 16 bytes; none by default)"},
    {SplitOption, 0, "split", nullptr,
     "write each disk of IMAGE as a D88 image of its own, its bytes as they are"},
    {JoinOption, 0, "join", nullptr, "write the images given back to back as one image"},
    {OutputOption, 'o', "output", "FILE",
     "the file to write; with --split a PATTERN whose run of # is the disk number "
     "(default: IMAGE's name with -### before its extension, in the current folder)"},
    {ForceOption, 'f', "force", nullptr, "replace a file that exists already"},
    {HelpOptionId, 'h', "help", nullptr, "show this help and exit"},
    {VersionOptionId, 0, "version", nullptr, "show the version and exit"},
};
// Checked at compile time, so adding an option can never overflow the table the command-line
// reader keeps.
static_assert(sizeof ConvOptions / sizeof ConvOptions[0] <= MaxCommandLineOptions);

// The sizes in this help text are written out by hand and are not taken from knownGeometries. If
// that table changes, this text must change with it.
const CommandLineSpec ConvCommandLine = {
    "d88conv",
    ConvUsage,
    "Write a disk of a D88 image as a plain sector image (.2d, .2dd, .2hd, .hdm,\n"
    "...), a plain sector image as a D88 disk, each disk of an image as a file\n"
    "of its own, or several images as one.\n",
    ConvOptions,
    int(sizeof ConvOptions / sizeof ConvOptions[0]),
    "every later argument is an operand",
    "OUT's extension tells what to write: .2d .2dd .2hd .hdm .xdf .dsk .img .ima\n"
    "a raw image, .d88 .d77 .88d .d68 a D88 image; --to says it for any other.\n"
    "\n"
    "A disk goes to a raw image only when its tracks hold one sector size, every\n"
    "sector number once each, and IDs that match their place: otherwise it is\n"
    "refused, naming the first place that shows why. Sectors stored with an error\n"
    "status or a deleted-data mark are copied as stored, and named.\n"
    "\n"
    "A raw image's geometry comes from its size: 163840 1D 40,1,16,256;\n"
    "327680 2D 40,2,16,256; 655360 2DD 80,2,16,256 or 80,2,8,512 (give\n"
    "--geometry); 737280 2DD 80,2,9,512; 1025024 2HD 77,2,26,256;\n"
    "1261568 2HD 77,2,8,1024; 1474560 2HD 80,2,18,512.\n"
    "\n"
    "A D88 image written as a D88 image (--to d88, or OUT.d88) is rewritten with\n"
    "its tracks in order and its size fields right, every sector as it was.\n"
    "\n"
    "Nothing is written over an input, nor over an existing file without --force;\n"
    "each file appears only once it is whole.\n"
    "\n"
    "Exit status: 0 when everything asked for was written, 1 otherwise.\n",
};

// Convert is the default; --split and --join each pick their own mode.
enum class Mode { Convert, Split, Join };
// Unknown lasts until --to or OUT's extension says which kind to write.
enum class Kind { Unknown, Raw, D88 };

// Everything the command line gave, filled in by takeOption and then completed and checked by
// checkOptions. An option given twice keeps its last value.
struct Options {
    Mode mode = Mode::Convert;
    Kind to = Kind::Unknown;
    // -1 means --disk was not given. Every check tests for >= 0.
    int disk = -1;
    // -1 means no fill byte. rawImageBytes takes -1 to mean that missing sectors are refused, not
    // written.
    int fill = -1;
    // Needed because `geometry` has no value that means "not given": its fields start at 0.
    bool geometryGiven = false;
    RawGeometry geometry;
    std::string name;
    bool force = false;
    // Null until -o gives it, or until checkOptions takes it from a second operand.
    const char* output = nullptr;
    std::vector<const char*> operands;
};

// The largest raw image read: far more than any floppy disk.
constexpr int64_t MaxRawBytes = int64_t(64) << 20;

// ---- The command line -------------------------------------------------------

// A whole number from `text` (decimal, or hexadecimal after 0x) up to
// `max`; false for anything else.
bool readNumber(const char* text, long max, long* value) {
    // A leading 0x or 0X chooses base 16. For example, "0xFF" leaves "FF" to read, which gives
    // 255.
    bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    // A digit is required first because strtol would also accept leading spaces and a sign. So
    // "-1", "+5", " 7", "" and a bare "0x" are all refused here, and a number that passes is never
    // negative.
    if (!(hex ? std::isxdigit((unsigned char)*digits) : std::isdigit((unsigned char)*digits)))
        return false;
    char* end = nullptr;
    // errno is cleared so that an ERANGE seen afterwards comes from this strtol call alone.
    errno = 0;
    long number = std::strtol(digits, &end, hex ? 16 : 10);
    // `end` must reach the end of the text, so trailing text such as "12a" is refused. Each caller
    // sets its own `max`: 255 for --fill and 2^20 for a geometry field.
    if (*end != '\0' || errno != 0 || number > max) return false;
    *value = number;
    return true;
}

// "C,H,S,SIZE": four numbers, each at least 1.
bool readGeometry(const char* text, RawGeometry* geometry) {
    // Pointers to the four fields in the order they are written, so a single loop fills all of
    // them.
    int* fields[] = {&geometry->cylinders, &geometry->heads, &geometry->sectors,
                     &geometry->sectorSize};
    std::string rest = text;
    for (int i = 0; i < 4; i++) {
        size_t comma = rest.find(',');
        bool last = i == 3;
        // Fields 0 to 2 must end in a comma and field 3 must not, so there are exactly four
        // fields. Tracing "40,2,16": at i = 2 the rest "16" has no comma although it is not the
        // last field, so the text is refused. "40,2,16,256,1" is refused at i = 3, where a comma
        // remains.
        if (last != (comma == std::string::npos)) return false;
        std::string field = rest.substr(0, comma);
        long value = 0;
        // The 2^20 limit only keeps each field within an int. Whether a D88 disk can hold the
        // geometry is decided later, by geometryFitsD88 in chooseGeometry.
        if (!readNumber(field.c_str(), 1L << 20, &value) || value < 1) return false;
        *fields[i] = int(value);
        if (!last) rest = rest.substr(comma + 1);
    }
    // A geometry given on the command line always numbers its sectors from 1.
    geometry->firstSector = 1;
    return true;
}

// Takes one item from the command line and checks only its own value. Checks that span several
// options, and the mode, are left to checkOptions.
CommandLineResult takeOption(const CommandLineItem& item, Options* o, Console& console) {
    const char* value = item.value;
    long number = 0;
    switch (item.id) {
        // Operands are kept in the order given. checkOptions may take the second one as OUT.
        case OperandId: o->operands.push_back(value); break;
        case ForceOption: o->force = true; break;
        case OutputOption: o->output = value; break;
        case SplitOption: o->mode = Mode::Split; break;
        case JoinOption: o->mode = Mode::Join; break;
        case ToOption:
            if (std::strcmp(value, "raw") == 0)
                o->to = Kind::Raw;
            else if (std::strcmp(value, "d88") == 0)
                o->to = Kind::D88;
            else
                return commandLineError(ConvCommandLine, console,
                                        "bad --to '%s': raw or d88", value);
            break;
        case DiskOption:
            if (!readNumber(value, D88Image::MaxDisks - 1, &number))
                return commandLineError(ConvCommandLine, console,
                                        "bad --disk '%s': a number from 0 to 63", value);
            o->disk = int(number);
            break;
        case FillOption:
            if (!readNumber(value, 255, &number))
                return commandLineError(ConvCommandLine, console,
                                        "bad --fill '%s': a byte, 0 to 255 or 0x00 to 0xFF", value);
            o->fill = int(number);
            break;
        case GeometryOption:
            if (!readGeometry(value, &o->geometry))
                return commandLineError(ConvCommandLine, console,
                                        "bad --geometry '%s': cylinders,heads,sectors,bytes "
                                        "such as 40,2,16,256",
                                        value);
            o->geometryGiven = true;
            break;
        // The name is checked after conversion to the bytes a disk name holds. The length limit
        // below therefore counts those bytes, not the characters typed.
        case NameOption:
            if (!entryTextOfArgument(value, false, &o->name))
                return commandLineError(ConvCommandLine, console,
                                        "'%s' has a character no disk name can hold", value);
            if (o->name.size() > HeaderNameSize)
                return commandLineError(ConvCommandLine, console,
                                        "--name '%s' is longer than a disk name's 16 bytes",
                                        value);
            break;
    }
    return CommandLineResult::Run;
}

// Whether the operands and options go together for the mode asked.
CommandLineResult checkOptions(Options* o, Console& console) {
    // The message goes in as a %s argument, so a % inside it is never read as a format.
    auto error = [&](const char* message) {
        return commandLineError(ConvCommandLine, console, "%s", message);
    };
    size_t count = o->operands.size();
    // In Convert mode, two operands with no -o mean IMAGE then OUT. For example, "a.d88 b.2hd"
    // writes b.2hd. If -o is also given, both operands stay and the check below refuses them.
    if (o->mode == Mode::Convert && o->output == nullptr && count == 2) {
        o->output = o->operands[1];
        o->operands.pop_back();
        count = 1;
    }
    if (count == 0) return error("no image given");
    switch (o->mode) {
        case Mode::Convert:
            if (count > 1 || o->output == nullptr)
                return error("give one image and one file to write (OUT, or -o OUT)");
            break;
        case Mode::Split:
            if (count > 1) return error("--split takes one image");
            break;
        // --join accepts any number of images, even one. What it needs is -o.
        case Mode::Join:
            if (o->output == nullptr) return error("--join needs -o OUT for the image it writes");
            break;
    }
    bool converting = o->mode == Mode::Convert;
    // Split and join copy bytes as they are, so every option that changes a disk is refused there.
    // -o and --force still apply.
    if (!converting && (o->to != Kind::Unknown || o->disk >= 0 || o->fill >= 0 ||
                        o->geometryGiven || !o->name.empty()))
        return error("--split and --join copy disks as they are: --to, --disk, --fill, "
                     "--geometry and --name have no use there");
    return CommandLineResult::Run;
}

CommandLineResult parseArguments(int argc, char** argv, Options* o, Console& console) {
    CommandLineReader reader(ConvCommandLine, argc, argv, console);
    CommandLineItem item;
    // Recorded separately because the mode keeps only the last of --split and --join. Without
    // these flags, giving both would go unnoticed.
    bool split = false, join = false;
    while (reader.next(&item)) {
        split = split || item.id == SplitOption;
        join = join || item.id == JoinOption;
        CommandLineResult result = takeOption(item, o, console);
        if (result != CommandLineResult::Run) return result;
    }
    // The reader stops on a malformed argument, or on help or version, and its result then decides
    // the outcome before any option check runs.
    if (reader.result() != CommandLineResult::Run) return reader.result();
    if (split && join)
        return commandLineError(ConvCommandLine, console, "--split and --join go one at a time");
    return checkOptions(o, console);
}

// ---- Files ------------------------------------------------------------------

bool endsWith(const std::string& text, const char* end) {
    // Only `text` is lowered, so `end` must be written in lower case. For example, "DISK.D88"
    // matches ".d88".
    size_t length = std::strlen(end);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; i++)
        if (std::tolower((unsigned char)text[text.size() - length + i]) != end[i]) return false;
    return true;
}

// What a file's extension says it holds.
Kind kindOfName(const char* path) {
    // Raw extensions are tried before D88 ones. No extension in one list ends with one from the
    // other, so the order changes no result.
    static const char* const raw[] = {".2d", ".2dd", ".2hd", ".hdm", ".xdf", ".dsk", ".img", ".ima"};
    static const char* const d88[] = {".d88", ".d77", ".88d", ".d68"};
    for (const char* end : raw)
        if (endsWith(path, end)) return Kind::Raw;
    for (const char* end : d88)
        if (endsWith(path, end)) return Kind::D88;
    return Kind::Unknown;
}

// An input, read whole, and which file it is.
struct Input {
    // Points at the argument as given; it must outlive the Input.
    const char* path = nullptr;
    std::vector<unsigned char> bytes;
    // Used to refuse any output that is the same file as this input.
    FileIdentity identity;
};

// Reads the regular file `path`, up to `max` bytes.
bool readInput(const char* path, int64_t max, Input* input, Console& console) {
    input->path = path;
    HeldImage held;
    RewriteError failure;
    // Only the failure kind NotRegular gets its own message; every other failure is reported with
    // the host's reason.
    if (held.hold(path, false, &failure) != HoldResult::Done) {
        if (failure.kind == RewriteFailure::NotRegular)
            console.error("d88conv: %s: not a regular file\n", path);
        else
            console.error("d88conv: %s: cannot open: %s\n", path,
                          systemReason(failure.error, failure.code).c_str());
        return false;
    }
    input->identity = identifyFile(path);
    ByteSource source = held.source();
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (source.size > max) {
        console.error("d88conv: %s: %lld bytes, more than the %lld this reads\n", path,
                      (long long)source.size, (long long)max);
        return false;
    }
    input->bytes.resize(size_t(source.size));
    size_t done = 0;
    // A read may return fewer bytes than asked, so the loop goes on from where the last read
    // stopped.
    while (done < input->bytes.size()) {
        long got = source.readAt(source.context, int64_t(done), input->bytes.data() + done,
                                 input->bytes.size() - done);
        if (got <= 0) {
            // 0 means the file turned out shorter than its size. EIO gives the message a reason,
            // since that case sets no errno. For a negative result, the message uses whatever
            // errno the read left.
            if (got == 0) errno = EIO;  // it shrank while it was read
            console.error("d88conv: %s: cannot read: %s\n", path, systemReason(errno).c_str());
            return false;
        }
        done += size_t(got);
    }
    return true;
}

// Whether `path` may be written: never an input, never an existing file
// without --force. Asked before any work, and again as it is written.
bool mayWrite(const char* path, const Options& o, const std::vector<FileIdentity>& inputs,
              Console& console) {
    // Compares file identities, not paths, so another name for an input is refused too.
    FileIdentity there = identifyFile(path);
    for (const FileIdentity& input : inputs)
        if (sameFile(there, input)) {
            console.error("d88conv: %s: that is an input; nothing is written over it\n", path);
            return false;
        }
    FileStatus status;
    // Without --force, any entry found at `path` counts as existing.
    if (!o.force && hostCalls.linkStatus(path, &status) == 0) {
        console.error("d88conv: %s: exists already (--force replaces it)\n", path);
        return false;
    }
    return true;
}

bool writeOutput(const char* path, const std::vector<unsigned char>& bytes, const Options& o,
                 const std::vector<FileIdentity>& inputs, Console& console) {
    // Checked again just before writing because time has passed since the first check. If the file
    // appears after this point, writeWholeFile without --force fails at "create" with EEXIST, and
    // that case is reported below with the same words as mayWrite.
    if (!mayWrite(path, o, inputs, console)) return false;
    RewriteError failure;
    if (writeWholeFile(path, bytes.data(), bytes.size(), o.force, &failure)) return true;
    if (failure.error == EEXIST && std::strcmp(failure.step, "create") == 0)
        console.error("d88conv: %s: exists already (--force replaces it)\n", path);
    else
        console.error("d88conv: %s: cannot %s: %s; nothing written\n", path, failure.step,
                      systemReason(failure.error, failure.code).c_str());
    return false;
}

// The image of `input`'s bytes, opened.
bool openImage(const Input& input, MemoryBytes* memory, D88Image* image, Console& console) {
    *memory = MemoryBytes{input.bytes.data(), input.bytes.size()};
    // The image reads through `memory`, which points into input.bytes. Both must outlive `image`,
    // and every caller declares them in the same scope, before the image.
    image->open(memorySource(memory));
    // No disk at all means the bytes are shorter than a single disk header.
    if (image->diskCount() > 0) return true;
    console.error("d88conv: %s: no D88 disk in it (shorter than a disk header)\n", input.path);
    return false;
}

// Used only in toD88's summary line; any media type not listed here prints as "other".
const char* mediaName(int mediaType) {
    switch (mediaType) {
        case MediaType2D: return "2D";
        case MediaType2DD: return "2DD";
        case MediaType2HD: return "2HD";
        default: return "other";
    }
}

// ---- D88 to raw ---------------------------------------------------------------

// Tells why the disk is no raw image: the first place that shows it (the
// first a fill byte does not mend, when one is given) and how many more.
void refuseRaw(const Input& input, int disk, const RawPlan& plan, const Options& o,
               Console& console) {
    // The caller refuses only when planRawImage has returned false, so at least one fault is kept
    // and front() exists.
    const RawFinding* first = &plan.faults.front();
    // With --fill, missing sectors count as mended. The first fault of any other kind is named
    // instead. If every fault is a missing sector, the first stays; refusal then came from
    // MaxFilledBytes alone.
    if (o.fill >= 0)
        for (const RawFinding& finding : plan.faults)
            if (finding.fault != RawFault::MissingSector) {
                first = &finding;
                break;
            }
    console.error("d88conv: %s: disk %d cannot be written as a raw image: %s", input.path, disk,
                  rawFaultText(*first, plan).c_str());
    // faultCount goes on counting after MaxKept faults have been kept, so this total is complete.
    if (plan.faultCount > 1)
        console.error(" (%lld places in all)", (long long)plan.faultCount);
    console.error("; nothing written\n");
    // Without a fill byte, the message suggests one only if one would make the disk whole. With a
    // fill byte, and missing sectors as the only faults, fillable was false only because the
    // filled size exceeds MaxFilledBytes.
    if (o.fill < 0 && plan.fillable())
        console.error("d88conv: --fill BYTE writes the %lld missing sectors as that byte\n",
                      (long long)plan.missingCount);
    else if (o.fill >= 0 && plan.faultCount == plan.missingCount)
        console.error("d88conv: filled, it would be larger than the %lld bytes --fill makes\n",
                      (long long)RawPlan::MaxFilledBytes);
}

// Names what the raw image copies but cannot keep, and the sectors filled.
void printNotes(const Input& input, int disk, const RawPlan& plan, int fill, Console& console) {
    constexpr size_t Shown = 20;
    size_t shown = 0;
    for (const RawNote& note : plan.notes) {
        // Shows notes 0 to 19. The check happens before the increment, so the 21st note stops the
        // loop.
        if (shown++ == Shown) break;
        std::string text = rawNoteText(note);
        switch (note.kind) {
            case RawNoteKind::ErrorStatus:
                console.error("d88conv: %s: disk %d: %s: copied as stored; a raw image keeps no "
                              "status\n",
                              input.path, disk, text.c_str());
                break;
            case RawNoteKind::DeletedData:
                console.error("d88conv: %s: disk %d: %s: copied as stored; a raw image keeps no "
                              "mark\n",
                              input.path, disk, text.c_str());
                break;
            case RawNoteKind::SingleDensityData:
                console.error("d88conv: %s: disk %d: %s: a raw image keeps no density\n",
                              input.path, disk, text.c_str());
                break;
            // Filled notes come only from rawImageBytes with a fill of 0 to 255, so `fill` here is
            // a real byte.
            case RawNoteKind::Filled:
                console.error("d88conv: %s: disk %d: %s: missing, written as 0x%02X\n",
                              input.path, disk, text.c_str(), fill);
                break;
        }
    }
    // The remainder comes from noteCount, which also counts notes past MaxKept, not from the
    // number of notes kept.
    if (plan.noteCount > int64_t(Shown))
        console.error("d88conv: %s: disk %d: and %lld more such sectors\n", input.path, disk,
                      (long long)(plan.noteCount - int64_t(Shown)));
}

// The disk --disk chooses, or the only one.
bool chooseDisk(const Input& input, const D88Image& image, const Options& o, int* disk,
                Console& console) {
    int count = image.diskCount();
    // Checked before the disk is chosen, so a --disk beyond the image is refused even when the
    // image holds one disk.
    if (o.disk >= count) {
        console.error("d88conv: %s: no disk %d: it holds %d (0 to %d)\n", input.path, o.disk,
                      count, count - 1);
        return false;
    }
    if (o.disk < 0 && count > 1) {
        console.error("d88conv: %s: it holds %d disks: choose one with --disk N (0 to %d)\n",
                      input.path, count, count - 1);
        return false;
    }
    *disk = o.disk < 0 ? 0 : o.disk;
    return true;
}

int d88ToRaw(const Options& o, Console& console) {
    Input input;
    // The steps run in this order: read the input, check that OUT may be written, open the image,
    // choose a disk, plan, make the bytes, write them, and only then print the notes. So the notes
    // describe a file that exists.
    if (!readInput(o.operands[0], MaxImageOffset, &input, console)) return 1;
    std::vector<FileIdentity> inputs{input.identity};
    // Checked before any conversion work, so a forbidden OUT fails at once.
    if (!mayWrite(o.output, o, inputs, console)) return 1;
    MemoryBytes memory;
    D88Image image;
    int index = 0;
    if (!openImage(input, &memory, &image, console) || !chooseDisk(input, image, o, &index, console))
        return 1;
    Disk disk = image.disk(index);
    RawPlan plan;
    bool whole = planRawImage(disk, &plan);
    std::vector<unsigned char> raw;
    // The disk goes ahead when the plan found no fault, or when a fill byte is given and fillable
    // says that filling makes the disk whole.
    if (!whole && !(o.fill >= 0 && plan.fillable())) {
        refuseRaw(input, index, plan, o, console);
        return 1;
    }
    // The plan has been accepted, so the only refusal left here is an image that ends inside a
    // sector's data.
    if (!rawImageBytes(disk, &plan, o.fill, &raw)) {
        console.error("d88conv: %s: disk %d: the image ends inside a sector's data; nothing "
                      "written\n",
                      input.path, index);
        return 1;
    }
    if (!writeOutput(o.output, raw, o, inputs, console)) return 1;
    // Notes go to the error stream and the summary to standard output.
    printNotes(input, index, plan, o.fill, console);
    std::fprintf(console.out(), "%s: disk %d of %s as a raw image, %s (%lld bytes)\n", o.output,
                 index, input.path, geometryText(plan.geometry).c_str(), (long long)raw.size());
    return 0;
}

// ---- Raw to D88 ---------------------------------------------------------------

void listCommonSizes(Console& console) {
    int count = 0;
    const KnownGeometry* known = knownGeometries(&count);
    console.error("d88conv: the common sizes:");
    // The first entry gets no comma before it; each later one starts with ", ".
    for (int i = 0; i < count; i++)
        console.error("%s %lld (%s %s)", i == 0 ? "" : ",", (long long)known[i].geometry.bytes(),
                      known[i].name, geometryText(known[i].geometry).c_str());
    console.error("\n");
}

// The geometry and media type of a raw image of `size` bytes: as given, or
// the one common geometry of that size.
bool chooseGeometry(const Input& input, const Options& o, RawGeometry* geometry, int* mediaType,
                    Console& console) {
    int64_t size = int64_t(input.bytes.size());
    if (o.geometryGiven) {
        *geometry = o.geometry;
        // The fit is checked first: a geometry no D88 disk can hold is refused whatever the file's
        // size.
        if (!geometryFitsD88(*geometry)) {
            console.error("d88conv: --geometry %s: no D88 disk holds it (1 or 2 heads, up to "
                          "82 cylinders, 1 to 255 sectors of 128, 256, ... 16384 bytes)\n",
                          geometryText(*geometry).c_str());
            return false;
        }
        // The file must be exactly as large as the geometry: for example, 40,2,16,256 needs 327680
        // bytes.
        if (geometry->bytes() != size) {
            console.error("d88conv: %s: %lld bytes, where --geometry %s makes %lld\n", input.path,
                          (long long)size, geometryText(*geometry).c_str(),
                          (long long)geometry->bytes());
            return false;
        }
        *mediaType = mediaTypeOf(*geometry);
        return true;
    }
    // geometriesOfSize stores at most 8 matches but returns the full count. The listing below
    // therefore stops at 8 whatever that count is.
    const KnownGeometry* found[8];
    int matches = geometriesOfSize(size, found, 8);
    if (matches == 0) {
        console.error("d88conv: %s: %lld bytes, the size of no common geometry: give "
                      "--geometry C,H,S,SIZE\n",
                      input.path, (long long)size);
        listCommonSizes(console);
        return false;
    }
    // A size that several common geometries share is refused rather than guessed. For example,
    // 655360 bytes is both 80,2,16,256 and 80,2,8,512.
    if (matches > 1) {
        console.error("d88conv: %s: %lld bytes is %s", input.path, (long long)size,
                      geometryText(found[0]->geometry).c_str());
        for (int i = 1; i < matches && i < 8; i++)
            console.error(" or %s", geometryText(found[i]->geometry).c_str());
        console.error(": choose with --geometry\n");
        return false;
    }
    *geometry = found[0]->geometry;
    *mediaType = found[0]->mediaType;
    return true;
}

// A D88 disk's header whose size field is the file's size: the input is a
// D88 image already, not a raw one.
bool looksLikeD88(const std::vector<unsigned char>& bytes) {
    // Holds only when the first disk's size field spans the whole file. For a 1474560-byte file,
    // the four bytes at HeaderDiskSize must read 1474560.
    return bytes.size() >= size_t(HeaderSize) && getLe32(bytes.data() + HeaderDiskSize) == bytes.size();
}

// ---- D88 to D88 -----------------------------------------------------------------

// Every disk of the image (or --disk's) written again with its tracks in
// order and its size field right (image/disk_rewrite.h).
int rewriteD88(const Input& input, const Options& o, Console& console) {
    // --fill was refused earlier by convert, so of the raw-only options only these two can reach
    // this point.
    if (o.geometryGiven || !o.name.empty()) {
        console.error("d88conv: %s: a D88 image, rewritten as it is: --geometry and --name have "
                      "no use\n",
                      input.path);
        return 1;
    }
    MemoryBytes memory;
    D88Image image;
    if (!openImage(input, &memory, &image, console)) return 1;
    // Some disks lie beyond what the reader takes, and rewriting would drop them silently, so the
    // image is refused.
    if (image.moreDisksFollow()) {
        console.error("d88conv: %s: more than %d disks; --split and --join part them\n",
                      input.path, D88Image::MaxDisks);
        return 1;
    }
    // --disk rewrites just that disk; without it, all disks are rewritten in order.
    int first = o.disk >= 0 ? o.disk : 0;
    int last = o.disk >= 0 ? o.disk : image.diskCount() - 1;
    // Checked before the loop uses `first` and `last`.
    if (o.disk >= image.diskCount()) {
        int count = image.diskCount();
        console.error("d88conv: %s: no disk %d: it holds %d (0 to %d)\n", input.path, o.disk,
                      count, count - 1);
        return 1;
    }
    std::vector<unsigned char> rewritten;
    // Every disk is rewritten in memory first, so a failure on any disk leaves nothing written.
    for (int j = first; j <= last; j++)
        if (!appendRewrittenDisk(image.disk(j), &rewritten)) {
            console.error("d88conv: %s: disk %d: the image ends inside a sector; nothing "
                          "written\n",
                          input.path, j);
            return 1;
        }
    std::vector<FileIdentity> inputs{input.identity};
    if (!writeOutput(o.output, rewritten, o, inputs, console)) return 1;
    std::fprintf(console.out(), "%s: %s rewritten, %d disk%s with tracks in order and size fields "
                 "right (%lld bytes)\n",
                 o.output, input.path, last - first + 1, last == first ? "" : "s",
                 (long long)rewritten.size());
    return 0;
}

// A raw image to a D88 disk; a D88 image (by its name or its header) to one
// rewritten.
int toD88(const Options& o, Console& console) {
    // The extension decides the read limit. A D88 file with some other extension is read under the
    // 64 MiB raw limit, then recognised by its header.
    bool named = kindOfName(o.operands[0]) == Kind::D88;
    Input input;
    if (!readInput(o.operands[0], named ? MaxImageOffset : MaxRawBytes, &input, console)) return 1;
    std::vector<FileIdentity> inputs{input.identity};
    if (!mayWrite(o.output, o, inputs, console)) return 1;
    // The output was checked just above, before either path does any work.
    if (named || looksLikeD88(input.bytes)) return rewriteD88(input, o, console);
    if (o.disk >= 0) {
        console.error("d88conv: %s: a raw image holds one disk: --disk has no use\n", input.path);
        return 1;
    }
    RawGeometry geometry;
    int mediaType = 0;
    if (!chooseGeometry(input, o, &geometry, &mediaType, console)) return 1;
    std::vector<unsigned char> d88;
    // The result is not checked. chooseGeometry has made the file's size equal the geometry's size
    // and, for --geometry, has checked geometryFitsD88. Those are the two things d88OfRawImage
    // refuses on.
    d88OfRawImage(input.bytes.data(), input.bytes.size(), geometry, o.name.data(), o.name.size(),
                  mediaType, &d88);
    if (!writeOutput(o.output, d88, o, inputs, console)) return 1;
    std::fprintf(console.out(), "%s: %s as a %s disk, %s (%lld bytes)\n", o.output, input.path,
                 mediaName(mediaType), geometryText(geometry).c_str(), (long long)d88.size());
    return 0;
}

// ---- Split and join -------------------------------------------------------------

// Where each disk's bytes lie in the image (image/disk_extent.h).
bool diskExtents(const Input& input, D88Image& image, std::vector<DiskExtent>* extents,
                 Console& console) {
    for (int j = 0; j < image.diskCount(); j++) {
        const DiskHeader& header = image.disk(j).header();
        DiskExtent extent;
        // diskExtent fails only when a disk's size field is smaller than its header. Such a disk
        // has no end that can be found.
        if (!diskExtent(header, int64_t(input.bytes.size()), &extent)) {
            console.error("d88conv: %s: disk %d's size field says %u bytes, less than its "
                          "header: where it ends cannot be told\n",
                          input.path, j, header.size);
            return false;
        }
        extents->push_back(extent);
    }
    return true;
}

// The name of disk `index`'s file: the pattern's run of # made the number.
bool splitName(const std::string& pattern, int index, std::string* name) {
    // Only the first run of # is used. The number is padded with zeros to the run's width and
    // never cut. For example, "disk-###.d88" with 7 gives "disk-007.d88", while "d-##.d88" with
    // 123 gives "d-123.d88". Any later # stays as it is.
    size_t first = pattern.find('#');
    if (first == std::string::npos) return false;
    size_t last = pattern.find_first_not_of('#', first);
    size_t width = (last == std::string::npos ? pattern.size() : last) - first;
    std::string number = std::to_string(index);
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    *name = pattern.substr(0, first) + number + pattern.substr(first + width);
    return true;
}

// IMAGE's name without its folder, with -### before its extension.
std::string defaultSplitPattern(const char* image) {
    std::string name = image;
    // The folder is dropped, so the files go to the current folder. For example, "/x/games.d88"
    // gives "games-###.d88".
    size_t slash = name.size();
    while (slash > 0 && !isPathSeparator(name[slash - 1])) slash--;
    name = name.substr(slash);
    size_t dot = name.rfind('.');
    // A name with no dot, or one starting with its only dot, gets "-###.d88" at the end. For
    // example, "README" gives "README-###.d88".
    if (dot == std::string::npos || dot == 0) return name + "-###.d88";
    return name.substr(0, dot) + "-###" + name.substr(dot);
}

void noteWhatSplitLeaves(const Input& input, D88Image& image,
                         const std::vector<DiskExtent>& extents, Console& console) {
    // Only the last disk can run past the end of the file, so only its extent is checked for a
    // cut.
    const DiskExtent& last = extents.back();
    const DiskHeader& header = image.disk(int(extents.size()) - 1).header();
    if (last.cut)
        console.error("d88conv: %s: disk %d is cut short: %lld of the %u bytes its size field "
                      "says; written as they are\n",
                      input.path, int(extents.size()) - 1, (long long)(last.end - last.start),
                      header.size);
    // Trailing bytes are reported only when no further disks follow; otherwise the bytes past disk
    // 63 are the disks already named.
    if (image.moreDisksFollow())
        console.error("d88conv: %s: more than %d disks; those after disk %d are not written\n",
                      input.path, D88Image::MaxDisks, D88Image::MaxDisks - 1);
    else if (last.end < int64_t(input.bytes.size()))
        console.error("d88conv: %s: %lld bytes after the last disk belong to none; not written\n",
                      input.path, (long long)(int64_t(input.bytes.size()) - last.end));
}

int split(const Options& o, Console& console) {
    Input input;
    if (!readInput(o.operands[0], MaxImageOffset, &input, console)) return 1;
    MemoryBytes memory;
    D88Image image;
    std::vector<DiskExtent> extents;
    if (!openImage(input, &memory, &image, console) ||
        !diskExtents(input, image, &extents, console))
        return 1;
    // -o is taken as a pattern here; without it, the name comes from the image.
    std::string pattern = o.output != nullptr ? o.output : defaultSplitPattern(input.path);
    std::vector<std::string> names(extents.size());
    std::vector<FileIdentity> inputs{input.identity};
    for (size_t j = 0; j < extents.size(); j++) {
        // Every name is made and checked before any file is written, so a bad pattern or a
        // forbidden name writes nothing.
        if (!splitName(pattern, int(j), &names[j])) {
            console.error("d88conv: -o %s: no # for the disk number\n", pattern.c_str());
            return 1;
        }
        if (!mayWrite(names[j].c_str(), o, inputs, console)) return 1;
    }
    noteWhatSplitLeaves(input, image, extents, console);
    for (size_t j = 0; j < extents.size(); j++) {
        // Each disk's bytes are copied exactly as they are, including a last disk that is cut
        // short.
        std::vector<unsigned char> bytes(input.bytes.begin() + std::ptrdiff_t(extents[j].start),
                                         input.bytes.begin() + std::ptrdiff_t(extents[j].end));
        if (!writeOutput(names[j].c_str(), bytes, o, inputs, console)) {
            // Files already written are kept, and the message says how many there are.
            if (j > 0)
                console.error("d88conv: the %d files before it are written\n", int(j));
            return 1;
        }
        std::fprintf(console.out(), "%s: disk %d of %s (%lld bytes)\n", names[j].c_str(), int(j),
                     input.path, (long long)bytes.size());
    }
    return 0;
}

// Whether `input`'s disks fill it to its end, as they must for the image
// joined to read each disk where it is.
bool disksFillFile(const Input& input, D88Image& image, Console& console) {
    std::vector<DiskExtent> extents;
    if (!diskExtents(input, image, &extents, console)) return false;
    const DiskHeader& last = image.disk(image.diskCount() - 1).header();
    // Worked example: in a 1000-byte file whose last disk starts at 0 with a size of 1200, end is
    // 1200. The disk is cut short, and joined, it would take in 200 bytes of the next image.
    size_t end = size_t(last.offset) + last.size;
    // Refused too when disks follow beyond what the reader takes; their bytes would be joined
    // unnoticed.
    if (!image.moreDisksFollow() && end == input.bytes.size()) return true;
    if (end > input.bytes.size())
        console.error("d88conv: %s: its last disk is cut short; joined, the next image's bytes "
                      "would be read as its own\n",
                      input.path);
    else
        console.error("d88conv: %s: %lld bytes after its last disk; joined, they would be read "
                      "as a disk\n",
                      input.path, (long long)(input.bytes.size() - end));
    return false;
}

int join(const Options& o, Console& console) {
    std::vector<unsigned char> joined;
    std::vector<FileIdentity> inputs;
    int disks = 0;
    // Each input is read, opened and checked in turn. The first failure ends the join before
    // anything is written.
    for (const char* path : o.operands) {
        Input input;
        MemoryBytes memory;
        D88Image image;
        if (!readInput(path, MaxImageOffset, &input, console) ||
            !openImage(input, &memory, &image, console) || !disksFillFile(input, image, console))
            return 1;
        disks += image.diskCount();
        // The count is cumulative: the total over all inputs must stay within what one image
        // holds.
        if (disks > D88Image::MaxDisks) {
            console.error("d88conv: with %s, %d disks or more: an image holds at most %d\n", path,
                          disks, D88Image::MaxDisks);
            return 1;
        }
        // Checked before appending, so `joined` never grows past what a D88 image can address.
        if (joined.size() + input.bytes.size() > size_t(MaxImageOffset)) {
            console.error("d88conv: with %s, more than the 2 GiB a D88 image can address\n", path);
            return 1;
        }
        joined.insert(joined.end(), input.bytes.begin(), input.bytes.end());
        // Every input's identity is kept, so OUT may be none of them.
        inputs.push_back(input.identity);
    }
    if (!writeOutput(o.output, joined, o, inputs, console)) return 1;
    std::fprintf(console.out(), "%s: %d disks from %d images (%lld bytes)\n", o.output, disks,
                 int(o.operands.size()), (long long)joined.size());
    return 0;
}

int convert(const Options& o, Console& console) {
    // --to takes precedence over OUT's extension.
    Kind to = o.to != Kind::Unknown ? o.to : kindOfName(o.output);
    // Options that do not fit the kind are refused first. With an Unknown kind, neither check
    // applies, and the error below asks for --to.
    if (to == Kind::D88 && o.fill >= 0) {
        console.error("d88conv: --fill is for a raw image written: a D88 disk keeps what is "
                      "missing as missing\n");
        return 1;
    }
    if (to == Kind::Raw && (o.geometryGiven || !o.name.empty())) {
        console.error("d88conv: --geometry and --name are for a D88 image written: a raw "
                      "image's geometry is its disk's\n");
        return 1;
    }
    if (to == Kind::Unknown) {
        console.error("d88conv: %s: its name does not say what to write: give --to raw or "
                      "--to d88\n",
                      o.output);
        return 1;
    }
    return to == Kind::Raw ? d88ToRaw(o, console) : toD88(o, console);
}

}  // namespace

const CommandLineSpec& convCommandLine() { return ConvCommandLine; }

// Help and version exit 0, and usage errors exit 1. Whatever the work returned, a failure to write
// standard output, reported by console.finish, makes the exit status 1.
int runConv(int argc, char** argv, FILE* out, FILE* err) {
    Console console(out, err, "d88conv: cannot write to standard output\n");
    Options options;
    switch (parseArguments(argc, argv, &options, console)) {
        case CommandLineResult::Exit: return console.finish() ? 0 : 1;
        case CommandLineResult::UsageError: return 1;
        case CommandLineResult::Run: break;
    }
    int status = 0;
    switch (options.mode) {
        case Mode::Convert: status = convert(options, console); break;
        case Mode::Split: status = split(options, console); break;
        case Mode::Join: status = join(options, console); break;
    }
    return console.finish() ? status : 1;
}

}  // namespace d88
