// SPDX-License-Identifier: MIT
// recognize.cpp - the evidence for this file system, and its weighing.

#include "fs/native/recognize.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "fs/native/file_run.h"
#include "fs/sector_check.h"
#include "fs/text_append.h"

namespace d88 {

namespace {

// ---- The rules ------------------------------------------------------------

bool hasControlBytes(const DirEntry& entry, const Geometry&) {
    for (unsigned char b : entry.name)
        if (b < 0x20 || b == 0x7F) return true;
    for (unsigned char b : entry.extension)
        if (b < 0x20 || b == 0x7F) return true;
    return false;
}

bool startsInDirectory(const DirEntry& entry, const Geometry&) {
    return entry.startTrack == DirectoryTrack && entry.startSector >= FirstSectorNumber &&
           entry.startSector < FirstSectorNumber + DirectorySectors;
}

bool sectorOutOfRange(const DirEntry& entry, const Geometry&) {
    return entry.startSector < FirstSectorNumber || entry.startSector > LastSectorNumber;
}

bool runLeavesDisk(const DirEntry& entry, const Geometry& geometry) {
    if (entry.length <= 0) return false;
    int sectors = (entry.length + SectorBytes - 1) / SectorBytes;
    int first = entry.startSector - FirstSectorNumber;
    int lastTrack = entry.startTrack + (first + sectors - 1) / SectorsPerTrack;
    return lastTrack > geometry.highestTrack;
}

// ---- Track 1 --------------------------------------------------------------

// Counts the sectors 1 to 15 of track 1 that carry this file system's IDs,
// each number once.
int countDirectorySectors(const SectorRecord* records, int count) {
    unsigned seen = 0;
    for (int i = 0; i < count; i++) {
        const SectorId& id = records[i].id;
        if (id.c == cylinderOf(DirectoryTrack) && id.h == headOf(DirectoryTrack) &&
            id.n == FileSizeCode && id.r >= FirstSectorNumber &&
            id.r < FirstSectorNumber + DirectorySectors)
            seen |= 1u << id.r;
    }
    int matching = 0;
    for (; seen != 0; seen &= seen - 1) matching++;
    return matching;
}

// Says what track 1 holds instead of the directory, e.g. "track 1: 9
// sectors of 512 bytes (N=2)".
void describeTrack1(const Disk& disk, const SectorRecord* records, int count, int matching,
                    Recognition* result) {
    char* text = result->evidence;
    size_t size = sizeof result->evidence;
    if (disk.trackOffset(DirectoryTrack) == 0) {
        appendText(text, size, "no track 1");
        return;
    }
    if (count == 0) {
        appendText(text, size, "track 1: no sector record readable");
        return;
    }
    // The sectors by size code, in the order the codes first appear.
    std::vector<int> codes(static_cast<size_t>(count)), counts(static_cast<size_t>(count));
    int groups = 0;
    for (int i = 0; i < count; i++) {
        int g = 0;
        while (g < groups && codes[size_t(g)] != records[i].id.n) g++;
        if (g == groups) {
            codes[size_t(groups)] = records[i].id.n;
            counts[size_t(groups++)] = 0;
        }
        counts[size_t(g)]++;
    }
    appendText(text, size, "track 1:");
    for (int g = 0; g < groups; g++) {
        appendText(text, size, "%s %d sector%s", g > 0 ? "," : "", counts[g],
                   counts[g] == 1 ? "" : "s");
        if (codes[g] < 24)
            appendText(text, size, " of %d bytes (N=%d)", 128 << codes[g], codes[g]);
        else
            appendText(text, size, " of size code %d", codes[g]);
    }
    bool has256 = false;
    for (int g = 0; g < groups; g++)
        if (codes[g] == FileSizeCode) has256 = true;
    if (has256)
        appendText(text, size, "; %d of the directory's sectors 1 to 15 with IDs 00.01.RR.01",
                   matching);
}

// ---- An empty directory -------------------------------------------------

// The first record of each of the directory's IDs on track 1 is the sector
// the reader takes for it; every other record of the track is not the
// directory.
bool isDirectoryRecord(const SectorRecord* records, int i) {
    const SectorId& id = records[i].id;
    bool directoryId = id.c == cylinderOf(DirectoryTrack) && id.h == headOf(DirectoryTrack) &&
                       id.n == FileSizeCode && id.r >= FirstSectorNumber &&
                       id.r < FirstSectorNumber + DirectorySectors;
    if (!directoryId) return false;
    for (int j = 0; j < i; j++)
        if (idKey(records[j].id) == idKey(id)) return false;
    return true;
}

}  // namespace

int countSectorsHoldingData(const Disk& disk) {
    std::vector<SectorRecord> records(DiskSurvey::MaxRecordsPerTrack);
    RecordFills fills;
    int holding = 0;
    for (int t = DirectoryTrack; t < TrackCount; t++) {
        if (disk.trackOffset(t) == 0) continue;
        int count = disk.records(t, records.data(), int(records.size()));
        for (int i = 0; i < count; i++) {
            if (t == DirectoryTrack && isDirectoryRecord(records.data(), i)) continue;
            if (!fills.of(disk, records[size_t(i)]).blank) holding++;
        }
    }
    return holding;
}

int countDirectorySectorsHoldingData(const unsigned char* directory) {
    int holding = 0;
    for (int i = 0; i < DirectorySectors; i++)
        if (!isBlankData(directory + i * SectorBytes, SectorBytes)) holding++;
    return holding;
}

namespace {

// ---- Weighing -------------------------------------------------------------

// Entries that break a rule speak for another format when none of them is
// plausible, or when they are more than half of all entries and more than
// one: a single odd entry among good ones is damage on a disk of this file
// system, not a sign of another format.
bool entriesSpeakAgainst(int implausible, int entries) {
    return (entries > 0 && implausible == entries) || (implausible >= 2 && 2 * implausible > entries);
}

void weighEntries(const Geometry& geometry, const unsigned char* directory, Recognition* result) {
    for (int k = 0; k < MaxDirEntries; k++) {
        DirEntry entry;
        if (!decodeDirEntry(directory, k, &entry)) break;
        result->entries++;
        unsigned findings = implausibleFindings(entry, geometry);
        if (findings != 0) result->implausibleEntries++;
        for (int i = 0; i < EntryRuleCount; i++)
            if (findings & (1u << i)) result->ruleCounts[i]++;
    }
}

void describeEntries(const Recognition& counts, char* text, size_t size) {
    appendText(text, size, "%d of %d entr%s implausible", counts.implausibleEntries, counts.entries,
               counts.entries == 1 ? "y" : "ies");
    const char* separator = ": ";
    for (int i = 0; i < EntryRuleCount; i++) {
        if (counts.ruleCounts[i] == 0) continue;
        appendText(text, size, "%s%s (%d)", separator, EntryRules[i].finding, counts.ruleCounts[i]);
        separator = ", ";
    }
}

}  // namespace

const EntryRule EntryRules[EntryRuleCount] = {
    {"control_bytes_in_name", "control bytes in the name",
     "names are text: a byte below 0x20 or 0x7F is not part of one", hasControlBytes},
    {"starts_in_directory", "run starts inside the directory",
     "sectors 1 to 15 of track 1 hold the directory itself, never a file", startsInDirectory},
    {"sector_out_of_range", "start sector outside 1 to 16",
     "every track of this file system numbers its sectors 1 to 16", sectorOutOfRange},
    {"run_leaves_disk", "run goes past the disk's last track",
     "a file lies on the disk: its sectors end at or before the last track present",
     runLeavesDisk},
};

unsigned implausibleFindings(const DirEntry& entry, const Geometry& geometry) {
    unsigned findings = 0;
    for (int i = 0; i < EntryRuleCount; i++)
        if (EntryRules[i].applies(entry, geometry)) findings |= 1u << i;
    return findings;
}

void recognizeDisk(const Disk& disk, const Geometry& geometry, const unsigned char* directory,
                   int directoryBytes, Recognition* result) {
    *result = Recognition();
    char* text = result->evidence;
    size_t size = sizeof result->evidence;
    if (geometry.tracksPresent == 0) {
        result->kind = DiskKind::NoTracks;
        appendText(text, size, "the header lists no track");
        return;
    }

    std::vector<SectorRecord> records(RecordsExamined);
    int count = disk.records(DirectoryTrack, records.data(), RecordsExamined);
    result->directorySectors = countDirectorySectors(records.data(), count);
    if (result->directorySectors < DirectorySectorsNeeded) {
        result->kind = DiskKind::AnotherFormat;
        describeTrack1(disk, records.data(), count, result->directorySectors, result);
        return;
    }

    result->kind = DiskKind::ThisFileSystem;
    result->directoryRead = directoryBytes >= DirectoryBytes;
    if (!result->directoryRead) {
        appendText(text, size, "track 1 holds %d of the directory's %d sectors",
               result->directorySectors, DirectorySectors);
        return;
    }
    if (isEndMarker(directory, 0)) {
        // An end marker first is all a directory needs to read as empty,
        // but a loader spread over tracks 0 and 1 may start with 0xFF too:
        // the directory's own sectors must be as unwritten as the rest.
        int inDirectory = countDirectorySectorsHoldingData(directory);
        result->sectorsHoldingData = inDirectory + countSectorsHoldingData(disk);
        int holding = result->sectorsHoldingData;
        if (holding == 0) {
            result->kind = DiskKind::Blank;
            appendText(text, size,
                       "the directory is empty and unwritten, and no sector of track 2 and later "
                       "holds data");
        } else {
            result->kind = DiskKind::AnotherFormat;
            appendText(text, size, "the directory is empty, but %d sector%s hold%s data", holding,
                       holding == 1 ? "" : "s", holding == 1 ? "s" : "");
            if (inDirectory > 0)
                appendText(text, size, ", %d of them the directory's", inDirectory);
        }
        return;
    }
    weighEntries(geometry, directory, result);
    if (entriesSpeakAgainst(result->implausibleEntries, result->entries)) {
        result->kind = DiskKind::AnotherFormat;
        describeEntries(*result, text, size);
        return;
    }
    if (result->implausibleEntries == 0)
        appendText(text, size, "the directory reads and its %d entr%s plausible", result->entries,
                   result->entries == 1 ? "y is" : "ies are");
    else
        describeEntries(*result, text, size);
}

namespace {

// False, with the reason in `why`, when the selected disk's header is
// impossible: a size field below the header's own size, or past the end of
// the file by more than any disk holds, or a track that starts inside the
// header (0x2A0 bytes for a table of 160 entries, 688 for one of 164) or
// past the disk's end.
bool headerMakesSense(const Disk& disk, char* why, int size) {
    const DiskHeader& header = disk.header();
    uint32_t diskSize = header.size;
    int64_t fileSize = disk.fileSize();
    if (diskSize < uint32_t(D88Image::HeaderSize)) {
        std::snprintf(why, size_t(size), "the first disk's size field says %lu bytes, less than its header",
                      static_cast<unsigned long>(diskSize));
        return false;
    }
    if (fileSize >= 0 && int64_t(diskSize) > fileSize &&
        int64_t(diskSize) > MaxPlausibleDiskBytes) {
        std::snprintf(why, size_t(size),
                      "the first disk's size field says %lu bytes, more than any disk holds, and "
                      "the file has %lld",
                      static_cast<unsigned long>(diskSize), static_cast<long long>(fileSize));
        return false;
    }
    uint32_t headerSize = uint32_t(header.trackTableEntries == d88::ShortTrackCount
                                       ? d88::ShortHeaderSize
                                       : D88Image::HeaderSize);
    for (int t = 0; t < D88Image::TrackCount; t++) {
        uint32_t entry = header.trackOffsets[t];
        if (entry == 0 || (entry >= headerSize && entry <= diskSize)) continue;
        std::snprintf(why, size_t(size), "the first disk's track %d starts at %lu, %s", t,
                      static_cast<unsigned long>(entry),
                      entry < headerSize ? "inside its header" : "past the disk's end");
        return false;
    }
    return true;
}

}  // namespace

bool looksLikeD88(D88Image& image, char* why, int size) {
    why[0] = '\0';
    if (image.diskCount() == 0) {
        std::snprintf(why, size_t(size), "shorter than one disk header (%lld of %d bytes)",
                      static_cast<long long>(image.fileSize()), D88Image::HeaderSize);
        return false;
    }
    Disk first = image.disk(0);
    bool sound = headerMakesSense(first, why, size);
    if (!sound) {
        // d88unpack takes files from any image whose first directory reads:
        // such a file is an image, damaged where its header is odd, and its
        // files are listed.
        std::vector<unsigned char> directory(DirectoryBytes);
        if (readDirectory(first, directory.data(), nullptr) == DirectoryBytes) {
            sound = true;
            why[0] = '\0';
        }
    }
    return sound;
}



}  // namespace d88
