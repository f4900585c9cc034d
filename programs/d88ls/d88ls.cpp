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
#include <cstring>
#include <string>
#include <vector>

#include "d88_version.h"
#include "fs/file_run.h"
#include "host/files.h"
#include "host/image_file.h"
#include "fs/listing.h"
#include "host/name_text.h"
#include "programs/d88ls/json_report.h"
#include "programs/d88ls/svg_map.h"
#include "programs/d88ls/text_report.h"
#include "programs/shared/findings_words.h"
#include "fs/findings.h"
#include "programs/d88ls/map_report.h"
#include "host/console.h"
#include "host/system.h"

namespace d88 {

namespace {

const char* const UsageText =
    "Usage: d88ls [options] IMAGE...\n"
    "List the disks and files of D88 disk images: what each disk holds, and\n"
    "whether every file can be read whole. Nothing is ever written.\n"
    "\n"
    "  -a, --all      also list the entries d88unpack skips, with every entry's raw bytes\n"
    "  -s, --sectors  list the sectors (C.H.R.N) of every track present\n"
#ifdef _WIN32
    "      --raw-names  names as the bytes the disk holds, even on a console or\n"
    "                 with code page 65001 (then they are shown decoded from\n"
    "                 Shift_JIS)\n"
#else
    "      --raw-names  names as the bytes the disk holds, even where the locale\n"
    "                 is UTF-8 (then they are shown decoded from Shift_JIS)\n"
#endif
    "  -m, --map      after each disk, a map of its sectors (a character each:\n"
    "                 files, free space, reserved, foreign, missing) and its free space\n"
    "      --owner TT:SS  only say what holds sector SS of track TT (hex, as the\n"
    "                 listing lines print them) on each disk\n"
    "      --svg      instead of the listing, the map of one image as an SVG picture\n"
    "      --disk N   with --svg: only disk N (counted from 0)\n"
    "  -j, --json     one JSON object per image, one per line\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  --             end of options: every later argument is an image\n"
    "\n"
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
    "2 wins over 3, and 1 over both.\n";

const char* const TryHelp = "Try 'd88ls --help' for more information.\n";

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
};

// ---- The listing ----------------------------------------------------------

// The disk being listed, the walk of its entries, and a track's records (as
// many as a walk can take; a list that fills the buffer is reported as cut).
Volume diskBeingListed;
EntryWalk entryWalk;
EntryFindings entryFound;
SectorRecord trackRecords[d88::MaxTrackRecords];

// The records of every track present, in stored order.
template <typename Report>
void listTracks(Volume& volume, Report& report) {
    report.tracksStart();
    for (int t = 0; t < D88Image::TrackCount; t++) {
        uint32_t offset = volume.header().trackOffsets[t];
        if (offset == 0) continue;
        int count = volume.readSectorRecords(t, trackRecords, d88::MaxTrackRecords);
        report.track(t, offset, trackRecords, count, count >= d88::MaxTrackRecords);
    }
    report.tracksEnd();
}

// Lists one disk: what it holds, the entries d88unpack acts on (every entry
// with --all), its free space, and on request its map and its sectors.
template <typename Report>
void listDisk(const DiskFindings& disk, const Options& options, Report& report, Tally* tally) {
    report.diskStart(disk);
    if (!disk.stopsHere) {
        entryWalk.start(disk);
        while (entryWalk.next(&entryFound)) {
            countEntry(disk, entryFound, tally);
            if (isListed(disk, entryFound) || options.all) report.entry(entryFound);
        }
    }
    report.space(disk, options.map);
    if (options.sectors) listTracks(*disk.volume, report);
    report.diskEnd();
}

// Lists the opened image `path` and returns what it found. d88unpack stops
// at the first disk whose directory cannot be read; the listing goes on, but
// marks the later disks as not reached.
template <typename Report>
Tally listImage(D88Image& image, const char* path, const Options& options, Report& report) {
    Tally tally;
    if (!looksLikeD88(image, tally.notD88Why, sizeof tally.notD88Why)) {
        tally.notD88 = true;
        tally.readFailed = image.readFailed();
        report.notD88(path, tally);
        return tally;
    }
    int count = image.diskCount();
    report.imageStart(path, count);
    bool walking = true;
    int64_t disksEnd = 0;
    for (int j = 0; j < count; j++) {
        Volume& volume = diskBeingListed;
        volume.open(image, j);
        DiskFindings disk;
        findDisk(volume, walking, makeSafeHostName, &disk);
        countDisk(disk, &tally);
        listDisk(disk, options, report, &tally);
        if (disk.stopsHere) walking = false;
        disksEnd = int64_t(volume.header().offset) + int64_t(volume.header().size);
    }
    ImageEnd end;
    findImageEnd(image, disksEnd, &end);
    countImageEnd(end, &tally);
    tally.readFailed = image.readFailed();
    report.imageEnd(end, count);
    report.summary(path, tally);
    return tally;
}

// --owner: for each disk, what holds the one sector asked about.
template <typename Report>
Tally listOwners(D88Image& image, const char* path, SectorRef at, Report& report) {
    Tally tally;
    report.ownersStart(path, image.diskCount());
    for (int j = 0; j < image.diskCount(); j++) {
        diskBeingListed.open(image, j);
        report.owner(diskBeingListed, at);
    }
    tally.readFailed = image.readFailed();
    report.ownersEnd(tally.readFailed);
    return tally;
}

template <typename Report>
Tally listOne(D88Image& image, const char* path, const Options& options, Report& report) {
    char why[160];
    if (options.owner && looksLikeD88(image, why, sizeof why))
        return listOwners(image, path, options.ownerOf, report);
    return listImage(image, path, options, report);
}

// ---- The command line -----------------------------------------------------

enum class ParseResult { Run, Exit, UsageError };

// Reads "TT:SS", a track and a sector in hexadecimal as the listing lines
// print them.
bool parseSector(const char* text, SectorRef* at) {
    unsigned track = 0, sector = 0;
    int used = 0;
    if (std::sscanf(text, "%2x:%2x%n", &track, &sector, &used) != 2 || text[used] != '\0')
        return false;
    *at = SectorRef{int(track), int(sector)};
    return SectorMap::isAddressable(*at);
}

// The value of an option that takes one: "--owner=V" or "--owner V".
const char* optionValue(const char* arg, const char* option, int argc, char** argv, int* i) {
    size_t length = std::strlen(option);
    if (std::strncmp(arg, option, length) != 0) return nullptr;
    if (arg[length] == '=') return arg + length + 1;
    if (arg[length] != '\0') return nullptr;
    return *i + 1 < argc ? argv[++*i] : "";
}

ParseResult usageError(Console& console, const char* format, const char* what) {
    console.error(format, what);
    console.error("%s", TryHelp);
    return ParseResult::UsageError;
}

// Takes one option argument (and the next, for an option with a value).
// Short options may be grouped ("-as").
ParseResult takeOption(int argc, char** argv, int* i, Options* options, Console& console) {
    const char* arg = argv[*i];
    FILE* out = console.out();
    const char* value;
    if (std::strcmp(arg, "--help") == 0) {
        std::fputs(UsageText, out);
        return ParseResult::Exit;
    }
    if (std::strcmp(arg, "--version") == 0) {
        std::fputs("d88ls " D88_VERSION "\n", out);
        return ParseResult::Exit;
    }
    if (std::strcmp(arg, "--all") == 0) {
        options->all = true;
    } else if (std::strcmp(arg, "--sectors") == 0) {
        options->sectors = true;
    } else if (std::strcmp(arg, "--json") == 0) {
        options->json = true;
    } else if (std::strcmp(arg, "--map") == 0) {
        options->map = true;
    } else if (std::strcmp(arg, "--raw-names") == 0) {
        options->rawNames = true;
    } else if (std::strcmp(arg, "--svg") == 0) {
        options->svg = true;
    } else if ((value = optionValue(arg, "--disk", argc, argv, i)) != nullptr) {
        char* end = nullptr;
        long disk = std::strtol(value, &end, 10);
        if (*value < '0' || *value > '9' || *end != '\0' || disk >= D88Image::MaxDisks)
            return usageError(console, "d88ls: bad --disk '%s': a number from 0 to 63\n", value);
        options->disk = int(disk);
    } else if ((value = optionValue(arg, "--owner", argc, argv, i)) != nullptr) {
        options->owner = true;
        if (!parseSector(value, &options->ownerOf))
            return usageError(console,
                              "d88ls: bad --owner '%s': TT:SS in hexadecimal, track 00 to a3, "
                              "sector 01 to 10\n",
                              value);
    } else if (arg[1] == '-') {
        return usageError(console, "d88ls: unknown option '%s'\n", arg);
    } else {
        for (const char* p = arg + 1; *p != '\0'; p++) {
            switch (*p) {
                case 'a': options->all = true; break;
                case 's': options->sectors = true; break;
                case 'j': options->json = true; break;
                case 'm': options->map = true; break;
                case 'h': std::fputs(UsageText, out); return ParseResult::Exit;
                default:
                    char option[3] = {'-', *p, '\0'};
                    return usageError(console, "d88ls: unknown option '%s'\n", option);
            }
        }
    }
    return ParseResult::Run;
}

// An option is any argument before "--" that starts with '-' and is not "-"
// alone.
bool isOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

// Reads every option, wherever it stands before "--"; the other arguments
// are images.
ParseResult parseOptions(int argc, char** argv, Options* options, Console& console) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!optionsEnded && std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && isOption(arg)) {
            ParseResult result = takeOption(argc, argv, &i, options, console);
            if (result != ParseResult::Run) return result;
        } else {
            options->images.push_back(arg);
        }
    }
    if (options->images.empty()) {
        console.error("d88ls: no image given\n%s", TryHelp);
        return ParseResult::UsageError;
    }
    if (options->svg && options->images.size() != 1)
        return usageError(console, "d88ls: %s\n", "--svg draws one image");
    if (options->svg && (options->json || options->owner || options->map || options->sectors))
        return usageError(console, "d88ls: %s\n", "--svg goes with --disk alone");
    if (options->disk >= 0 && !options->svg)
        return usageError(console, "d88ls: %s\n", "--disk goes with --svg");
    return ParseResult::Run;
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
        diskBeingListed.open(image, j);
        document.addDisk(diskBeingListed);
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

int runList(int argc, char** argv, D88Image& image, FILE* out, FILE* err) {
    // Output that did not arrive whole must not pass for a good listing.
    Console console(out, err, "d88ls: cannot write the listing\n");
    Options options;
    switch (parseOptions(argc, argv, &options, console)) {
        case ParseResult::Exit: return console.finish() ? ListAllWhole : ListUsageError;
        case ParseResult::UsageError: return ListUsageError;
        case ParseResult::Run: break;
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
        Tally tally = options.json ? listOne(image, path, options, json)
                                   : listOne(image, path, options, text);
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
