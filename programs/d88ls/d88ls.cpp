// SPDX-License-Identifier: MIT
// d88ls.cpp - the d88ls command line, and the listing of each image as text
// or as one JSON object per line.
//
// Each disk is read the way d88unpack reads it and judged besides (see
// fs/findings.h): what the disk holds, with the evidence, and for every
// entry before the end marker what d88unpack makes of it and whether the
// sectors it comes from are in doubt. Unlike d88unpack, the listing goes on
// past a disk whose directory cannot be read, and says that d88unpack stops
// there.

#include "programs/d88ls/d88ls.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fs/native/file_run.h"
#include "host/files.h"
#include "fs/native/listing.h"
#include "host/image_file.h"
#include "host/name_text.h"
#include "programs/d88ls/json_report.h"
#include "programs/d88ls/svg_map.h"
#include "programs/d88ls/text_report.h"
#include "programs/shared/command_line.h"
#include "programs/shared/findings_words.h"
#include "fs/findings.h"
#include "fs/walk.h"
#include "programs/d88ls/map_report.h"
#include "host/console.h"
#include "host/system.h"

namespace d88 {

namespace {

// ---- The command line's table ---------------------------------------------

enum ListOptionId {
    AllOption = 'a',
    SectorsOption = 's',
    MapOption = 'm',
    JsonOption = 'j',
    RawNamesOption = 256,
    OwnerOption,
    SvgOption,
    DiskOption,
};

const char* const ListUsage[] = {"[options] IMAGE...", nullptr};

const OptionSpec ListOptions[] = {
    {AllOption, 'a', "all", nullptr,
     "also list the entries d88unpack skips, with every entry's raw bytes"},
    {SectorsOption, 's', "sectors", nullptr, "list the sectors (C.H.R.N) of every track present"},
#ifdef _WIN32
    {RawNamesOption, 0, "raw-names", nullptr,
     "names as the bytes the disk holds, even on a console or with code page 65001 (then they "
     "are shown decoded from Shift_JIS)"},
#else
    {RawNamesOption, 0, "raw-names", nullptr,
     "names as the bytes the disk holds, even where the locale is UTF-8 (then they are shown "
     "decoded from Shift_JIS)"},
#endif
    {MapOption, 'm', "map", nullptr,
     "after each disk, a map of its sectors (a character each: files, free space, reserved, "
     "foreign, missing) and its free space"},
    {OwnerOption, 0, "owner", "TT:SS",
     "only say what holds sector SS of track TT (hex, as the listing lines print them) on each "
     "disk"},
    {SvgOption, 0, "svg", nullptr,
     "instead of the listing, the map of one image as an SVG picture"},
    {DiskOption, 0, "disk", "N", "with --svg: only disk N (counted from 0)"},
    {JsonOption, 'j', "json", nullptr, "one JSON object per image, one per line"},
    {HelpOptionId, 'h', "help", nullptr, "show this help and exit"},
    {VersionOptionId, 0, "version", nullptr, "show the version and exit"},
};
static_assert(sizeof ListOptions / sizeof ListOptions[0] <= MaxCommandLineOptions);

const CommandLineSpec ListCommandLine = {
    "d88ls",
    ListUsage,
    "List the disks and files of D88 disk images: what each disk holds, and\n"
    "whether every file can be read whole. Nothing is ever written.\n",
    ListOptions,
    int(sizeof ListOptions / sizeof ListOptions[0]),
    "every later argument is an image",
    "Exit status:\n"
    "  0  every disk holds this file system, is blank or has no tracks, and\n"
    "     every listed file is whole\n"
    "  1  a usage error, an image that cannot be opened or read, or output lost\n"
    "  2  damage: on a disk of this file system a partial or suspect file, a\n"
    "     refused name, an implausible entry, an unreadable or erroneous\n"
    "     directory; or an image cut short or whose parts share bytes\n"
    "  3  nothing damaged, but d88unpack would not unpack everything properly:\n"
    "     a disk of another format, files it does not reach, more than 64 disks,\n"
    "     or a file that is not a D88 image at all\n"
    "2 wins over 3, and 1 over both.\n",
};

struct Options {
    bool all = false;
    bool sectors = false;
    bool json = false;
    bool map = false;
    bool rawNames = false;   // --raw-names: names as their bytes, never decoded
    bool owner = false;      // --owner: only what holds one sector
    SectorRef ownerOf{0, 0};
    bool svg = false;        // --svg: a picture of the map instead
    int disk = -1;           // --disk: only this disk in the picture
    std::vector<const char*> images;
    NameRule nameRule = makeSafeHostName;  // the host's rule for the names files get
};

// ---- The listing ----------------------------------------------------------

// What a listing needs besides the walk: a file's findings and a track's
// records (as many as a walk can take; a list that fills it is reported as
// cut), made once per run.
struct ListBuffers {
    EntryFindings entry;
    std::vector<SectorRecord> trackRecords;
    std::vector<unsigned char> fileBytes;  // a foreign format's file, read
};

// The records of every track present, in stored order.
template <typename Report>
void listTracks(Volume& volume, Report& report, ListBuffers& buffers) {
    std::vector<SectorRecord>& records = buffers.trackRecords;
    records.resize(d88::MaxTrackRecords);
    report.tracksStart();
    for (int t = 0; t < D88Image::TrackCount; t++) {
        uint32_t offset = volume.header().trackOffsets[t];
        if (offset == 0) continue;
        int count = volume.disk().records(t, records.data(), d88::MaxTrackRecords);
        report.track(t, offset, records.data(), count, count >= d88::MaxTrackRecords);
    }
    report.tracksEnd();
}

// The files a foreign format's reader found on the disk, each read in full
// (its state says what reading found; JSON gives its bytes' SHA-1).
// A file not whole is damage of the image, as on a disk of this file system.
template <typename Report>
void listMounted(ImageWalk& walk, const Mount& mount, Report& report, ListBuffers& buffers) {
    report.mountStart(mount);
    for (const MountedFile& file : mount.files) {
        FileRead read;
        buffers.fileBytes.clear();
        if (!file.folder) readMountedFile(walk.volume().disk(), file, &buffers.fileBytes, &read);
        walk.countFormatFile(file.faults | read.faults);
        report.mountedFile(file, read, buffers.fileBytes);
    }
    report.mountEnd();
}

// Lists the disk the walk is at: what it holds, the entries d88unpack acts
// on (every entry with --all), its free space, and on request its map and
// its sectors.
template <typename Report>
void listDisk(ImageWalk& walk, const Options& options, Report& report, ListBuffers& buffers) {
    const DiskFindings& disk = walk.judge();
    report.diskStart(disk);
    while (walk.nextEntry(&buffers.entry))
        if (isListed(disk, buffers.entry) || options.all) report.entry(buffers.entry);
    if (const Mount* mount = walk.volume().foreignMount()) listMounted(walk, *mount, report, buffers);
    report.space(disk, options.map);
    if (options.sectors) listTracks(walk.volume(), report, buffers);
    report.diskEnd();
}

// Lists the opened image `path` and returns what it found. d88unpack stops
// at the first disk whose directory cannot be read; the listing goes on, but
// marks the later disks as not reached.
template <typename Report>
Tally listImage(D88Image& image, const char* path, const Options& options, Report& report,
                ListBuffers& buffers) {
    Tally notD88;
    if (!looksLikeD88(image, notD88.notD88Why, sizeof notD88.notD88Why)) {
        notD88.notD88 = true;
        notD88.readFailed = image.readFailed();
        report.notD88(path, notD88);
        return notD88;
    }
    report.imageStart(path, image.diskCount());
    ImageWalk walk(image, options.nameRule);
    while (walk.nextDisk()) listDisk(walk, options, report, buffers);
    report.imageEnd(walk.end(), image.diskCount());
    report.summary(path, walk.tally());
    return walk.tally();
}

// --owner: for each disk, what holds the one sector asked about.
template <typename Report>
Tally listOwners(D88Image& image, const char* path, SectorRef at, Report& report) {
    Tally tally;
    report.ownersStart(path, image.diskCount());
    for (int j = 0; j < image.diskCount(); j++) {
        Volume volume;
        volume.open(image, j);
        report.owner(volume, at);
    }
    tally.readFailed = image.readFailed();
    report.ownersEnd(tally.readFailed);
    return tally;
}

template <typename Report>
Tally listOne(D88Image& image, const char* path, const Options& options, Report& report,
              ListBuffers& buffers) {
    char why[160];
    if (options.owner && looksLikeD88(image, why, sizeof why))
        return listOwners(image, path, options.ownerOf, report);
    return listImage(image, path, options, report, buffers);
}

// ---- The command line -----------------------------------------------------

// Reads "TT:SS", a track and a sector in hexadecimal as the listing lines
// print them.
bool parseSector(const char* text, SectorRef* at) {
    unsigned track = 0, sector = 0;
    int used = 0;
    if (std::sscanf(text, "%2x:%2x%n", &track, &sector, &used) != 2 || text[used] != '\0')
        return false;
    *at = SectorRef{int(track), int(sector)};
    return isAddressable(*at);
}

// Takes one option or image.
CommandLineResult takeArgument(const CommandLineItem& item, Options* options, Console& console) {
    const char* value = item.value;
    switch (item.id) {
        case OperandId: options->images.push_back(value); break;
        case AllOption: options->all = true; break;
        case SectorsOption: options->sectors = true; break;
        case JsonOption: options->json = true; break;
        case MapOption: options->map = true; break;
        case RawNamesOption: options->rawNames = true; break;
        case SvgOption: options->svg = true; break;
        case DiskOption: {
            char* end = nullptr;
            long disk = std::strtol(value, &end, 10);
            if (*value < '0' || *value > '9' || *end != '\0' || disk >= D88Image::MaxDisks)
                return commandLineError(ListCommandLine, console,
                                        "bad --disk '%s': a number from 0 to 63", value);
            options->disk = int(disk);
            break;
        }
        case OwnerOption:
            options->owner = true;
            if (!parseSector(value, &options->ownerOf))
                return commandLineError(ListCommandLine, console,
                                        "bad --owner '%s': TT:SS in hexadecimal, track 00 to a3, "
                                        "sector 01 to 10",
                                        value);
            break;
    }
    return CommandLineResult::Run;
}

// Reads every option, wherever it stands before "--"; the other arguments
// are images.
CommandLineResult parseOptions(int argc, char** argv, Options* options, Console& console) {
    CommandLineReader reader(ListCommandLine, argc, argv, console);
    CommandLineItem item;
    while (reader.next(&item)) {
        CommandLineResult result = takeArgument(item, options, console);
        if (result != CommandLineResult::Run) return result;
    }
    if (reader.result() != CommandLineResult::Run) return reader.result();
    const CommandLineSpec& spec = ListCommandLine;
    if (options->images.empty()) return commandLineError(spec, console, "no image given");
    if (options->svg && options->images.size() != 1)
        return commandLineError(spec, console, "--svg draws one image");
    if (options->svg && (options->json || options->owner || options->map || options->sectors))
        return commandLineError(spec, console, "--svg goes with --disk alone");
    if (options->disk >= 0 && !options->svg)
        return commandLineError(spec, console, "--disk goes with --svg");
    return CommandLineResult::Run;
}

// --svg: one SVG document of the image's disks (or of disk `only`).
int drawImage(D88Image& image, const char* path, int only, Console& console) {
    if (!image.open(path)) {
        console.error("d88ls: %s: cannot open: %s\n", path, openFailureText(image).c_str());
        return ListUsageError;
    }
    char why[160];
    if (!looksLikeD88(image, why, sizeof why)) {
        console.error("d88ls: %s: not a D88 image: %s\n", path, why);
        return ListIncomplete;
    }
    if (only >= image.diskCount()) {
        console.error("d88ls: %s: no disk %d: it holds %d\n", path, only, image.diskCount());
        return ListUsageError;
    }
    std::string svg;
    SvgMapDocument document;
    document.begin(path, shiftJisNameText, &svg);
    for (int j = 0; j < image.diskCount(); j++) {
        if (only >= 0 && j != only) continue;
        Volume volume;
        volume.open(image, j);
        document.addDisk(volume);
    }
    document.end();
    std::fwrite(svg.data(), 1, svg.size(), console.out());
    if (image.readFailed()) {
        console.error("d88ls: %s: read error: what could not be read is drawn as missing\n", path);
        return ListUsageError;
    }
    return ListAllWhole;
}

}  // namespace

const CommandLineSpec& listCommandLine() { return ListCommandLine; }

int runList(int argc, char** argv, D88Image& image, FILE* out, FILE* err, NameRule rule) {
    // Output that did not arrive whole must not pass for a good listing.
    Console console(out, err, "d88ls: cannot write the listing\n");
    Options options;
    options.nameRule = rule;
    switch (parseOptions(argc, argv, &options, console)) {
        case CommandLineResult::Exit: return console.finish() ? ListAllWhole : ListUsageError;
        case CommandLineResult::UsageError: return ListUsageError;
        case CommandLineResult::Run: break;
    }

    image.useFiles(&hostImageFiles);
    if (options.svg) {
        int status = drawImage(image, options.images[0], options.disk, console);
        image.open(nullptr);
        return console.finish() ? status : ListUsageError;
    }

    // A Windows console shows the listing as UTF-8 text (host/console.h):
    // names are decoded for it, whatever its code page.
    bool onConsole = console.outShownAsText();
    TextReport text(out, isTerminal(out) || onConsole,
                    !options.rawNames && (localeIsUtf8() || onConsole), options.all);
    JsonReport json(out, options.all);
    ListBuffers buffers;
    bool failed = false;  // an image not opened or not read
    bool damaged = false;
    bool incomplete = false;
    for (const char* path : options.images) {
        if (!image.open(path)) {
            console.error("d88ls: %s: cannot open: %s\n", path, openFailureText(image).c_str());
            if (options.json) json.unopened(path);
            failed = true;
            continue;
        }
        Tally tally = options.json ? listOne(image, path, options, json, buffers)
                                   : listOne(image, path, options, text, buffers);
        if (tally.readFailed) {
            console.error("d88ls: %s: read error: what could not be read is listed as missing\n",
                          path);
            failed = true;
        }
        if (options.owner && !tally.notD88) continue;
        if (tally.damaged()) damaged = true;
        if (tally.otherFormat() || tally.incomplete() || tally.notD88) incomplete = true;
    }
    image.open(nullptr);

    if (!console.finish() || failed) return ListUsageError;
    if (damaged) return ListDamaged;
    return incomplete ? ListIncomplete : ListAllWhole;
}

}  // namespace d88
