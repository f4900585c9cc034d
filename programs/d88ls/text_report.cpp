// SPDX-License-Identifier: MIT
// text_report.cpp - d88ls's listing as text.

#include "programs/d88ls/text_report.h"

#include <cstring>
#include <string>

#include "fs/native/listing.h"
#include "programs/d88ls/map_report.h"
#include "programs/shared/findings_words.h"

namespace d88 {

// Paths are only ever escaped or raw, never decoded: pathStyle_ is Escaped for a terminal and Raw
// otherwise. Names take the Decoded style only when decodeNames is set, and otherwise follow
// pathStyle_.
TextReport::TextReport(FILE* out, bool terminal, bool decodeNames, bool all)
    : out_(out),
      pathStyle_(terminal ? NameStyle::Escaped : NameStyle::Raw),
      nameStyle_(decodeNames ? NameStyle::Decoded : pathStyle_),
      all_(all) {}

// Prints the path in the path style, then the reason the tally holds for why the image was not
// read as D88.
void TextReport::notD88(const char* path, const Tally& tally) {
    putName(path);
    std::fprintf(out_, ": not a D88 image: %s\n", tally.notD88Why);
}

void TextReport::imageStart(const char* path, int diskCount) {
    putName(path);
    std::fprintf(out_, ": %d disk%s\n", diskCount, plural(diskCount));
}

// Prints the disk's one summary line, then its recognition line, then notes and directory
// troubles. The index is padded to three digits, so disk 7 shows as "disk 007".
void TextReport::diskStart(const DiskFindings& disk) {
    const DiskHeader& header = disk.volume->header();
    const Geometry& g = disk.volume->geometry();
    int media = header.mediaType;
    const char* name = mediaName(media);
    std::fprintf(out_, "disk %03d [", disk.index);
    std::fputs(nameShown(header.name, nameStyle_).c_str(), out_);
    std::fprintf(out_, "] ");
    // A media byte that mediaName knows shows as its name with the hex in parentheses; an unknown
    // one shows as hex alone.
    if (name != nullptr)
        std::fprintf(out_, "%s (0x%02x)", name, unsigned(media));
    else
        std::fprintf(out_, "0x%02x", unsigned(media));
    std::fprintf(out_, ", %lu bytes, %d track%s", static_cast<unsigned long>(header.size),
                 g.tracksPresent, plural(g.tracksPresent));
    if (g.tracksWithSectors > 0) {
        std::fprintf(out_, ": ");
        // Tracks of equal sector counts print one number ("16 sectors of"), otherwise the range
        // ("9 to 16 sectors of").
        if (g.minSectors == g.maxSectors)
            std::fprintf(out_, "%d sector%s of ", g.minSectors, plural(g.minSectors));
        else
            std::fprintf(out_, "%d to %d sectors of ", g.minSectors, g.maxSectors);
        printSectorSizes(out_, g);
        std::fprintf(out_, ", %s", densityWords(g));
        // Counts tracks that are present but have no readable record: 80 present and 78 with
        // sectors gives ", 2 tracks without a readable record".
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
    if (header.trackTableEntries == d88::ShortTrackCount)
        std::fprintf(out_,
                     "note: the track table has 160 entries, as some older tools write it: its "
                     "first track starts at 0x%x, where entries 160 to 163 of a table of 164 "
                     "would be\n",
                     unsigned(d88::ShortHeaderSize));
    // The note appears only when mediaDisagrees finds that the media byte and the geometry point
    // to different media. It gives the data bytes and the largest track as evidence.
    if (mediaDisagrees(media, disk.mediaOfGeometry))
        std::fprintf(out_,
                     "note: the media byte says %s, but the tracks fit %s: %lld bytes, up to %d "
                     "on a track\n",
                     name, mediaName(disk.mediaOfGeometry), static_cast<long long>(g.dataBytes),
                     g.largestTrackBytes);
    // Stops at both the recorded count and MaxDirectoryProblems, so at most MaxDirectoryProblems
    // lines are printed, however many problems were counted.
    for (int i = 0; i < disk.directoryProblemCount && i < MaxDirectoryProblems; i++) {
        std::fprintf(out_, "directory sector in doubt: ");
        printProblemText(out_, disk.directoryProblems[i]);
        std::fputc('\n', out_);
    }
    // Once the disk already lies after the stop, the clause saying d88unpack stops here is left
    // off, since d88unpack never reached it.
    if (disk.stopsHere)
        std::fprintf(out_, "directory unreadable: %d of %d bytes read%s\n", disk.directoryBytes,
                     DirectoryBytes, disk.afterStop ? "" : "; d88unpack stops at this disk");
}

void TextReport::entry(const EntryFindings& found) {
    // The listing line pads the name to 12 columns: by bytes as d88unpack
    // does, by what a terminal shows for a decoded name.
    std::string name = nameShown(found.check.safeName, nameStyle_);
    // The width is what the name occupies on screen, not its byte count, so the padding below
    // stays right for decoded names.
    int width = nameWidth(name, nameStyle_);
    char line[ListingLineSize];
    // The line is formatted with an empty name. Its first 12 characters are then replaced by the
    // shown name, which is printed with padding up to 12 columns (a width of 8 pads 4 spaces; a
    // width of 14 or more pads none).
    formatListingLine(line, "", found.entry);
    // d88unpack never lists an entry whose end comes before its start; its
    // length would show as a number wrapped past 0xffff.
    if (found.entry.length < 0) std::strcpy(std::strrchr(line, '('), "(end before start)");
    std::fprintf(out_, "%s%*s%s  ", name.c_str(), width < 12 ? 12 - width : 0, "", line + 12);
    printStateText(out_, found);

    // Problem texts are skipped for files of another format, and at most MaxProblemsShown of them
    // follow the state.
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
    if (found.keptApart)
        std::fprintf(out_, ", kept apart: its name folds onto %s on this host",
                     nameShown(found.foldsWith, nameStyle_).c_str());
    // With all_, the entry's stored bytes are appended field by field, each as hex, after the
    // readable line.
    if (all_) {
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

// The disk's free space and its sectors in doubt outside files and the
// directory: with the map, or when there are such sectors.
void TextReport::space(const DiskFindings& disk, bool withMap) {
    Volume& volume = *disk.volume;
    const FreeSpace& free = volume.map().freeSpace();
    // With the map, the map and the free-space text are printed in full. Without it, a single line
    // appears, and only when there are sectors in doubt outside files and the directory.
    if (withMap) {
        printMapText(out_, volume, nameStyle_);
        printFreeText(out_, free);
    } else if (hasUnhealthyElsewhere(free)) {
        std::fprintf(out_, "sectors in doubt outside files and the directory: %d (not damage; "
                           "--map names them)\n",
                     free.unhealthyElsewhere);
    }
}

// One track's sectors: each C.H.R.N in hexadecimal, followed by what is
// unusual about it in parentheses: the status, "del" for the deleted-data
// mark, "fm" for single density, and a stored length other than 128 << N.
void TextReport::track(int track, uint32_t, const SectorRecord* records, int count, bool cut) {
    std::fprintf(out_, "track %03d: ", track);
    // A track with no readable record still gets its line, so the numbering of tracks stays
    // unbroken.
    if (count == 0) {
        std::fprintf(out_, "no sector record readable\n");
        return;
    }
    std::fprintf(out_, "%d sector%s%s:", count, plural(count), cut ? " (list cut)" : "");
    for (int i = 0; i < count; i++) {
        const SectorRecord& record = records[i];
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

void TextReport::imageEnd(const ImageEnd& end, int diskCount) {
    // Only the first clash's text is shown, followed by a count of the rest: 3 clashes add " (and
    // 2 more)".
    if (end.layoutClashes > 0) {
        std::fprintf(out_, "layout clash: %s", end.clashText);
        if (end.layoutClashes > 1) std::fprintf(out_, " (and %d more)", end.layoutClashes - 1);
        std::fputc('\n', out_);
    }
    // The shortfall is blamed on the last disk, diskCount - 1.
    if (end.cutBytes > 0)
        std::fprintf(out_, "image cut short: disk %03d ends %lld bytes past the end of the file\n",
                     diskCount - 1, static_cast<long long>(end.cutBytes));
    // Trailing bytes that hold more disks are reported as disks d88unpack does not reach. Only
    // when they do not are they reported as plain trailing bytes.
    if (end.moreDisks)
        std::fprintf(out_,
                     "%lld bytes after disk %03d hold more disks: d88unpack reads %d disks at "
                     "most and does not reach them\n",
                     static_cast<long long>(end.trailing), diskCount - 1, D88Image::MaxDisks);
    else if (end.trailing > 0)
        std::fprintf(out_, "%lld byte%s after the last disk\n", static_cast<long long>(end.trailing),
                     plural(long(end.trailing)));
}

namespace {

// A list of counts in one style: ": 5 whole files, 1 partial file"; a count
// of 0 is left out.
class CountList {
public:
    // The first printed item is preceded by ": " and each later one by ", ". A count of 0 or a
    // false flag prints nothing and does not use up the ": ". Counts 5, 0 and 1 give ": 5 whole
    // files, 1 partial file".
    explicit CountList(FILE* out) : out_(out) {}
    void add(long count, const char* one, const char* many) {
        if (count == 0) return;
        std::fprintf(out_, "%s%ld %s", next(), count, count == 1 ? one : many);
    }
    void add(bool said, const char* words) {
        if (said) std::fprintf(out_, "%s%s", next(), words);
    }

private:
    const char* next() {
        const char* separator = first_ ? ": " : ", ";
        first_ = false;
        return separator;
    }
    FILE* out_;
    bool first_ = true;
};

// The first match wins, so a read error outranks damage, damage outranks another format, and that
// outranks incompleteness.
const char* verdictWords(const Tally& t) {
    if (t.readFailed) return "read error";
    if (t.damaged()) return "damaged";
    if (t.otherFormat()) return "other format";
    return t.incomplete() ? "incomplete" : "ok";
}

}  // namespace

// The image's last line: the verdict's word, then every count that is not 0.
void TextReport::summary(const char* path, const Tally& t) {
    // Prints the path, the verdict word, and then only the non-zero counts, all on one line.
    putName(path);
    std::fprintf(out_, ": %s", verdictWords(t));
    CountList counts(out_);
    counts.add(t.whole, "whole file", "whole files");
    counts.add(t.partial, "partial file", "partial files");
    counts.add(t.suspect, "suspect file", "suspect files");
    counts.add(t.refused, "refused name", "refused names");
    counts.add(t.implausible, "implausible entry", "implausible entries");
    counts.add(t.unreadableDirectories, "unreadable directory", "unreadable directories");
    counts.add(t.directoryErrors, "directory sector in doubt", "directory sectors in doubt");
    counts.add(t.formatFilesInDoubt, "file of a named format not whole",
               "files of a named format not whole");
    counts.add(t.cutBytes > 0, "cut short");
    counts.add(t.layoutClashes, "layout clash", "layout clashes");
    counts.add(t.count(DiskKind::AnotherFormat), "disk of another format",
               "disks of another format");
    counts.add(t.notReached, "file not reached by d88unpack", "files not reached by d88unpack");
    counts.add(t.unreached > 0, "more than 64 disks");
    std::fputc('\n', out_);
}

// The owners report opens with the same path and disk-count line as the listing.
void TextReport::ownersStart(const char* path, int diskCount) { imageStart(path, diskCount); }

void TextReport::owner(Volume& volume, SectorRef at) {
    printOwnerText(out_, volume, at, nameStyle_);
}

// Paths always use pathStyle_, so decoding names never changes how a path is shown.
void TextReport::putName(const char* path) { std::fputs(nameShown(path, pathStyle_).c_str(), out_); }

// ---- A foreign format's files ----------------------------------------------------

namespace {

// "basic load c000 exec c000 read-only 1986-04-01 cluster 12": what the
// format stores of the file, the fields it has.
std::string attributeWords(const FileAttributes& a) {
    std::string words;
    char part[64];
    // Puts a single space between words and none before the first, so that absent fields leave no
    // gaps.
    auto add = [&words](const char* text) {
        if (!words.empty()) words += ' ';
        words += text;
    };
    if (a.type != nullptr) add(a.type);
    // A negative address or cluster means the format stores none. A load address of 0xC000 prints
    // as "load c000".
    if (a.loadAddress >= 0) {
        std::snprintf(part, sizeof part, "load %04x", unsigned(a.loadAddress));
        add(part);
    }
    if (a.execAddress >= 0) {
        std::snprintf(part, sizeof part, "exec %04x", unsigned(a.execAddress));
        add(part);
    }
    if (a.readOnly) add("read-only");
    if (a.hidden) add("hidden");
    if (a.system) add("system");
    if (a.archive) add("archive");
    if (!a.date.empty()) add(a.date.c_str());
    if (a.firstCluster >= 0) {
        std::snprintf(part, sizeof part, "cluster %d", a.firstCluster);
        add(part);
    }
    return words;
}

}  // namespace

void TextReport::mountStart(const Mount& mount) {
    const char* name = mount.format->name;
    // The parameters line and the evidence line each appear only when they are non-empty. Evidence
    // goes through the path style because it is text from the image.
    if (!mount.parameters.empty())
        std::fprintf(out_, "%s read as %s\n", name, mount.parameters.c_str());
    if (!mount.evidence.empty())
        std::fprintf(out_, "%s %s: %s\n", name, mount.filesKnown ? "findings" : "files not read",
                     nameShown(mount.evidence.c_str(), pathStyle_).c_str());
    int files = 0, folders = 0;
    // The conditional picks which counter to increment, so each mounted entry counts as exactly
    // one file or one folder.
    for (const MountedFile& file : mount.files) (file.folder ? folders : files)++;
    // Totals are printed only when the files were actually read; otherwise the evidence line above
    // has already said they were not.
    if (mount.filesKnown)
        std::fprintf(out_, "%s: %d file%s, %d folder%s\n", name, files, files == 1 ? "" : "s",
                     folders, folders == 1 ? "" : "s");
}

// "  SUB/MAIN.BAS        700  basic cluster 2  whole": the path (folders
// end in '/'), the size, the attributes and the state with its evidence.
void TextReport::mountedFile(const MountedFile& file, const FileRead& read,
                             const std::vector<unsigned char>&) {
    std::string path = nameShown(file.path.c_str(), nameStyle_);
    if (file.folder) path += '/';
    int width = nameWidth(path, nameStyle_);
    // Pads the path to 20 display columns. Folders carry their trailing '/' in that width.
    std::fprintf(out_, "  %s%*s", path.c_str(), width < 20 ? 20 - width : 0, "");
    if (file.folder)
        std::fprintf(out_, "  %8s", "folder");
    else
        std::fprintf(out_, "  %8lld", static_cast<long long>(file.size));
    std::string attributes = attributeWords(file.attributes);
    if (!attributes.empty()) std::fprintf(out_, "  %s", attributes.c_str());
    // A file's state combines the faults stored with it and the faults from reading its data, so a
    // fault from either source shows.
    unsigned faults = file.faults | read.faults;
    std::fprintf(out_, "  %s", mountedStateWords(faults));
    if (!file.evidence.empty())
        std::fprintf(out_, ": %s", nameShown(file.evidence.c_str(), pathStyle_).c_str());
    std::fputc('\n', out_);
}

}  // namespace d88
