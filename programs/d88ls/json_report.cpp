// SPDX-License-Identifier: MIT
// json_report.cpp - d88ls's listing as one JSON object per image.

#include "programs/d88ls/json_report.h"

#include <cstring>

#include "programs/d88ls/map_report.h"
#include "programs/shared/findings_words.h"
#include "programs/shared/sha1.h"

namespace d88 {

namespace {

// Writes one sector problem as a complete JSON object. It holds the track, the ID's C, H, R and N,
// the record's status, deleted mark, density and stored length, and how often the problem occurs.
// printFaultKeysJson supplies the value of "faults", and the closing brace comes after it.
void printProblemJson(FILE* out, const SectorProblem& problem) {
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

// Writes `,"key":[...]` with the first `shown` problems out of `count`, in array order. For
// example, count 10 and shown 4 writes problems 0 to 3, and count 0 writes an empty array. Because
// of the leading comma, the enclosing object must already hold a member.
void printProblemsJson(FILE* out, const char* key, const SectorProblem* problems, int count,
                       int shown) {
    std::fprintf(out, ",\"%s\":[", key);
    for (int i = 0; i < shown && i < count; i++) {
        if (i > 0) std::fputc(',', out);
        printProblemJson(out, problems[i]);
    }
    std::fputc(']', out);
}

}  // namespace

// firstItem_ starts true, and each array that needs it resets it when the array opens.
JsonReport::JsonReport(FILE* out, bool all) : out_(out), all_(all) {}

// An image that could not be opened gets a complete one-line object with no disks and the fixed
// status "unopened".
void JsonReport::unopened(const char* path) {
    std::fputc('{', out_);
    printJsonName(out_, "image", path);
    std::fprintf(out_, ",\"opened\":false,\"status\":\"unopened\"}\n");
}

// The object is opened and closed here, so no other call follows for this image. notD88Why must be
// a C string because strlen is taken of it. The status comes from the tally's verdict.
void JsonReport::notD88(const char* path, const Tally& tally) {
    std::fputc('{', out_);
    printJsonName(out_, "image", path);
    std::fprintf(out_, ",\"opened\":true,\"not_d88\":");
    printJsonString(out_, reinterpret_cast<const unsigned char*>(tally.notD88Why),
                    std::strlen(tally.notD88Why));
    std::fprintf(out_, ",\"read_error\":%s,\"status\":\"%s\"}\n",
                 tally.readFailed ? "true" : "false", tally.verdict());
}

// Opens the image's object and its "disks" array and leaves both open. Each disk is written by
// diskStart through diskEnd. imageEnd closes the array, and summary closes the object and ends the
// line.
void JsonReport::imageStart(const char* path, int diskCount) {
    std::fputc('{', out_);
    printJsonName(out_, "image", path);
    std::fprintf(out_, ",\"opened\":true,\"disk_count\":%d,\"disks\":[", diskCount);
}

void JsonReport::diskStart(const DiskFindings& disk) {
    const DiskHeader& header = disk.volume->header();
    const Geometry& g = disk.volume->geometry();
    const Recognition& r = disk.recognition;
    int media = header.mediaType;
    const char* name = mediaName(media);
    // The comma before a disk depends on its index and not on firstItem_, because firstItem_ is
    // busy with the files and tracks inside each disk. Only a disk with index 0 goes without one.
    std::fprintf(out_, "%s{\"index\":%d,", disk.index > 0 ? "," : "", disk.index);
    printJsonNameWithText(out_, "name", header.name);
    std::fprintf(out_, ",\"media_type\":%d,\"media\":", media);
    // The media name is null when mediaName knows no name for the header's media type.
    if (name != nullptr)
        std::fprintf(out_, "\"%s\"", name);
    else
        std::fprintf(out_, "null");
    std::fprintf(out_,
                 ",\"size\":%lu,\"offset\":%ld,\"write_protect\":%d,\"track_table_entries\":%d,"
                 "\"tracks_present\":%d,"
                 "\"geometry\":{\"tracks_with_sectors\":%d,\"even_tracks\":%d,\"odd_tracks\":%d,"
                 "\"highest_track\":%d,\"min_sectors\":%d,\"max_sectors\":%d,\"sectors\":%d,"
                 "\"sectors_by_size\":{\"128\":%d,\"256\":%d,\"512\":%d,\"1024\":%d,"
                 "\"other\":%d},\"single_density_sectors\":%d,\"density\":\"%s\","
                 "\"data_bytes\":%lld,\"largest_track_bytes\":%d},\"media_of_geometry\":",
                 static_cast<unsigned long>(header.size),
                 static_cast<long>(header.offset), header.writeProtect, header.trackTableEntries,
                 g.tracksPresent,
                 g.tracksWithSectors, g.evenTracks, g.oddTracks, g.highestTrack, g.minSectors,
                 g.maxSectors, g.sectors, g.sizeCounts[0], g.sizeCounts[1], g.sizeCounts[2],
                 g.sizeCounts[3], g.otherSizes, g.singleDensity, densityKey(g),
                 static_cast<long long>(g.dataBytes), g.largestTrackBytes);
    // A negative mediaOfGeometry means no media fits the geometry, and it is written as null.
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
    // directory_readable is the negation of stopsHere. unpack_stops_here is true only for the disk
    // where the stop happens, that is, where stopsHere is set and afterStop is not.
    std::fprintf(out_,
                 ",\"directory_sectors\":%d,\"entries\":%d,\"implausible_entries\":%d,"
                 "\"unpack_reaches\":%s,\"unpack_stops_here\":%s,\"directory_readable\":%s,"
                 "\"directory_bytes\":%d",
                 r.directorySectors, r.entries, r.implausibleEntries,
                 disk.reached ? "true" : "false",
                 disk.stopsHere && !disk.afterStop ? "true" : "false",
                 disk.stopsHere ? "false" : "true", disk.directoryBytes);
    // At most MaxDirectoryProblems of the directory's problems are written.
    printProblemsJson(out_, "directory_problems", disk.directoryProblems,
                      disk.directoryProblemCount, MaxDirectoryProblems);
    // Opens the disk's "files" array and leaves it open for entry(). Either space() or
    // mountStart() closes it. firstItem_ is reset so that the first entry gets no comma.
    std::fprintf(out_, ",\"files\":[");
    firstItem_ = true;
}

void JsonReport::entry(const EntryFindings& found) {
    const DirEntry& entry = found.entry;
    const EntryCheck& check = found.check;
    // Writes one directory entry as an object inside the open "files" array. It gives the safe
    // name and the name as stored, the entry's addresses and length, its state and how much is
    // readable.
    std::fprintf(out_, "%s{\"entry\":%d,", firstItem_ ? "" : ",", found.index);
    firstItem_ = false;
    printJsonNameWithText(out_, "name", check.safeName);
    std::fputc(',', out_);
    printJsonNameWithText(out_, "entry_name", found.entryName);
    std::fprintf(out_,
                 ",\"track\":%d,\"sector\":%d,\"start\":%d,\"end\":%d,\"length\":%d,"
                 "\"state\":\"%s\",\"readable\":%d,\"replaces_earlier\":%s",
                 entry.startTrack, entry.startSector, entry.startAddress, entry.endAddress,
                 entry.length, stateKey(found.state), check.delivered,
                 found.replaces ? "true" : "false");
    // kept_apart_from appears only when the entry was kept apart from another file's name.
    if (found.keptApart) {
        std::fputc(',', out_);
        printJsonNameWithText(out_, "kept_apart_from", found.foldsWith);
    }
    // A file unpacking never reaches also tells the state it would have had if it were reached.
    if (found.state == FileState::NotReached)
        std::fprintf(out_, ",\"state_if_reached\":\"%s\"", stateKey(found.underlying));
    if (found.state == FileState::Skipped)
        std::fprintf(out_, ",\"skip_reason\":\"%s\"", skipReason(found));
    // At most MaxProblemsShown of the entry's sector problems are written.
    printProblemsJson(out_, "sector_problems", found.problems, found.problemCount,
                      MaxProblemsShown);
    std::fprintf(out_, ",\"implausible\":[");
    const char* separator = "";
    // Bit i of the implausible mask marks that the entry breaks EntryRules[i]. For example, a mask
    // of 5 (binary 101) lists the keys of rules 0 and 2, in rule order.
    for (int i = 0; i < EntryRuleCount; i++) {
        if (!(found.implausible & (1u << i))) continue;
        std::fprintf(out_, "%s\"%s\"", separator, EntryRules[i].key);
        separator = ",";
    }
    std::fputc(']', out_);
    // The entry's raw bytes, DirEntrySize of them, are written as hex only when the report was
    // built with `all`.
    if (all_) {
        std::fprintf(out_, ",\"raw_hex\":\"");
        printHex(out_, found.raw, DirEntrySize);
        std::fputc('"', out_);
    }
    std::fputc('}', out_);
}

// Closes the "files" array, or "format_files" after mountStart, and adds the free space and, when
// asked, the map. The disk object stays open for the tracks and for diskEnd.
void JsonReport::space(const DiskFindings& disk, bool withMap) {
    std::fputc(']', out_);  // the files
    const SectorMap& map = disk.volume->map();
    printFreeJson(out_, map.freeSpace());
    if (withMap) printMapJson(out_, map);
}

// Resets firstItem_ because "tracks" follows the files in the same disk object.
void JsonReport::tracksStart() {
    std::fprintf(out_, ",\"tracks\":[");
    firstItem_ = true;
}

// Writes one track as two parallel arrays of the same length. Item i of "ids" holds record i's
// [c,h,r,n], and item i of "states" holds its [density, deleted mark, status, stored length].
// ids_cut carries the `cut` flag.
void JsonReport::track(int track, uint32_t offset, const SectorRecord* records, int count,
                       bool cut) {
    std::fprintf(out_, "%s{\"track\":%d,\"offset\":%lu,\"ids_cut\":%s,\"ids\":[",
                 firstItem_ ? "" : ",", track, static_cast<unsigned long>(offset),
                 cut ? "true" : "false");
    firstItem_ = false;
    for (int i = 0; i < count; i++) {
        const SectorId& id = records[i].id;
        std::fprintf(out_, "%s[%d,%d,%d,%d]", i > 0 ? "," : "", id.c, id.h, id.r, id.n);
    }
    std::fprintf(out_, "],\"states\":[");
    for (int i = 0; i < count; i++) {
        const SectorRecord& record = records[i];
        std::fprintf(out_, "%s[%d,%d,%d,%d]", i > 0 ? "," : "", record.density,
                     record.deletedMark, record.status, record.dataLength);
    }
    std::fprintf(out_, "]}");
}

// Closes the "disks" array and adds the image's end, leaving the object open for summary. A
// negative fileSize is written as null. The first clash text is read only when there is at least
// one layout clash.
void JsonReport::imageEnd(const ImageEnd& end, int) {
    std::fprintf(out_, "],\"file_size\":");
    if (end.fileSize >= 0)
        std::fprintf(out_, "%lld", static_cast<long long>(end.fileSize));
    else
        std::fprintf(out_, "null");
    std::fprintf(out_,
                 ",\"disks_end\":%lld,\"cut_bytes\":%lld,\"trailing_bytes\":%lld,"
                 "\"more_disks\":%s",
                 static_cast<long long>(end.disksEnd), static_cast<long long>(end.cutBytes),
                 static_cast<long long>(end.trailing), end.moreDisks ? "true" : "false");
    std::fprintf(out_, ",\"layout_clashes\":%d,\"first_layout_clash\":", end.layoutClashes);
    if (end.layoutClashes > 0)
        printJsonString(out_, reinterpret_cast<const unsigned char*>(end.clashText),
                        std::strlen(end.clashText));
    else
        std::fprintf(out_, "null");
}

// Adds the run's counts and the verdict, then closes the object that imageStart opened and ends
// the image's line.
void JsonReport::summary(const char*, const Tally& t) {
        std::fprintf(out_,
                     ",\"whole_files\":%ld,\"partial_files\":%ld,\"suspect_files\":%ld,"
                     "\"refused_names\":%ld,\"implausible_entries\":%ld,"
                     "\"not_reached_files\":%ld,\"another_format_files\":%ld,"
                     "\"unreadable_directories\":%ld,\"directory_sectors_in_doubt\":%ld,"
                     "\"format_files_in_doubt\":%ld,\"disks_by_kind\":{\"this_file_system\":%d,\"blank\":%d,"
                     "\"another_format\":%d,\"no_tracks\":%d},\"read_error\":%s,"
                     "\"status\":\"%s\"}\n",
                     t.whole, t.partial, t.suspect, t.refused, t.implausible, t.notReached,
                     t.anotherFormatFiles, t.unreadableDirectories, t.directoryErrors,
                     t.formatFilesInDoubt, t.count(DiskKind::ThisFileSystem), t.count(DiskKind::Blank),
                     t.count(DiskKind::AnotherFormat), t.count(DiskKind::NoTracks),
                     t.readFailed ? "true" : "false", t.verdict());
}

// Opens the same image object and "disks" array as imageStart, but the array is filled with owner
// objects. firstItem_ places their commas, since these objects are not separated by disk index.
void JsonReport::ownersStart(const char* path, int diskCount) {
    imageStart(path, diskCount);
    firstItem_ = true;
}

// One owner per call, giving the volume's index and what printOwnerJson says about the sector.
void JsonReport::owner(Volume& volume, SectorRef at) {
    std::fprintf(out_, "%s{\"index\":%d", firstItem_ ? "" : ",", volume.index());
    firstItem_ = false;
    printOwnerJson(out_, volume, at);
    std::fputc('}', out_);
}

// Closes the owners array and the image object. The status is "read_error" if reading failed and
// "answered" otherwise.
void JsonReport::ownersEnd(bool readFailed) {
    std::fprintf(out_, "],\"read_error\":%s,\"status\":\"%s\"}\n", readFailed ? "true" : "false",
                 readFailed ? "read_error" : "answered");
}

// ---- A foreign format's files ----------------------------------------------------

namespace {

// A negative value means the value is unknown and is written as null. For example, a load address
// of -1 gives "load_address":null.
void printOptionalNumber(FILE* out, const char* key, long long value) {
    if (value >= 0)
        std::fprintf(out, ",\"%s\":%lld", key, value);
    else
        std::fprintf(out, ",\"%s\":null", key);
}

// Writes a foreign file's attributes as an object. The type is null when it has none and the date
// is null when empty, while the raw attribute text is always written.
void printAttributesJson(FILE* out, const FileAttributes& a) {
    std::fprintf(out, ",\"attributes\":{\"type\":");
    if (a.type != nullptr)
        std::fprintf(out, "\"%s\"", a.type);
    else
        std::fprintf(out, "null");
    std::fprintf(out, ",\"read_only\":%s,\"hidden\":%s,\"system\":%s,\"archive\":%s",
                 a.readOnly ? "true" : "false", a.hidden ? "true" : "false",
                 a.system ? "true" : "false", a.archive ? "true" : "false");
    printOptionalNumber(out, "load_address", a.loadAddress);
    printOptionalNumber(out, "exec_address", a.execAddress);
    std::fprintf(out, ",\"date\":");
    if (a.date.empty())
        std::fprintf(out, "null");
    else
        printJsonText(out, a.date);
    printOptionalNumber(out, "first_cluster", a.firstCluster);
    std::fprintf(out, ",\"raw\":");
    printJsonText(out, a.raw);
    std::fputc('}', out);
}

}  // namespace

// Closes the disk's "files" array and opens "format_files", which space() later closes, so this
// must come after the last entry() and before space(). format_read describes the reader that
// mounted the disk and its evidence.
void JsonReport::mountStart(const Mount& mount) {
    std::fprintf(out_, "],\"format_read\":{\"key\":\"%s\",\"files_known\":%s,\"parameters\":",
                 mount.format->key, mount.filesKnown ? "true" : "false");
    printJsonText(out_, mount.parameters);
    std::fprintf(out_, ",\"evidence\":");
    printJsonString(out_, reinterpret_cast<const unsigned char*>(mount.evidence.data()),
                    mount.evidence.size());
    std::fprintf(out_, "},\"format_files\":[");
    firstItem_ = true;
}

// Writes one file of the foreign format inside "format_files", with firstItem_ placing the commas.
void JsonReport::mountedFile(const MountedFile& file, const FileRead& read,
                             const std::vector<unsigned char>& bytes) {
    std::fprintf(out_, "%s{", firstItem_ ? "" : ",");
    firstItem_ = false;
    // The path as d88get takes it, its bytes as stored and decoded.
    printJsonNameWithText(out_, "name", file.path.c_str());
    // The state counts the faults found in both listing and reading: a fault from either sets its
    // bit.
    unsigned faults = file.faults | read.faults;
    std::fprintf(out_, ",\"folder\":%s,\"parent\":%d,\"size\":%lld,\"state\":\"%s\",\"evidence\":",
                 file.folder ? "true" : "false", file.parent, static_cast<long long>(file.size),
                 mountedStateKey(faults));
    printJsonString(out_, reinterpret_cast<const unsigned char*>(file.evidence.data()),
                    file.evidence.size());
    // "sectors" is the number of sectors the file claims, and "delivered" is how many bytes the
    // read produced.
    std::fprintf(out_, ",\"sectors\":%zu,\"delivered\":%lld", file.sectors.size(),
                 static_cast<long long>(read.delivered));
    printAttributesJson(out_, file.attributes);
    // Folders get no digest. For a file, the SHA-1 is taken over the bytes given here.
    if (!file.folder)
        std::fprintf(out_, ",\"sha1\":\"%s\"", sha1Hex(bytes.data(), bytes.size()).c_str());
    std::fputc('}', out_);
}

}  // namespace d88
