// d88ls.cpp - the d88ls command line, and the listing of each image as text
// or as one JSON object per line.
//
// Each disk is read the way d88unpack reads it: select, sector range 1 to
// 16, the 3,840-byte directory in one run, then for every entry before the
// end marker the run of its file. checkEntry (tool/directory.h) gives each
// entry the fate d88unpack would give it, so the two programs cannot
// disagree about what is whole. Unlike d88unpack, the listing goes on past a
// disk whose directory cannot be read, and says that d88unpack stops there.

#include "tool/d88ls.h"

#include <cstdint>
#include <cstring>

#include "tool/directory.h"
#include "tool/messages.h"

#ifndef D88LS_VERSION
#define D88LS_VERSION "unknown"
#endif

namespace {

const char* const UsageText =
    "Usage: d88ls [options] IMAGE...\n"
    "List the disks and files of D88 disk images and tell whether every file\n"
    "can be read whole. Nothing is ever written.\n"
    "\n"
    "  -a, --all      also list the entries d88unpack skips, with every entry's raw bytes\n"
    "  -s, --sectors  list the sector IDs (C H R N) of every track present\n"
    "  -j, --json     one JSON object per image, one per line\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  --             end of options: every later argument is an image\n"
    "\n"
    "Exit status: 0 when every image was read and every listed file is whole;\n"
    "1 for a usage error, an image that cannot be opened, or a read error;\n"
    "2 when an image holds a partial file, a name that cannot be created, an\n"
    "unreadable directory, or ends before its last disk does; 3 when nothing\n"
    "is damaged but an image holds more than the 64 disks d88unpack reads.\n";

const char* const TryHelp = "Try 'd88ls --help' for more information.\n";

struct Options {
    bool all = false;
    bool sectors = false;
    bool json = false;
};

// Buffers for the whole run.
unsigned char directory[DirectoryBytes];
unsigned char fileData[0xFFFF];  // an entry's length is at most 0xFFFF bytes

// A track's sector IDs, 4 bytes each. A well-formed track lists at most
// 65,535 records; a list that fills the buffer is reported as cut.
constexpr int MaxSectorIds = 65536;
unsigned char sectorIds[4 * MaxSectorIds];

// ---- Output helpers -------------------------------------------------------

// Writes `size` bytes as two lower-case hex digits each.
void printHex(FILE* out, const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; i++) std::fprintf(out, "%02x", unsigned(bytes[i]));
}

// Writes a byte string as a JSON string. Printable ASCII stands for itself
// (with '"' and '\' escaped); every other byte b is written as \u00XX, the
// code point of the same value, so the string is always valid JSON and
// ASCII, and each code point U+0000 to U+00FF gives back exactly one byte.
void printJsonString(FILE* out, const unsigned char* bytes, size_t size) {
    std::fputc('"', out);
    for (size_t i = 0; i < size; i++) {
        unsigned char b = bytes[i];
        if (b == '"' || b == '\\')
            std::fprintf(out, "\\%c", b);
        else if (b >= 0x20 && b < 0x7F)
            std::fputc(b, out);
        else
            std::fprintf(out, "\\u%04x", unsigned(b));
    }
    std::fputc('"', out);
}

// Writes "key":"escaped","key_hex":"hex" for a byte string.
void printJsonName(FILE* out, const char* key, const char* text) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t size = std::strlen(text);
    std::fprintf(out, "\"%s\":", key);
    printJsonString(out, bytes, size);
    std::fprintf(out, ",\"%s_hex\":\"", key);
    printHex(out, bytes, size);
    std::fputc('"', out);
}

const char* plural(long count) { return count == 1 ? "" : "s"; }

// The usual names of the media type byte; null for any other value.
const char* mediaName(int mediaType) {
    switch (mediaType) {
        case 0x00: return "2D";
        case 0x10: return "2DD";
        case 0x20: return "2HD";
        default: return nullptr;
    }
}

// ---- One entry's findings -------------------------------------------------

struct EntryReport {
    int index;                              // 0 to 239
    const unsigned char* raw;               // the entry's 16 bytes
    DirEntry entry;
    EntryCheck check;
    bool replaces;                          // an earlier file of the disk has this name
};

// Why d88unpack skips an entry silently.
const char* skipReason(const EntryReport& report) {
    return report.entry.length <= 0 ? "no_data" : "first_sector_unreadable";
}

const char* fateName(EntryFate fate) {
    switch (fate) {
        case EntryFate::Whole: return "whole";
        case EntryFate::Partial: return "partial";
        case EntryFate::NameRefused: return "name_refused";
        case EntryFate::Skipped: break;
    }
    return "skipped";
}

// Counts of what an image holds, for its summary and the exit status.
struct Tally {
    long whole = 0;
    long partial = 0;
    long refused = 0;
    long unreadableDirectories = 0;
    int64_t cutBytes = 0;     // how far the last disk's stated size runs past the file's end
    int64_t unreached = 0;    // bytes after the 64th disk that hold further disks
    bool readFailed = false;  // the host failed to read some of the image

    bool damaged() const {
        return partial > 0 || refused > 0 || unreadableDirectories > 0 || cutBytes > 0;
    }
    // Nothing is damaged, but d88unpack does not unpack everything there is.
    bool incomplete() const { return unreached > 0; }

    const char* verdict() const {
        if (readFailed) return "read_error";
        if (damaged()) return "damaged";
        return incomplete() ? "incomplete" : "ok";
    }
};

// ---- The lister -----------------------------------------------------------

// Lists one image at a time: every disk's header facts, its directory
// entries and, on request, its sector IDs, as text or as one JSON line.
class Lister {
public:
    Lister(D88Image& image, FILE* out, const Options& options)
        : image_(image), out_(out), options_(options) {}

    // Lists the opened image `path`, and returns what it found.
    const Tally& listImage(const char* path);

    // Writes the line for an image that could not be opened (JSON only).
    void reportUnopened(const char* path);

private:
    bool listDisk(int index, bool reached);
    void walkEntries();
    void listEntry(const EntryReport& report);
    void listTracks();

    void printDiskHeader(int index, bool reached);
    void printDirectoryFailure(int delivered);
    void printEntryText(const EntryReport& report);
    void printEntryJson(const EntryReport& report);
    void printTrackText(int track, int idCount, bool cut);
    void printTrackJson(int track, int idCount, bool cut);
    void checkImageEnd();
    void printSummary(const char* path);

    D88Image& image_;
    FILE* out_;
    const Options& options_;
    Tally tally_;
    bool firstItem_ = true;  // JSON: no comma before the first array element
};

const Tally& Lister::listImage(const char* path) {
    tally_ = Tally();
    int count = image_.diskCount();
    if (options_.json) {
        std::fputc('{', out_);
        printJsonName(out_, "image", path);
        std::fprintf(out_, ",\"opened\":true,\"disk_count\":%d,\"disks\":[", count);
    } else {
        std::fprintf(out_, "%s: %d disk%s\n", path, count, plural(count));
    }
    // d88unpack stops at the first disk whose directory cannot be read; the
    // listing goes on, but marks the later disks as not reached.
    bool reached = true;
    for (int j = 0; j < count; j++)
        if (!listDisk(j, reached)) reached = false;
    checkImageEnd();
    tally_.readFailed = image_.readFailed();
    printSummary(path);
    return tally_;
}

void Lister::reportUnopened(const char* path) {
    if (!options_.json) return;
    std::fputc('{', out_);
    printJsonName(out_, "image", path);
    std::fprintf(out_, ",\"opened\":false,\"status\":\"unopened\"}\n");
}

// Lists disk `index`. True when its directory could be read.
bool Lister::listDisk(int index, bool reached) {
    int delivered = readDirectoryArea(image_, index, directory);
    bool readable = delivered >= DirectoryBytes;
    printDiskHeader(index, reached);
    if (options_.json)
        std::fprintf(out_, ",\"directory_readable\":%s,\"directory_bytes\":%d,\"files\":[",
                     readable ? "true" : "false", delivered);
    if (readable) {
        walkEntries();
    } else {
        tally_.unreadableDirectories++;
        printDirectoryFailure(delivered);
    }
    if (options_.json) std::fputc(']', out_);

    if (options_.sectors) listTracks();
    if (options_.json) std::fputc('}', out_);
    return readable;
}

void Lister::walkEntries() {
    // The names of the files written so far on this disk, to tell when a
    // later entry replaces an earlier file.
    char written[MaxDirEntries][HostNameSize];
    int writtenCount = 0;
    firstItem_ = true;

    for (int k = 0; k < MaxDirEntries; k++) {
        EntryReport report;
        report.index = k;
        report.raw = directory + DirEntrySize * k;
        if (!decodeDirEntry(directory, k, &report.entry)) break;
        checkEntry(image_, report.entry, fileData, int(sizeof fileData), &report.check);

        report.replaces = false;
        EntryFate fate = report.check.fate;
        if (fate == EntryFate::Whole || fate == EntryFate::Partial) {
            for (int i = 0; i < writtenCount; i++)
                if (std::strcmp(written[i], report.check.safeName) == 0) report.replaces = true;
            std::memcpy(written[writtenCount++], report.check.safeName, HostNameSize);
        }
        if (fate == EntryFate::Whole) tally_.whole++;
        if (fate == EntryFate::Partial) tally_.partial++;
        if (fate == EntryFate::NameRefused) tally_.refused++;

        if (fate != EntryFate::Skipped || options_.all) listEntry(report);
    }
}

void Lister::listEntry(const EntryReport& report) {
    if (options_.json)
        printEntryJson(report);
    else
        printEntryText(report);
}

void Lister::listTracks() {
    if (options_.json) std::fprintf(out_, ",\"tracks\":[");
    firstItem_ = true;
    for (int t = 0; t < D88Image::TrackCount; t++) {
        if (image_.trackOffset(t) == 0) continue;
        int bytes = image_.readSectorIds(t, sectorIds, int(sizeof sectorIds));
        bool cut = bytes >= int(sizeof sectorIds);
        if (options_.json)
            printTrackJson(t, bytes / 4, cut);
        else
            printTrackText(t, bytes / 4, cut);
    }
    if (options_.json) std::fputc(']', out_);
}

// ---- Text and JSON forms ---------------------------------------------------

void Lister::printDiskHeader(int index, bool reached) {
    int present = 0;
    for (int t = 0; t < D88Image::TrackCount; t++)
        if (image_.trackOffset(t) != 0) present++;
    int media = image_.mediaType();
    const char* name = mediaName(media);

    if (options_.json) {
        std::fprintf(out_, "%s{\"index\":%d,", index > 0 ? "," : "", index);
        printJsonName(out_, "name", image_.diskName());
        std::fprintf(out_, ",\"media_type\":%d,\"media\":", media);
        if (name != nullptr)
            std::fprintf(out_, "\"%s\"", name);
        else
            std::fprintf(out_, "null");
        std::fprintf(out_,
                     ",\"size\":%lu,\"offset\":%ld,\"tracks_present\":%d,"
                     "\"unpack_reaches\":%s",
                     static_cast<unsigned long>(image_.diskSize()),
                     static_cast<long>(image_.diskOffset()), present, reached ? "true" : "false");
        return;
    }
    std::fprintf(out_, "disk %03d [%s] ", index, image_.diskName());
    if (name != nullptr)
        std::fprintf(out_, "%s (0x%02x)", name, unsigned(media));
    else
        std::fprintf(out_, "0x%02x", unsigned(media));
    std::fprintf(out_, ", %lu bytes, %d track%s%s\n",
                 static_cast<unsigned long>(image_.diskSize()), present, plural(present),
                 reached ? "" : ", not reached by d88unpack");
}

void Lister::printDirectoryFailure(int delivered) {
    if (options_.json) return;  // directory_readable and directory_bytes say it
    std::fprintf(out_,
                 "directory unreadable: %d of %d bytes read; d88unpack stops at this disk\n",
                 delivered, DirectoryBytes);
}

void Lister::printEntryText(const EntryReport& report) {
    const EntryCheck& check = report.check;
    char line[ListingLineSize];
    formatListingLine(line, check.safeName, report.entry);
    std::fprintf(out_, "%s  ", line);

    int length = report.entry.length;
    switch (check.fate) {
        case EntryFate::Whole:
            std::fprintf(out_, "whole");
            break;
        case EntryFate::Partial:
            std::fprintf(out_, "partial: %d of %d bytes readable", check.delivered, length);
            break;
        case EntryFate::NameRefused:
            std::fprintf(out_, "not written: the name cannot be created");
            if (check.delivered < length)
                std::fprintf(out_, " (%d of %d bytes readable)", check.delivered, length);
            break;
        case EntryFate::Skipped:
            std::fprintf(out_, "skipped: %s", length <= 0 ? "no data (end address not after start)"
                                                           : "first sector unreadable");
            break;
    }
    if (report.replaces) std::fprintf(out_, ", replaces an earlier file of this disk");
    if (options_.all) {
        const unsigned char* raw = report.raw;
        std::fprintf(out_, "  raw ");
        printHex(out_, raw, 6);
        std::fputc(' ', out_);
        printHex(out_, raw + 6, 3);
        std::fprintf(out_, " %02x %02x %02x%02x %02x%02x %02x", raw[9], raw[10], raw[11],
                     raw[12], raw[13], raw[14], raw[15]);
    }
    std::fputc('\n', out_);
}

void Lister::printEntryJson(const EntryReport& report) {
    const DirEntry& entry = report.entry;
    const EntryCheck& check = report.check;
    std::fprintf(out_, "%s{\"entry\":%d,", firstItem_ ? "" : ",", report.index);
    firstItem_ = false;
    printJsonName(out_, "name", check.safeName);
    std::fputc(',', out_);
    printJsonName(out_, "entry_name", entry.hostName);
    std::fprintf(out_,
                 ",\"track\":%d,\"sector\":%d,\"start\":%d,\"end\":%d,\"length\":%d,"
                 "\"state\":\"%s\",\"readable\":%d,\"replaces_earlier\":%s",
                 entry.startTrack, entry.startSector, entry.startAddress, entry.endAddress,
                 entry.length, fateName(check.fate), check.delivered,
                 report.replaces ? "true" : "false");
    if (check.fate == EntryFate::Skipped)
        std::fprintf(out_, ",\"skip_reason\":\"%s\"", skipReason(report));
    if (options_.all) {
        std::fprintf(out_, ",\"raw_hex\":\"");
        printHex(out_, report.raw, DirEntrySize);
        std::fputc('"', out_);
    }
    std::fputc('}', out_);
}

void Lister::printTrackText(int track, int idCount, bool cut) {
    std::fprintf(out_, "track %03d: ", track);
    if (idCount == 0) {
        std::fprintf(out_, "no sector record readable\n");
        return;
    }
    std::fprintf(out_, "%d sector%s%s:", idCount, plural(idCount), cut ? " (list cut)" : "");
    for (int i = 0; i < idCount; i++) {
        const unsigned char* id = sectorIds + 4 * i;
        std::fprintf(out_, " %02x.%02x.%02x.%02x", id[0], id[1], id[2], id[3]);
    }
    std::fputc('\n', out_);
}

void Lister::printTrackJson(int track, int idCount, bool cut) {
    std::fprintf(out_, "%s{\"track\":%d,\"offset\":%lu,\"ids_cut\":%s,\"ids\":[",
                 firstItem_ ? "" : ",", track, static_cast<unsigned long>(image_.trackOffset(track)),
                 cut ? "true" : "false");
    firstItem_ = false;
    for (int i = 0; i < idCount; i++) {
        const unsigned char* id = sectorIds + 4 * i;
        std::fprintf(out_, "%s[%d,%d,%d,%d]", i > 0 ? "," : "", id[0], id[1], id[2], id[3]);
    }
    std::fprintf(out_, "]}");
}

// Compares the file's size with the end of the last disk, as its header
// states it. An image cut short loses the end of that disk, and with it any
// disk after it, whose header is then not found at all; bytes after the last
// disk are told but are not damage (some tools pad images), unless they hold
// disks beyond the 64th, which d88unpack never reaches.
void Lister::checkImageEnd() {
    int count = image_.diskCount();
    int64_t disksEnd = 0;
    if (count > 0) {
        image_.selectDisk(count - 1);
        disksEnd = int64_t(image_.diskOffset()) + int64_t(image_.diskSize());
    }
    int64_t fileSize = image_.fileSize();
    int64_t trailing = 0;
    if (fileSize >= 0 && disksEnd > fileSize) tally_.cutBytes = disksEnd - fileSize;
    if (fileSize >= 0 && fileSize > disksEnd) trailing = fileSize - disksEnd;
    if (image_.moreDisksFollow()) tally_.unreached = trailing;

    if (options_.json) {
        std::fprintf(out_, "],\"file_size\":");
        if (fileSize >= 0)
            std::fprintf(out_, "%lld", static_cast<long long>(fileSize));
        else
            std::fprintf(out_, "null");
        std::fprintf(out_,
                     ",\"disks_end\":%lld,\"cut_bytes\":%lld,\"trailing_bytes\":%lld,"
                     "\"more_disks\":%s",
                     static_cast<long long>(disksEnd), static_cast<long long>(tally_.cutBytes),
                     static_cast<long long>(trailing),
                     image_.moreDisksFollow() ? "true" : "false");
        return;
    }
    if (tally_.cutBytes > 0)
        std::fprintf(out_, "image cut short: disk %03d ends %lld bytes past the end of the file\n",
                     count - 1, static_cast<long long>(tally_.cutBytes));
    if (image_.moreDisksFollow())
        std::fprintf(out_,
                     "%lld bytes after disk %03d hold more disks: d88unpack reads %d disks at "
                     "most and does not reach them\n",
                     static_cast<long long>(trailing), count - 1, D88Image::MaxDisks);
    else if (trailing > 0)
        std::fprintf(out_, "%lld byte%s after the last disk\n", static_cast<long long>(trailing),
                     plural(long(trailing)));
}

void Lister::printSummary(const char* path) {
    const Tally& t = tally_;
    if (options_.json) {
        std::fprintf(out_,
                     ",\"whole_files\":%ld,\"partial_files\":%ld,\"refused_names\":%ld,"
                     "\"unreadable_directories\":%ld,\"read_error\":%s,\"status\":\"%s\"}\n",
                     t.whole, t.partial, t.refused, t.unreadableDirectories,
                     t.readFailed ? "true" : "false", t.verdict());
        return;
    }
    std::fprintf(out_, "%s: ", path);
    if (!t.damaged() && !t.readFailed) {
        std::fprintf(out_, "%s, %ld whole file%s\n", t.incomplete() ? "incomplete" : "ok",
                     t.whole, plural(t.whole));
        return;
    }
    std::fprintf(out_,
                 "%s: %ld whole file%s, %ld partial, %ld refused name%s, "
                 "%ld unreadable director%s%s\n",
                 t.readFailed ? "read error" : "damaged", t.whole, plural(t.whole), t.partial,
                 t.refused, plural(t.refused), t.unreadableDirectories,
                 t.unreadableDirectories == 1 ? "y" : "ies", t.cutBytes > 0 ? ", cut short" : "");
}

// ---- The command line -----------------------------------------------------

enum class ParseResult { Run, Exit, UsageError };

// Takes one option argument. Short options may be grouped ("-as").
ParseResult takeOption(const char* arg, Options* options, Console& console) {
    FILE* out = console.out();
    if (std::strcmp(arg, "--help") == 0) {
        std::fputs(UsageText, out);
        return ParseResult::Exit;
    }
    if (std::strcmp(arg, "--version") == 0) {
        std::fputs("d88ls " D88LS_VERSION "\n", out);
        return ParseResult::Exit;
    }
    if (std::strcmp(arg, "--all") == 0) {
        options->all = true;
    } else if (std::strcmp(arg, "--sectors") == 0) {
        options->sectors = true;
    } else if (std::strcmp(arg, "--json") == 0) {
        options->json = true;
    } else if (arg[1] == '-') {
        console.error("d88ls: unknown option '%s'\n%s", arg, TryHelp);
        return ParseResult::UsageError;
    } else {
        for (const char* p = arg + 1; *p != '\0'; p++) {
            switch (*p) {
                case 'a': options->all = true; break;
                case 's': options->sectors = true; break;
                case 'j': options->json = true; break;
                case 'h': std::fputs(UsageText, out); return ParseResult::Exit;
                default:
                    console.error("d88ls: unknown option '-%c'\n%s", *p, TryHelp);
                    return ParseResult::UsageError;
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
ParseResult parseOptions(int argc, char** argv, Options* options, int* imageCount,
                         Console& console) {
    *imageCount = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!optionsEnded && std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && isOption(arg)) {
            ParseResult result = takeOption(arg, options, console);
            if (result != ParseResult::Run) return result;
        } else {
            (*imageCount)++;
        }
    }
    if (*imageCount == 0) {
        console.error("d88ls: no image given\n%s", TryHelp);
        return ParseResult::UsageError;
    }
    return ParseResult::Run;
}

}  // namespace

int runList(int argc, char** argv, D88Image& image, FILE* out, FILE* err) {
    // Output that did not arrive whole must not pass for a good listing.
    Console console(out, err, "d88ls: cannot write the listing\n");
    Options options;
    int imageCount = 0;
    switch (parseOptions(argc, argv, &options, &imageCount, console)) {
        case ParseResult::Exit: return console.finish() ? ListAllWhole : ListUsageError;
        case ParseResult::UsageError: return ListUsageError;
        case ParseResult::Run: break;
    }

    Lister lister(image, out, options);
    bool failed = false;  // an image not opened or not read
    bool damaged = false;
    bool incomplete = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        const char* path = argv[i];
        if (!optionsEnded && std::strcmp(path, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && isOption(path)) continue;
        if (!image.open(path)) {
            console.error("d88ls: %s: cannot open\n", path);
            lister.reportUnopened(path);
            failed = true;
            continue;
        }
        const Tally& tally = lister.listImage(path);
        if (tally.readFailed) {
            console.error("d88ls: %s: read error: what could not be read is listed as missing\n",
                          path);
            failed = true;
        }
        if (tally.damaged()) damaged = true;
        if (tally.incomplete()) incomplete = true;
    }
    image.open(nullptr);

    if (!console.finish() || failed) return ListUsageError;
    if (damaged) return ListDamaged;
    return incomplete ? ListIncomplete : ListAllWhole;
}
