// SPDX-License-Identifier: MIT
// d88ls.cpp - the d88ls command line, and the listing of each image as text
// or as one JSON object per line.
//
// Each disk is read the way d88unpack reads it and judged besides (see
// ls_findings.h): what the disk holds, with the evidence, and for every
// entry before the end marker what d88unpack makes of it and whether the
// sectors it comes from are in doubt. Unlike d88unpack, the listing goes on
// past a disk whose directory cannot be read, and says that d88unpack stops
// there.

#include "tool/d88ls.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "d88_version.h"
#include "fs/file_run.h"
#include "tool/host_files.h"
#include "tool/listing.h"
#include "tool/findings_text.h"
#include "tool/ls_findings.h"
#include "tool/ls_map.h"
#include "tool/messages.h"

namespace {

// Runs the d88ls command: parses the options, opens each image path in turn through one shared
// D88Image, and has a Lister write it as text or as one JSON line while counting what it finds in
// a Tally. runList folds those tallies into the exit status. listImage first checks that the file
// looks like a D88 image. Then it either answers --owner disk by disk, or walks the disks in
// order: it reopens one shared Volume for each disk, judges it with findDisk, lists its entries,
// map and tracks, checks where the image ends and prints a summary. Each JSON object is written in
// pieces: brackets opened in listImage and listDisk are closed later by listDisk, checkImageEnd
// and printSummary, in that order.
const char* const UsageText =
    "Usage: d88ls [options] IMAGE...\n"
    "List the disks and files of D88 disk images: what each disk holds, and\n"
    "whether every file can be read whole. Nothing is ever written.\n"
    "\n"
    "  -a, --all      also list the entries d88unpack skips, with every entry's raw bytes\n"
    "  -s, --sectors  list the sectors (C.H.R.N) of every track present\n"
    "  -m, --map      after each disk, a map of its sectors (a character each:\n"
    "                 files, free space, reserved, foreign, missing) and its free space\n"
    "      --owner TT:SS  only say what holds sector SS of track TT (hex, as the\n"
    "                 listing lines print them) on each disk\n"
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

// Printed to the error stream after every usage error message, including the one for a command
// line that names no image.
const char* const TryHelp = "Try 'd88ls --help' for more information.\n";

// Filled by parseOptions and read through a reference held by the Lister, so it has to outlive the
// Lister.
struct Options {
    bool all = false;
    bool sectors = false;
    bool json = false;
    bool map = false;
    bool owner = false;      // --owner: only what holds one sector
    // Meaningful only when owner is set; parseSector fills it from the --owner value.
    SectorRef ownerOf{0, 0};
    // Pointers into argv, kept in the order the images were given on the command line.
    std::vector<const char*> images;
};

// Buffers for the whole run.
Volume diskBeingListed;
// Both buffers are reused: the Volume is reopened for every disk and the findings are refilled for
// every entry. Only one listing can therefore use them at a time.
EntryFindings entryFound;

// A track's records, as many as a walk can take; a list that fills the buffer
// is reported as cut.
constexpr int MaxTrackRecords = d88::MaxTrackRecords;
// Filled by listTracks for one track and read straight back by printTrackText or printTrackJson,
// so each printer sees only the track just read.
SectorRecord trackRecords[MaxTrackRecords];

// ---- Words for what was found ---------------------------------------------

const char* plural(long count) { return count == 1 ? "" : "s"; }

// The usual names of the media type byte; null for any other value.
const char* mediaName(int mediaType) {
    // Callers print only the hex value, or JSON null, when this returns null.
    switch (mediaType) {
        case d88::MediaType2D: return "2D";
        case d88::MediaType2DD: return "2DD";
        case d88::MediaType2HD: return "2HD";
        default: return nullptr;
    }
}

// NoTracks falls out of the switch to the final return, so any value that is not one of the other
// three kinds also gives "no_tracks".
const char* kindKey(DiskKind kind) {
    switch (kind) {
        case DiskKind::ThisFileSystem: return "this_file_system";
        case DiskKind::Blank: return "blank";
        case DiskKind::AnotherFormat: return "another_format";
        case DiskKind::NoTracks: break;
    }
    return "no_tracks";
}

// AnotherFormat, and any value outside the listed states, reaches the final return and gives
// "another_format".
const char* stateKey(FileState state) {
    switch (state) {
        case FileState::Whole: return "whole";
        case FileState::Partial: return "partial";
        case FileState::Suspect: return "suspect";
        case FileState::NameRefused: return "name_refused";
        case FileState::Skipped: return "skipped";
        case FileState::NotReached: return "not_reached";
        case FileState::AnotherFormat: break;
    }
    return "another_format";
}

// Why d88unpack skips an entry silently.
const char* skipReason(const EntryFindings& found) {
    // Called only for a Skipped entry. A stored length of zero or less means no data; any other
    // skipped entry is put down to its first sector.
    return found.entry.length <= 0 ? "no_data" : "first_sector_unreadable";
}


// True when the media byte names 2D, 2DD or 2HD and the geometry fits
// another of them.
bool mediaDisagrees(int mediaType, int mediaOfGeometry) {
    // Example: a media byte of 2D on tracks that fit 2DD gives true. An unnamed media byte, or a
    // geometry that fits nothing (negative), gives false, so no note is printed.
    return mediaName(mediaType) != nullptr && mediaOfGeometry >= 0 && mediaOfGeometry != mediaType;
}

// ---- Output helpers -------------------------------------------------------

void printProblemJson(FILE* out, const SectorProblem& problem) {
    // One object per sector problem: the track, the record's C, H, R and N, its status, deleted
    // mark, density and stored length, how often it occurred, and then its faults array.
    const SectorRecord& record = problem.record;
    std::fprintf(out,
                 "{\"track\":%d,\"c\":%d,\"h\":%d,\"r\":%d,\"n\":%d,\"status\":%d,"
                 "\"deleted_mark\":%d,\"density\":%d,\"stored_length\":%d,\"occurrences\":%d,"
                 "\"faults\":",
                 problem.track, record.id.c, record.id.h, record.id.r, record.id.n,
                 record.status, record.deletedMark, record.density, record.dataLength,
                 problem.occurrences);
    printFaultKeysJson(out, problem.faults);
    std::fputc('}', out);
}

// Starts with a comma, so it must follow another member of an open object. It writes at most
// `shown` problems even when `count` is larger.
void printProblemsJson(FILE* out, const char* key, const SectorProblem* problems, int count,
                       int shown) {
    std::fprintf(out, ",\"%s\":[", key);
    for (int i = 0; i < shown && i < count; i++) {
        if (i > 0) std::fputc(',', out);
        printProblemJson(out, problems[i]);
    }
    std::fputc(']', out);
}

// The sizes present on a disk, as "128, 256 and 1024 bytes".
void printSectorSizes(FILE* out, const Geometry& g) {
    // The sizes array has room for the four standard sizes, found as 128 << n for n from 0 to 3.
    // Example: 128- and 1024-byte sectors only gives "128 and 1024 bytes"; adding other sizes
    // gives "128, 1024 and other bytes". With no sizes at all it would print " bytes" alone, but
    // the only caller prints it only when some track has sectors.
    int sizes[5], count = 0;
    for (int n = 0; n < 4; n++)
        if (g.sizeCounts[n] > 0) sizes[count++] = 128 << n;
    for (int i = 0; i < count; i++)
        std::fprintf(out, "%s%d", i == 0 ? "" : i == count - 1 && g.otherSizes == 0 ? " and " : ", ",
                     sizes[i]);
    if (g.otherSizes > 0) std::fprintf(out, "%sother", count == 0 ? "" : " and ");
    std::fprintf(out, " bytes");
}

// singleDensity counts the single-density sectors: none gives double, all of them gives single,
// and anything in between gives mixed.
const char* densityWords(const Geometry& g) {
    if (g.singleDensity == 0) return "double density";
    return g.singleDensity == g.sectors ? "single density" : "mixed density";
}

// The same three-way split as densityWords, as JSON keys; the two must stay in step.
const char* densityKey(const Geometry& g) {
    if (g.singleDensity == 0) return "double";
    return g.singleDensity == g.sectors ? "single" : "mixed";
}

// ---- The lister -----------------------------------------------------------

// Lists one image at a time: every disk's header facts, what it holds, its
// directory entries and, on request, its sectors, as text or as one JSON
// line.
class Lister {
public:
    // Names are escaped only for text on a terminal. JSON output goes through printJsonName and
    // printJsonString instead.
    Lister(D88Image& image, FILE* out, const Options& options)
        : image_(image),
          out_(out),
          options_(options),
          escapeNames_(!options.json && isTerminal(out)) {}

    // Lists the opened image `path`, and returns what it found.
    const Tally& listImage(const char* path);

    // Writes the line for an image that could not be opened (JSON only).
    void reportUnopened(const char* path);

private:
    void reportNotD88(const char* path);
    void listOwners(const char* path);
    void listDisk(const DiskFindings& disk);
    void listMap(const DiskFindings& disk);
    void listEntries(const DiskFindings& disk);
    void listTracks(Volume& volume);
    // In JSON this also closes the disks array that listImage opens, before writing the
    // image-level members.
    void checkImageEnd(int64_t disksEnd);

    void putName(const char* name);
    void printDiskText(const DiskFindings& disk);
    void printDiskJson(const DiskFindings& disk);
    void printEntryText(const EntryFindings& found);
    void printEntryJson(const EntryFindings& found);
    void printTrackText(int track, int count, bool cut);
    void printTrackJson(int track, uint32_t offset, int count, bool cut);
    void printImageEndText(int64_t trailing);
    void printSummary(const char* path);

    // The same image object that runList reopens for each path.
    D88Image& image_;
    FILE* out_;
    const Options& options_;
    bool escapeNames_;       // text on a terminal: control bytes in names escaped
    // Reset at the start of each listImage. The reference returned to the caller stays meaningful
    // only until the next image is listed.
    Tally tally_;
    bool firstItem_ = true;  // JSON: no comma before the first array element
};

const Tally& Lister::listImage(const char* path) {
    // Starts from a fresh Tally so that counts from the previous image do not carry over.
    tally_ = Tally();
    // A file that is not a D88 image gets one report and no disks. readFailed is still recorded,
    // so a read error during the probe is reported by runList.
    if (!looksLikeD88(image_, tally_.notD88Why, sizeof tally_.notD88Why)) {
        tally_.notD88 = true;
        tally_.readFailed = image_.readFailed();
        reportNotD88(path);
        return tally_;
    }
    // Owner mode judges and counts nothing, so only readFailed is set in the tally, and runList
    // ignores damage in this mode.
    if (options_.owner) {
        listOwners(path);
        tally_.readFailed = image_.readFailed();
        return tally_;
    }
    int count = image_.diskCount();
    // Opens the image object and its disks array. checkImageEnd writes the "]" and printSummary
    // writes the final "}".
    if (options_.json) {
        std::fputc('{', out_);
        printJsonName(out_, "image", path);
        std::fprintf(out_, ",\"opened\":true,\"disk_count\":%d,\"disks\":[", count);
    } else {
        putName(path);
        std::fprintf(out_, ": %d disk%s\n", count, plural(count));
    }
    // d88unpack stops at the first disk whose directory cannot be read; the
    // listing goes on, but marks the later disks as not reached.
    bool walking = true;
    int64_t disksEnd = 0;
    // disk.volume points into the shared Volume, so everything for this disk must be printed
    // before the next open overwrites it.
    for (int j = 0; j < count; j++) {
        Volume& volume = diskBeingListed;
        volume.open(image_, j);
        DiskFindings disk;
        findDisk(volume, walking, &disk);
        countDisk(disk, &tally_);
        listDisk(disk);
        // stopsHere is read only after the disk is listed, so the disk whose directory cannot be
        // read is still judged as reached; only the disks after it are not.
        if (disk.stopsHere) walking = false;
        // Ends as the offset plus size of the last disk opened, as its header states them.
        // Example: offset 1000 and size 348848 give 349848. It stays 0 when there are no disks.
        disksEnd = int64_t(volume.header().offset) + int64_t(volume.header().size);
    }
    // Must run after the disk loop: in JSON it closes the disks array before the summary fields
    // that printSummary adds.
    checkImageEnd(disksEnd);
    // Taken after the layout check as well, so every read the listing made is covered.
    tally_.readFailed = image_.readFailed();
    printSummary(path);
    return tally_;
}

// In JSON the status comes from the tally's verdict. The text line leaves out read errors, which
// runList reports on the error stream.
void Lister::reportNotD88(const char* path) {
    if (options_.json) {
        std::fputc('{', out_);
        printJsonName(out_, "image", path);
        std::fprintf(out_, ",\"opened\":true,\"not_d88\":");
        printJsonString(out_, reinterpret_cast<const unsigned char*>(tally_.notD88Why),
                        std::strlen(tally_.notD88Why));
        std::fprintf(out_, ",\"read_error\":%s,\"status\":\"%s\"}\n",
                     tally_.readFailed ? "true" : "false", tally_.verdict());
        return;
    }
    putName(path);
    std::fprintf(out_, ": not a D88 image: %s\n", tally_.notD88Why);
}

// --owner: for each disk, what holds the one sector asked about.
void Lister::listOwners(const char* path) {
    // Opens the same JSON frame as listImage. Its status is just "answered" or "read_error", since
    // nothing is tallied in this mode.
    int count = image_.diskCount();
    if (options_.json) {
        std::fputc('{', out_);
        printJsonName(out_, "image", path);
        std::fprintf(out_, ",\"opened\":true,\"disk_count\":%d,\"disks\":[", count);
    } else {
        putName(path);
        std::fprintf(out_, ": %d disk%s\n", count, plural(count));
    }
    for (int j = 0; j < count; j++) {
        Volume& volume = diskBeingListed;
        volume.open(image_, j);
        if (options_.json) {
            // The disk index alone decides the comma, because every disk gets an object here.
            std::fprintf(out_, "%s{\"index\":%d", j > 0 ? "," : "", j);
            printOwnerJson(out_, volume, options_.ownerOf);
            std::fputc('}', out_);
        } else {
            printOwnerText(out_, volume, options_.ownerOf, escapeNames_);
        }
    }
    if (options_.json)
        std::fprintf(out_, "],\"read_error\":%s,\"status\":\"%s\"}\n",
                     image_.readFailed() ? "true" : "false",
                     image_.readFailed() ? "read_error" : "answered");
}

// In text mode nothing is printed here; runList has already written the open failure to the error
// stream.
void Lister::reportUnopened(const char* path) {
    if (!options_.json) return;
    std::fputc('{', out_);
    printJsonName(out_, "image", path);
    std::fprintf(out_, ",\"opened\":false,\"status\":\"unopened\"}\n");
}

// Keeps the order the JSON object needs: disk members, the files array, free space and map, the
// optional tracks array, then the closing brace. A disk whose directory cannot be read lists no
// entries, which leaves an empty files array in JSON.
void Lister::listDisk(const DiskFindings& disk) {
    if (options_.json) {
        printDiskJson(disk);
        std::fprintf(out_, ",\"files\":[");
    } else {
        printDiskText(disk);
    }
    if (!disk.stopsHere) listEntries(disk);
    if (options_.json) std::fputc(']', out_);
    listMap(disk);
    if (options_.sectors) listTracks(*disk.volume);
    if (options_.json) std::fputc('}', out_);
}

// The disk's free space and its sectors in doubt outside files and the
// directory, always in JSON; in the text with the map, or when there are
// such sectors. The map itself on request.
void Lister::listMap(const DiskFindings& disk) {
    // JSON always gets the free space and gets the map only with --map. Text gets both with --map,
    // or otherwise just a count line when there are sectors in doubt.
    Volume& volume = *disk.volume;
    const FreeSpace& free = volume.map().freeSpace();
    if (options_.json) {
        printFreeJson(out_, free);
        if (options_.map) printMapJson(out_, volume.map());
        return;
    }
    if (options_.map) {
        printMapText(out_, volume, escapeNames_);
        printFreeText(out_, free);
    } else if (hasUnhealthyElsewhere(free)) {
        std::fprintf(out_, "sectors in doubt outside files and the directory: %d (not damage; "
                           "--map names them)\n",
                     free.unhealthyElsewhere);
    }
}

void Lister::listEntries(const DiskFindings& disk) {
    // The names of the files written so far on this disk, to tell when a
    // later entry replaces an earlier file.
    char written[MaxDirEntries][HostNameSize];
    int writtenCount = 0;
    // Reset for each disk, so that the first listed entry of the files array gets no comma.
    firstItem_ = true;

    for (int k = 0; k < MaxDirEntries; k++) {
        EntryFindings& found = entryFound;
        // A false result ends the walk; later directory slots are not looked at.
        if (!findEntry(disk, k, &found)) break;
        EntryFate fate = found.check.fate;
        // Only entries that d88unpack writes can replace an earlier file. The host-side safe names
        // are compared: if two such entries both end up with one name, the second is marked as
        // replacing the first. The whole HostNameSize buffer is copied.
        if (fate == EntryFate::Whole || fate == EntryFate::Partial) {
            for (int i = 0; i < writtenCount; i++)
                if (std::strcmp(written[i], found.check.safeName) == 0) found.replaces = true;
            std::memcpy(written[writtenCount++], found.check.safeName, HostNameSize);
        }
        // Counted before the filter, so the summary includes entries that are hidden without
        // --all.
        countEntry(disk, found, &tally_);
        if (!isListed(disk, found) && !options_.all) continue;
        if (options_.json)
            printEntryJson(found);
        else
            printEntryText(found);
    }
}

// A track offset of 0 marks a track that is absent; it is skipped and gets no line or object.
// firstItem_ is reset so that the first track object has no comma.
void Lister::listTracks(Volume& volume) {
    if (options_.json) std::fprintf(out_, ",\"tracks\":[");
    firstItem_ = true;
    for (int t = 0; t < D88Image::TrackCount; t++) {
        uint32_t offset = volume.header().trackOffsets[t];
        if (offset == 0) continue;
        int count = volume.readSectorRecords(t, trackRecords, MaxTrackRecords);
        bool cut = count >= MaxTrackRecords;
        if (options_.json)
            printTrackJson(t, offset, count, cut);
        else
            printTrackText(t, count, cut);
    }
    if (options_.json) std::fputc(']', out_);
}

// Compares the file's size with the end of the last disk, as its header
// states it. An image cut short loses the end of that disk, and with it any
// disk after it, whose header is then not found at all; bytes after the last
// disk are told but are not damage (some tools pad images), unless they hold
// disks beyond the 64th, which d88unpack never reaches.
void Lister::checkImageEnd(int64_t disksEnd) {
    // A negative file size means the size is unknown. Then neither cut nor trailing bytes are
    // worked out, and JSON prints null for the size.
    int64_t fileSize = image_.fileSize();
    int64_t trailing = 0;
    // Example: disks ending at 350000 in a file of 349000 bytes give cutBytes 1000; a file of
    // 350512 bytes gives 512 trailing bytes instead.
    if (fileSize >= 0 && disksEnd > fileSize) tally_.cutBytes = disksEnd - fileSize;
    if (fileSize >= 0 && fileSize > disksEnd) trailing = fileSize - disksEnd;
    // When further disks follow, the trailing byte count is also recorded as unreached in the
    // tally.
    if (image_.moreDisksFollow()) tally_.unreached = trailing;
    // Only the first clash is described; the count supplies the "and N more" in text and the
    // layout_clashes member in JSON.
    tally_.layoutClashes = checkLayout(image_, &tally_.firstClash);
    char clash[256] = "";
    if (tally_.layoutClashes > 0) describeClash(tally_.firstClash, clash, sizeof clash);

    if (!options_.json) {
        if (tally_.layoutClashes > 0) {
            std::fprintf(out_, "layout clash: %s", clash);
            if (tally_.layoutClashes > 1)
                std::fprintf(out_, " (and %d more)", tally_.layoutClashes - 1);
            std::fputc('\n', out_);
        }
        printImageEndText(trailing);
        return;
    }
    // Closes the disks array opened in listImage. The object itself stays open for printSummary.
    std::fprintf(out_, "],\"file_size\":");
    if (fileSize >= 0)
        std::fprintf(out_, "%lld", static_cast<long long>(fileSize));
    else
        std::fprintf(out_, "null");
    std::fprintf(out_,
                 ",\"disks_end\":%lld,\"cut_bytes\":%lld,\"trailing_bytes\":%lld,"
                 "\"more_disks\":%s",
                 static_cast<long long>(disksEnd), static_cast<long long>(tally_.cutBytes),
                 static_cast<long long>(trailing), image_.moreDisksFollow() ? "true" : "false");
    std::fprintf(out_, ",\"layout_clashes\":%d,\"first_layout_clash\":", tally_.layoutClashes);
    if (tally_.layoutClashes > 0)
        printJsonString(out_, reinterpret_cast<const unsigned char*>(clash), std::strlen(clash));
    else
        std::fprintf(out_, "null");
}

// ---- Text -----------------------------------------------------------------

void Lister::putName(const char* name) {
    // The escaped copy is written into a fixed stack buffer whose size is passed to
    // escapeControlBytes.
    if (!escapeNames_) {
        std::fputs(name, out_);
        return;
    }
    char escaped[4 * 4096 + 1];
    escapeControlBytes(name, escaped, sizeof escaped);
    std::fputs(escaped, out_);
}

// Prints the header facts on one line, what the disk holds with its evidence on the next, and then
// one note line each for a media mismatch, directory sectors in doubt and an unreadable directory.
void Lister::printDiskText(const DiskFindings& disk) {
    const DiskHeaderFacts& header = disk.volume->header();
    const Geometry& g = disk.volume->geometry();
    int media = header.mediaType;
    const char* name = mediaName(media);
    std::fprintf(out_, "disk %03d [", disk.index);
    putName(header.name);
    std::fprintf(out_, "] ");
    if (name != nullptr)
        std::fprintf(out_, "%s (0x%02x)", name, unsigned(media));
    else
        std::fprintf(out_, "0x%02x", unsigned(media));
    std::fprintf(out_, ", %lu bytes, %d track%s", static_cast<unsigned long>(header.size),
                 g.tracksPresent, plural(g.tracksPresent));
    // Sector facts appear only when some track has a readable record. Tracks with none of them get
    // "no sector record readable", and a disk with no tracks gets neither.
    if (g.tracksWithSectors > 0) {
        std::fprintf(out_, ": ");
        // Example: every track with 16 sectors gives "16 sectors of"; tracks with 8 to 16 sectors
        // give "8 to 16 sectors of".
        if (g.minSectors == g.maxSectors)
            std::fprintf(out_, "%d sector%s of ", g.minSectors, plural(g.minSectors));
        else
            std::fprintf(out_, "%d to %d sectors of ", g.minSectors, g.maxSectors);
        printSectorSizes(out_, g);
        std::fprintf(out_, ", %s", densityWords(g));
        if (g.tracksWithSectors < g.tracksPresent)
            std::fprintf(out_, ", %d track%s without a readable record",
                         g.tracksPresent - g.tracksWithSectors,
                         plural(g.tracksPresent - g.tracksWithSectors));
        if (g.oneSided()) std::fprintf(out_, ", one side only");
    } else if (g.tracksPresent > 0) {
        std::fprintf(out_, ", no sector record readable");
    }
    if (header.writeProtect > 0) std::fprintf(out_, ", write-protected");
    if (disk.afterStop) std::fprintf(out_, ", not reached by d88unpack");
    std::fputc('\n', out_);

    const Recognition& r = disk.recognition;
    std::fprintf(out_, "%s: %s\n", kindWords(r.kind), r.evidence);
    if (mediaDisagrees(media, disk.mediaOfGeometry))
        std::fprintf(out_,
                     "note: the media byte says %s, but the tracks fit %s: %lld bytes, up to %d "
                     "on a track\n",
                     name, mediaName(disk.mediaOfGeometry), static_cast<long long>(g.dataBytes),
                     g.largestTrackBytes);
    // Shows at most MaxDirectoryProblems problems, even when more were counted.
    for (int i = 0; i < disk.directoryProblemCount && i < MaxDirectoryProblems; i++) {
        std::fprintf(out_, "directory sector in doubt: ");
        printProblemText(out_, disk.directoryProblems[i]);
        std::fputc('\n', out_);
    }
    // On a disk after the stop, the "d88unpack stops" clause is left out, since d88unpack stopped
    // at an earlier disk.
    if (disk.stopsHere)
        std::fprintf(out_, "directory unreadable: %d of %d bytes read%s\n", disk.directoryBytes,
                     DirectoryBytes, disk.afterStop ? "" : "; d88unpack stops at this disk");
}

void Lister::printEntryText(const EntryFindings& found) {
    // Sized for the escaped form. Without escaping, the safe name is copied as it is, HostNameSize
    // bytes.
    char name[4 * HostNameSize + 1];
    if (escapeNames_)
        escapeControlBytes(found.check.safeName, name, sizeof name);
    else
        std::memcpy(name, found.check.safeName, HostNameSize);
    char line[ListingLineSize];
    // Builds the fixed-width listing line from listing.h into a ListingLineSize buffer; the state
    // and the notes follow it on the same line.
    formatListingLine(line, name, found.entry);
    std::fprintf(out_, "%s  ", line);
    printStateText(out_, found);

    // Sector problems are not printed for entries on a disk of another format.
    if (found.state != FileState::AnotherFormat)
        for (int i = 0; i < found.problemCount && i < MaxProblemsShown; i++) {
            std::fprintf(out_, "; ");
            printProblemText(out_, found.problems[i]);
        }
    if (found.implausible != 0) {
        std::fprintf(out_, "; ");
        printImplausibleText(out_, found.implausible);
    }
    if (found.replaces) std::fprintf(out_, ", replaces an earlier file of this disk");
    if (options_.all) {
        // The fields as stored: name, extension, start track, start sector,
        // start and end address (little-endian bytes), last byte.
        const unsigned char* raw = found.raw;
        std::fprintf(out_, "  raw ");
        printHex(out_, raw + EntryName, EntryNameSize);
        std::fputc(' ', out_);
        printHex(out_, raw + EntryExtension, EntryExtensionSize);
        std::fprintf(out_, " %02x %02x ", raw[EntryStartTrack], raw[EntryStartSector]);
        printHex(out_, raw + EntryStartAddress, 2);
        std::fputc(' ', out_);
        printHex(out_, raw + EntryEndAddress, 2);
        std::fprintf(out_, " %02x", raw[EntryLastByte]);
    }
    std::fputc('\n', out_);
}

// One track's sectors: each C.H.R.N in hexadecimal, followed by what is
// unusual about it in parentheses: the status, "del" for the deleted-data
// mark, "fm" for single density, and a stored length other than 128 << N.
void Lister::printTrackText(int track, int count, bool cut) {
    std::fprintf(out_, "track %03d: ", track);
    if (count == 0) {
        std::fprintf(out_, "no sector record readable\n");
        return;
    }
    std::fprintf(out_, "%d sector%s%s:", count, plural(count), cut ? " (list cut)" : "");
    for (int i = 0; i < count; i++) {
        const SectorRecord& record = trackRecords[i];
        const SectorId& id = record.id;
        std::fprintf(out_, " %02x.%02x.%02x.%02x", unsigned(id.c), unsigned(id.h),
                     unsigned(id.r), unsigned(id.n));
        const char* separator = "(";
        if (record.status != d88::StatusNormal) {
            std::fprintf(out_, "%s%02x", separator, unsigned(record.status));
            separator = ",";
        }
        if (record.deletedMark == d88::DeletedDataMark) {
            std::fprintf(out_, "%sdel", separator);
            separator = ",";
        }
        if (record.density == d88::SingleDensity) {
            std::fprintf(out_, "%sfm", separator);
            separator = ",";
        }
        if (recordFaults(record) & FaultStoredLength) {
            std::fprintf(out_, "%slen %d", separator, record.dataLength);
            separator = ",";
        }
        if (separator[0] == ',') std::fputc(')', out_);
    }
    std::fputc('\n', out_);
}

void Lister::printImageEndText(int64_t trailing) {
    // Names the last disk as index count - 1. Trailing bytes are reported once, either as further
    // disks or as plain padding.
    int count = image_.diskCount();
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

// ---- JSON -----------------------------------------------------------------

void Lister::printDiskJson(const DiskFindings& disk) {
    // Puts the comma by disk index, not by firstItem_, so it relies on disks being listed from
    // index 0. The object stays open for listDisk to finish.
    const DiskHeaderFacts& header = disk.volume->header();
    const Geometry& g = disk.volume->geometry();
    const Recognition& r = disk.recognition;
    int media = header.mediaType;
    const char* name = mediaName(media);
    std::fprintf(out_, "%s{\"index\":%d,", disk.index > 0 ? "," : "", disk.index);
    printJsonName(out_, "name", header.name);
    std::fprintf(out_, ",\"media_type\":%d,\"media\":", media);
    if (name != nullptr)
        std::fprintf(out_, "\"%s\"", name);
    else
        std::fprintf(out_, "null");
    std::fprintf(out_,
                 ",\"size\":%lu,\"offset\":%ld,\"write_protect\":%d,\"tracks_present\":%d,"
                 "\"geometry\":{\"tracks_with_sectors\":%d,\"even_tracks\":%d,\"odd_tracks\":%d,"
                 "\"highest_track\":%d,\"min_sectors\":%d,\"max_sectors\":%d,\"sectors\":%d,"
                 "\"sectors_by_size\":{\"128\":%d,\"256\":%d,\"512\":%d,\"1024\":%d,"
                 "\"other\":%d},\"single_density_sectors\":%d,\"density\":\"%s\","
                 "\"data_bytes\":%lld,\"largest_track_bytes\":%d},\"media_of_geometry\":",
                 static_cast<unsigned long>(header.size),
                 static_cast<long>(header.offset), header.writeProtect, g.tracksPresent,
                 g.tracksWithSectors, g.evenTracks, g.oddTracks, g.highestTrack, g.minSectors,
                 g.maxSectors, g.sectors, g.sizeCounts[0], g.sizeCounts[1], g.sizeCounts[2],
                 g.sizeCounts[3], g.otherSizes, g.singleDensity, densityKey(g),
                 static_cast<long long>(g.dataBytes), g.largestTrackBytes);
    // null when the geometry fits none of the three media types.
    if (disk.mediaOfGeometry >= 0)
        std::fprintf(out_, "\"%s\"", mediaName(disk.mediaOfGeometry));
    else
        std::fprintf(out_, "null");
    std::fprintf(out_,
                 ",\"media_disagrees\":%s,\"kind\":\"%s\",\"evidence\":",
                 mediaDisagrees(media, disk.mediaOfGeometry) ? "true" : "false", kindKey(r.kind));
    printJsonString(out_, reinterpret_cast<const unsigned char*>(r.evidence),
                    std::strlen(r.evidence));
    const FormatHint& hint = disk.volume->formatHint();
    std::fprintf(out_, ",\"format\":");
    // The format object is written only when the hint has a key; otherwise format is null.
    if (hint.key != nullptr) {
        std::fprintf(out_, "{\"key\":\"%s\",\"name\":", hint.key);
        printJsonString(out_, reinterpret_cast<const unsigned char*>(hint.name),
                        std::strlen(hint.name));
        std::fprintf(out_, ",\"evidence\":");
        printJsonString(out_, reinterpret_cast<const unsigned char*>(hint.evidence),
                        std::strlen(hint.evidence));
        std::fputc('}', out_);
    } else {
        std::fprintf(out_, "null");
    }
    // unpack_stops_here is true only on the disk where d88unpack itself stops, not on later disks
    // whose directories also cannot be read. directory_readable is the negation of stopsHere.
    std::fprintf(out_,
                 ",\"directory_sectors\":%d,\"entries\":%d,\"implausible_entries\":%d,"
                 "\"unpack_reaches\":%s,\"unpack_stops_here\":%s,\"directory_readable\":%s,"
                 "\"directory_bytes\":%d",
                 r.directorySectors, r.entries, r.implausibleEntries,
                 disk.reached ? "true" : "false",
                 disk.stopsHere && !disk.afterStop ? "true" : "false",
                 disk.stopsHere ? "false" : "true", disk.directoryBytes);
    printProblemsJson(out_, "directory_problems", disk.directoryProblems,
                      disk.directoryProblemCount, MaxDirectoryProblems);
}

void Lister::printEntryJson(const EntryFindings& found) {
    const DirEntry& entry = found.entry;
    const EntryCheck& check = found.check;
    // The comma depends on firstItem_ rather than on the entry index, because entries filtered out
    // without --all leave gaps in the indexes.
    std::fprintf(out_, "%s{\"entry\":%d,", firstItem_ ? "" : ",", found.index);
    firstItem_ = false;
    printJsonName(out_, "name", check.safeName);
    std::fputc(',', out_);
    printJsonName(out_, "entry_name", found.entryName);
    std::fprintf(out_,
                 ",\"track\":%d,\"sector\":%d,\"start\":%d,\"end\":%d,\"length\":%d,"
                 "\"state\":\"%s\",\"readable\":%d,\"replaces_earlier\":%s",
                 entry.startTrack, entry.startSector, entry.startAddress, entry.endAddress,
                 entry.length, stateKey(found.state), check.delivered,
                 found.replaces ? "true" : "false");
    // For an entry that is not reached, this also gives what its state would be if d88unpack
    // reached it.
    if (found.state == FileState::NotReached)
        std::fprintf(out_, ",\"state_if_reached\":\"%s\"", stateKey(found.underlying));
    if (found.state == FileState::Skipped)
        std::fprintf(out_, ",\"skip_reason\":\"%s\"", skipReason(found));
    printProblemsJson(out_, "sector_problems", found.problems, found.problemCount,
                      MaxProblemsShown);
    std::fprintf(out_, ",\"implausible\":[");
    const char* separator = "";
    // implausible is a bit set: bit i stands for EntryRules[i], and the keys are written in rule
    // order. Example: bits 0 and 2 give the first and third rule keys.
    for (int i = 0; i < EntryRuleCount; i++) {
        if (!(found.implausible & (1u << i))) continue;
        std::fprintf(out_, "%s\"%s\"", separator, EntryRules[i].key);
        separator = ",";
    }
    std::fputc(']', out_);
    if (options_.all) {
        std::fprintf(out_, ",\"raw_hex\":\"");
        printHex(out_, found.raw, DirEntrySize);
        std::fputc('"', out_);
    }
    std::fputc('}', out_);
}

void Lister::printTrackJson(int track, uint32_t offset, int count, bool cut) {
    // ids and states are parallel arrays: states[i] holds density, deleted mark, status and stored
    // length for ids[i].
    std::fprintf(out_, "%s{\"track\":%d,\"offset\":%lu,\"ids_cut\":%s,\"ids\":[",
                 firstItem_ ? "" : ",", track, static_cast<unsigned long>(offset),
                 cut ? "true" : "false");
    firstItem_ = false;
    for (int i = 0; i < count; i++) {
        const SectorId& id = trackRecords[i].id;
        std::fprintf(out_, "%s[%d,%d,%d,%d]", i > 0 ? "," : "", id.c, id.h, id.r, id.n);
    }
    std::fprintf(out_, "],\"states\":[");
    for (int i = 0; i < count; i++) {
        const SectorRecord& record = trackRecords[i];
        std::fprintf(out_, "%s[%d,%d,%d,%d]", i > 0 ? "," : "", record.density,
                     record.deletedMark, record.status, record.dataLength);
    }
    std::fprintf(out_, "]}");
}

// ---- The summary ----------------------------------------------------------

void Lister::printSummary(const char* path) {
    // JSON closes the image object here. Text gives the full counts, zeros included, when anything
    // is damaged or unreadable. Otherwise it gives one word, with "other format" taking precedence
    // over "incomplete" and "ok" last.
    const Tally& t = tally_;
    if (options_.json) {
        std::fprintf(out_,
                     ",\"whole_files\":%ld,\"partial_files\":%ld,\"suspect_files\":%ld,"
                     "\"refused_names\":%ld,\"implausible_entries\":%ld,"
                     "\"not_reached_files\":%ld,\"another_format_files\":%ld,"
                     "\"unreadable_directories\":%ld,\"directory_sectors_in_doubt\":%ld,"
                     "\"disks_by_kind\":{\"this_file_system\":%d,\"blank\":%d,"
                     "\"another_format\":%d,\"no_tracks\":%d},\"read_error\":%s,"
                     "\"status\":\"%s\"}\n",
                     t.whole, t.partial, t.suspect, t.refused, t.implausible, t.notReached,
                     t.anotherFormatFiles, t.unreadableDirectories, t.directoryErrors,
                     t.count(DiskKind::ThisFileSystem), t.count(DiskKind::Blank),
                     t.count(DiskKind::AnotherFormat), t.count(DiskKind::NoTracks),
                     t.readFailed ? "true" : "false", t.verdict());
        return;
    }
    putName(path);
    std::fprintf(out_, ": ");
    if (t.readFailed || t.damaged()) {
        std::fprintf(out_,
                     "%s: %ld whole file%s, %ld partial, %ld refused name%s, "
                     "%ld unreadable director%s",
                     t.readFailed ? "read error" : "damaged", t.whole, plural(t.whole), t.partial,
                     t.refused, plural(t.refused), t.unreadableDirectories,
                     t.unreadableDirectories == 1 ? "y" : "ies");
        if (t.suspect > 0) std::fprintf(out_, ", %ld suspect", t.suspect);
        if (t.implausible > 0)
            std::fprintf(out_, ", %ld implausible entr%s", t.implausible,
                         t.implausible == 1 ? "y" : "ies");
        if (t.directoryErrors > 0)
            std::fprintf(out_, ", %ld directory sector%s in doubt", t.directoryErrors,
                         plural(t.directoryErrors));
        if (t.cutBytes > 0) std::fprintf(out_, ", cut short");
        if (t.layoutClashes > 0)
            std::fprintf(out_, ", %d layout clash%s", t.layoutClashes,
                         t.layoutClashes == 1 ? "" : "es");
    } else {
        std::fprintf(out_, "%s, %ld whole file%s",
                     t.otherFormat() ? "other format" : t.incomplete() ? "incomplete" : "ok",
                     t.whole, plural(t.whole));
    }
    // Disks of another format and files not reached are added after either branch.
    int others = t.count(DiskKind::AnotherFormat);
    if (others > 0)
        std::fprintf(out_, ", %d disk%s of another format", others, plural(others));
    if (t.notReached > 0)
        std::fprintf(out_, ", %ld file%s not reached by d88unpack", t.notReached,
                     plural(t.notReached));
    std::fputc('\n', out_);
}

// ---- The command line -----------------------------------------------------

enum class ParseResult { Run, Exit, UsageError };

// Reads "TT:SS", a track and a sector in hexadecimal as the listing lines
// print them.
bool parseSector(const char* text, SectorRef* at) {
    // Each %2x reads at most two hex digits, and %n with the end check rejects anything left over.
    // Example: "02:0a" gives track 2, sector 10, and "2:a" is accepted as well. "002:01" fails
    // because ':' does not follow the first two digits. ownerOf is written before the range check,
    // but a failure makes the caller stop with a usage error.
    unsigned track = 0, sector = 0;
    int used = 0;
    if (std::sscanf(text, "%2x:%2x%n", &track, &sector, &used) != 2 || text[used] != '\0')
        return false;
    *at = SectorRef{int(track), int(sector)};
    return SectorMap::isAddressable(*at);
}

// The value of an option that takes one: "--owner=V" or "--owner V".
const char* optionValue(const char* arg, const char* option, int argc, char** argv, int* i) {
    // Returns null for anything that is not this option, such as "--ownerx". "--owner" with a
    // value after it takes the next argument, whatever it looks like; as the last argument it
    // yields "", which parseSector rejects.
    size_t length = std::strlen(option);
    if (std::strncmp(arg, option, length) != 0) return nullptr;
    if (arg[length] == '=') return arg + length + 1;
    if (arg[length] != '\0') return nullptr;
    return *i + 1 < argc ? argv[++*i] : "";
}

// Prints the message and the help hint, and returns UsageError so that callers can return its
// result directly.
ParseResult usageError(Console& console, const char* format, const char* what) {
    console.error(format, what);
    console.error("%s", TryHelp);
    return ParseResult::UsageError;
}

// Takes one option argument (and the next, for an option with a value).
// Short options may be grouped ("-as").
ParseResult takeOption(int argc, char** argv, int* i, Options* options, Console& console) {
    // Long options must match exactly. Any other argument starting with "--" is unknown; "--"
    // alone never arrives here, because parseOptions takes it first.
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
        // Letters are taken left to right. Example: "-as" sets all and sectors. 'h' prints the
        // help and exits at once, and an unknown letter stops with an error naming only that
        // letter.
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
    // Options and images may be mixed; after the first "--" every argument is an image, "--"
    // included. The first bad option or a help request ends parsing. The check for a missing image
    // comes only after every option has been read.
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
    return ParseResult::Run;
}

}  // namespace

// The Console is handed every error message and reports through finish whether all output arrived
// whole.
int runList(int argc, char** argv, D88Image& image, FILE* out, FILE* err) {
    // Output that did not arrive whole must not pass for a good listing.
    Console console(out, err, "d88ls: cannot write the listing\n");
    Options options;
    switch (parseOptions(argc, argv, &options, console)) {
        // --help and --version give exit status 0 unless their output was lost.
        case ParseResult::Exit: return console.finish() ? ListAllWhole : ListUsageError;
        case ParseResult::UsageError: return ListUsageError;
        case ParseResult::Run: break;
    }

    Lister lister(image, out, options);
    bool failed = false;  // an image not opened or not read
    bool damaged = false;
    bool incomplete = false;
    for (const char* path : options.images) {
        // An image that cannot be opened is reported on the error stream, gets a JSON line of its
        // own, and counts as a failure; the other images are still listed.
        if (!image.open(path)) {
            console.error("d88ls: %s: cannot open: %s\n", path, std::strerror(errno));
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
        // In owner mode only open failures and read errors affect the exit status.
        if (options.owner) continue;
        if (tally.damaged()) damaged = true;
        // A file that is not a D88 image counts toward status 3, not toward damage.
        if (tally.otherFormat() || tally.incomplete() || tally.notD88) incomplete = true;
    }
    image.open(nullptr);

    // Checked in the order of the exit statuses: lost output or a failed image first, then damage,
    // then incomplete, and only then all whole.
    if (!console.finish() || failed) return ListUsageError;
    if (damaged) return ListDamaged;
    return incomplete ? ListIncomplete : ListAllWhole;
}
