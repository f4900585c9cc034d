// SPDX-License-Identifier: MIT
// map_report.cpp - the map, the free space and the owner of a sector, printed.

#include "programs/d88ls/map_report.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fs/native/dir_entry.h"
#include "fs/sector_check.h"
#include "programs/d88ls/map_layout.h"
#include "programs/shared/findings_words.h"
#include "host/files.h"

namespace d88 {

namespace {

// Only the first 62 file numbers get a character of their own; every higher number shares '*', so
// the map stays one character per sector however many files there are.
constexpr int FileCharacters = 62;  // A-Z, a-z, 0-9

// Entries 0-25 map to 'A'-'Z', 26-51 to 'a'-'z' and 52-61 to '0'-'9'. For example, entry 30 gives
// 'a' + 4 = 'e', and entry 55 gives '0' + 3 = '3'.
char fileCharacter(int entry) {
    if (entry < 26) return char('A' + entry);
    if (entry < 52) return char('a' + entry - 26);
    if (entry < FileCharacters) return char('0' + entry - 52);
    return '*';
}

// The name entry `k` is listed under, as d88unpack writes it, shown as
// `style` says.
std::string entryName(const unsigned char* directory, int k, NameStyle style) {
    // The name goes through makeFileName and then makeSafeHostName, so the map calls a file by the
    // same name the unpacked host file gets. It is then shown in `style` like every other name in
    // the listing.
    DirEntry entry;
    char name[FileNameSize], safe[HostNameSize];
    decodeDirEntry(directory, k, &entry);
    makeFileName(entry, name);
    makeSafeHostName(name, safe);
    return nameShown(safe, style);
}

// A sector in doubt, in the listing's words: "TRK:03 SEC:02 data CRC error
// (status 0xb0)".
void printHealthText(FILE* out, int track, const MapCell& cell) {
    // The track and the cell's record, health bits and copies are bundled so that the shared
    // problem printer words the fault exactly as the listing does.
    SectorProblem problem{track, cell.record, cell.health, cell.copies};
    printProblemText(out, problem);
}

// The file and byte range of a file's sector: "MAIN.BAS (entry 0), its
// sector 5, bytes 1280-1535 of 4000".
// The same for a file of the foreign format the disk was mapped by:
// "SUB/MAIN.BAS (file 3), its sector 2, bytes 1024-1535 of 4000".
void printForeignFileSector(FILE* out, Volume& volume, const MapCell& cell, NameStyle style) {
    // On a foreign map, cell.file indexes the mounted files, not the directory. The sector starts
    // are computed afresh on every call.
    const MountedFile& file = volume.mapSource().files[size_t(cell.file)];
    FileByteRange bytes = bytesOfSector(foreignSectorStarts(file), cell.fileSector);
    // The last sector may span more than the file holds, so the end is clipped to the file's size
    // and printed inclusive. With starts {0, 512, 1024} and size 900, sector 1 gives [512, 1024),
    // which is clipped to 900 and printed as "512-899".
    int64_t end = std::min(bytes.end, file.size);
    std::fprintf(out, "%s (file %d), its sector %d, bytes %lld-%lld of %lld",
                 nameShown(file.path.c_str(), style).c_str(), cell.file, cell.fileSector,
                 (long long)bytes.first, (long long)end - 1, (long long)file.size);
    // Only the first of the files sharing the sector is named; the rest are counted. With 3 owners
    // this prints ", and 2 more files".
    if (cell.owners > 1)
        std::fprintf(out, ", and %d more file%s", cell.owners - 1, cell.owners == 2 ? "" : "s");
}

void printFileSector(FILE* out, Volume& volume, const MapCell& cell, NameStyle style) {
    // A foreign map has its own file table and uneven sector sizes, so it takes a separate path;
    // the code below assumes directory entries and fixed-size sectors.
    if (volume.mapIsForeign()) {
        printForeignFileSector(out, volume, cell, style);
        return;
    }
    DirEntry entry;
    decodeDirEntry(volume.directory(), cell.file, &entry);
    std::string name = entryName(volume.directory(), cell.file, style);
    // Native sectors are SectorBytes each, and the last byte is clipped to the file's length. With
    // 256-byte sectors, sector 15 of a 4000-byte file starts at 3840; 4096 is not below 4000, so
    // the last byte is 3999.
    int first = cell.fileSector * SectorBytes;
    int last = first + SectorBytes < entry.length ? first + SectorBytes - 1 : entry.length - 1;
    std::fprintf(out, "%s (entry %d), its sector %d, bytes %d-%d of %d", name.c_str(), cell.file,
                 cell.fileSector, first, last, entry.length);
    if (cell.owners > 1)
        std::fprintf(out, ", and %d more entr%s", cell.owners - 1, cell.owners == 2 ? "y" : "ies");
}

// This scan stops at the first Unknown cell. The legend uses it to explain '-' only on a disk that
// actually shows one.
bool hasUnknown(const SectorMap& map) {
    for (const MapTrack& track : map.tracks())
        for (const MapCell& cell : track.cells)
            if (cell.role == SectorRole::Unknown) return true;
    return false;
}

void printLegend(FILE* out, Volume& volume) {
    // The first legend line is always printed, since these characters can appear on any disk. The
    // next two lines appear only when their characters can occur.
    std::fprintf(out,
                 "map: = reserved  @ directory  A-Z a-z 0-9 * files  + crosslinked  . free  "
                 ": free, holding data  ~ foreign  _ missing\n");
    // A foreign format's own areas, on a disk its reader laid out.
    if (volume.mapIsForeign())
        std::fprintf(out, "map: ^ boot  # allocation table  ! ID sector  %% system  "
                          "? used, but no file takes it\n");
    // What stands where free would, on a disk whose format is not read.
    if (hasUnknown(volume.map()))
        std::fprintf(out,
                     "map: - unknown (the disk's files are not known: nothing is called free)\n");
}

// The key from characters to the files the map shows.
void printKey(FILE* out, Volume& volume, NameStyle style) {
    // `shown` grows to the highest file number met and marks each file once, however many cells it
    // holds. The key therefore lists files in number order, not in the order the map meets them.
    std::vector<bool> shown;  // by the files' numbers
    for (const MapTrack& track : volume.map().tracks())
        for (const MapCell& cell : track.cells) {
            if (cell.file < 0) continue;
            if (shown.size() <= size_t(cell.file)) shown.resize(size_t(cell.file) + 1);
            shown[size_t(cell.file)] = true;
        }
    // Because the separator starts as "files: ", the first name printed carries the prefix; later
    // names get two spaces instead.
    const char* separator = "files: ";
    bool any = false, more = false;
    for (int k = 0; k < int(shown.size()); k++) {
        if (!shown[size_t(k)]) continue;
        // Files numbered past the letters are not listed one by one. They are summed up in a
        // single "* later ..." item after the loop.
        if (k >= FileCharacters) {
            more = true;
            continue;
        }
        std::string name =
            volume.mapIsForeign()
                ? nameShown(volume.mapSource().files[size_t(k)].path.c_str(), style)
                : entryName(volume.directory(), k, style);
        std::fprintf(out, "%s%c %s", separator, fileCharacter(k), name.c_str());
        separator = "  ";
        any = true;
    }
    if (more)
        std::fprintf(out, "%s* later %s", separator, volume.mapIsForeign() ? "files" : "entries");
    // When no cell belongs to a file, nothing at all is printed, not even an empty line.
    if (any || more) std::fputc('\n', out);
}

void printUnhealthy(FILE* out, Volume& volume, NameStyle style) {
    // Each present record with any fault bit set gets its own line. Missing cells are skipped
    // because there is no record to fault.
    for (const MapTrack& track : volume.map().tracks())
        for (const MapCell& cell : track.cells) {
            if (cell.role == SectorRole::Missing || cell.health == 0) continue;
            std::fprintf(out, "in doubt: ");
            printHealthText(out, track.track, cell);
            std::fprintf(out, ": ");
            // Only file and crosslinked cells have an owner to name; every other role is described
            // by its words.
            if (cell.role == SectorRole::File || cell.role == SectorRole::Crosslinked)
                printFileSector(out, volume, cell, style);
            else
                std::fprintf(out, "%s", sectorRoleWords(cell.role));
            std::fputc('\n', out);
        }
}

}  // namespace

// File cells take their character from the file number, so entry 0 is 'A'. Missing breaks out of
// the switch to '_'.
char mapCharacter(const MapCell& cell) {
    switch (cell.role) {
        case SectorRole::Reserved: return '=';
        case SectorRole::Directory: return '@';
        case SectorRole::File: return fileCharacter(cell.file);
        case SectorRole::Crosslinked: return '+';
        case SectorRole::Free: return '.';
        case SectorRole::FreeData: return ':';
        case SectorRole::Foreign: return '~';
        case SectorRole::Boot: return '^';
        case SectorRole::Table: return '#';
        case SectorRole::IdSector: return '!';
        case SectorRole::SystemArea: return '%';
        case SectorRole::Unreached: return '?';
        case SectorRole::Unknown: return '-';
        case SectorRole::Missing: break;
    }
    return '_';
}

void printMapText(FILE* out, Volume& volume, NameStyle style) {
    printLegend(out, volume);
    for (const MapTrack& track : volume.map().tracks()) {
        // Each track's number is printed as three decimal digits, followed by one character per
        // cell in the map's cell order.
        std::fprintf(out, "map %03d: ", track.track);
        for (const MapCell& cell : track.cells) std::fputc(mapCharacter(cell), out);
        // A cut track is marked at the end of its line.
        if (track.cut) std::fprintf(out, " (cut)");
        std::fputc('\n', out);
    }
    printKey(out, volume, style);
    printUnhealthy(out, volume, style);
}

void printFreeText(FILE* out, const FreeSpace& free) {
    // Byte counts are sector counts times SectorBytes. The plural "s" is dropped only when a count
    // is exactly 1.
    std::fprintf(out,
                 "free: %d sector%s (%d bytes): %d blank, %d holding data; longest run %d "
                 "sector%s (%d bytes); directory slots: %d used, %d left; sectors in doubt: %d in "
                 "files, %d in the directory, %d elsewhere\n",
                 free.sectors, free.sectors == 1 ? "" : "s", free.sectors * SectorBytes, free.blank,
                 free.holdingData, free.longestRun, free.longestRun == 1 ? "" : "s",
                 free.longestRun * SectorBytes, free.slotsUsed, free.slotsLeft,
                 free.unhealthyInFiles, free.unhealthyInDirectory, free.unhealthyElsewhere);
}

bool hasUnhealthyElsewhere(const FreeSpace& free) { return free.unhealthyElsewhere > 0; }

void printFreeJson(FILE* out, const FreeSpace& free) {
    // The text begins with a comma because it continues a JSON object the caller has already
    // opened and given at least one member.
    std::fprintf(out,
                 ",\"free\":{\"sectors\":%d,\"bytes\":%d,\"blank\":%d,\"holding_data\":%d,"
                 "\"longest_run\":%d,\"slots_used\":%d,\"slots_left\":%d},"
                 "\"unhealthy\":{\"in_files\":%d,\"in_directory\":%d,\"elsewhere\":%d}",
                 free.sectors, free.sectors * SectorBytes, free.blank, free.holdingData,
                 free.longestRun, free.slotsUsed, free.slotsLeft, free.unhealthyInFiles,
                 free.unhealthyInDirectory, free.unhealthyElsewhere);
}

void printMapJson(FILE* out, const SectorMap& map) {
    std::fprintf(out, ",\"map\":{\"tracks\":[");
    // Each separator starts empty and becomes "," after the first item, so commas fall only
    // between tracks and between records.
    const char* trackSeparator = "";
    for (const MapTrack& track : map.tracks()) {
        std::fprintf(out, "%s{\"track\":%d,\"cut\":%s,\"records\":[", trackSeparator, track.track,
                     track.cut ? "true" : "false");
        trackSeparator = ",";
        const char* separator = "";
        for (const MapCell& cell : track.cells) {
            std::fprintf(out, "%s{\"r\":%d,\"n\":%d,\"role\":\"%s\",\"file\":", separator, cell.r,
                         cell.n, sectorRoleKey(cell.role));
            separator = ",";
            // Cells with no file still write both keys, as null, so every record has the same
            // fields.
            if (cell.file >= 0)
                std::fprintf(out, "%d,\"file_sector\":%d", cell.file, cell.fileSector);
            else
                std::fprintf(out, "null,\"file_sector\":null");
            std::fprintf(out, ",\"health\":");
            printFaultKeysJson(out, cell.health);
            std::fputc('}', out);
        }
        std::fprintf(out, "]}");
    }
    std::fprintf(out, "]}");
}

void printOwnerText(FILE* out, Volume& volume, SectorRef at, NameStyle style) {
    // The disk number is printed in decimal, but the track and sector are printed in hexadecimal,
    // as the listing's TRK/SEC notation does.
    std::fprintf(out, "disk %03d TRK:%02x SEC:%02x: ", volume.index(), unsigned(at.track),
                 unsigned(at.sector));
    const MapCell* cell = volume.map().cell(at);
    // A null cell means the track is not on the disk at all, which is different from a Missing
    // record on a present track.
    if (cell == nullptr) {
        std::fprintf(out, "no such track on this disk\n");
        return;
    }
    if (cell->role == SectorRole::File || cell->role == SectorRole::Crosslinked) {
        std::fprintf(out, "%s ", cell->role == SectorRole::File ? "file" : "crosslinked:");
        printFileSector(out, volume, *cell, style);
    } else {
        std::fprintf(out, "%s", sectorRoleWords(cell->role));
    }
    // A Missing record has nothing to judge, so it gets no health words at all, not even "no
    // fault".
    if (cell->role != SectorRole::Missing) {
        if (cell->health == 0) {
            std::fprintf(out, "; no fault");
        } else {
            std::fprintf(out, "; in doubt: ");
            printHealthText(out, at.track, *cell);
        }
    }
    std::fputc('\n', out);
}

void printOwnerJson(FILE* out, Volume& volume, SectorRef at) {
    std::fprintf(out, ",\"owner\":{\"track\":%d,\"sector\":%d,\"role\":", at.track, at.sector);
    const MapCell* cell = volume.map().cell(at);
    if (cell == nullptr) {
        // The no-track case still writes the file, file_sector, bytes and health keys, as nulls
        // and an empty list.
        std::fprintf(out, "\"no_track\",\"file\":null,\"file_sector\":null,\"bytes\":null,"
                          "\"health\":[]}");
        return;
    }
    std::fprintf(out, "\"%s\",\"file\":", sectorRoleKey(cell->role));
    if (cell->file < 0) {
        std::fprintf(out, "null,\"file_sector\":null,\"bytes\":null");
    } else if (volume.mapIsForeign()) {
        const MountedFile& file = volume.mapSource().files[size_t(cell->file)];
        FileByteRange bytes = bytesOfSector(foreignSectorStarts(file), cell->fileSector);
        // Unlike the text form, the JSON byte pair is end-exclusive. For the earlier example it
        // writes [512,900].
        int64_t end = std::min(bytes.end, file.size);
        std::fprintf(out, "%d,", cell->file);
        printJsonNameWithText(out, "name", file.path.c_str());
        std::fprintf(out, ",\"owners\":%d,\"file_sector\":%d,\"bytes\":[%lld,%lld],\"length\":%lld",
                     cell->owners, cell->fileSector, (long long)bytes.first, (long long)end,
                     (long long)file.size);
    } else {
        DirEntry entry;
        decodeDirEntry(volume.directory(), cell->file, &entry);
        // The JSON name is the safe host name and does not depend on `style`;
        // printJsonNameWithText decides how it is written.
        char name[FileNameSize], safe[HostNameSize];
        makeFileName(entry, name);
        makeSafeHostName(name, safe);
        int first = cell->fileSector * SectorBytes;
        // The end is exclusive and clipped to the entry's length. With 256-byte sectors, sector 15
        // of 4000 bytes gives [3840,4000].
        int end = first + SectorBytes < entry.length ? first + SectorBytes : entry.length;
        std::fprintf(out, "%d,", cell->file);
        printJsonNameWithText(out, "name", safe);
        std::fprintf(out, ",\"owners\":%d,\"file_sector\":%d,\"bytes\":[%d,%d],\"length\":%d",
                     cell->owners, cell->fileSector, first, end, entry.length);
    }
    std::fprintf(out, ",\"health\":");
    // Health is written as fault keys for every present record, including one with no fault bits
    // set.
    printFaultKeysJson(out, cell->health);
    std::fputc('}', out);
}

}  // namespace d88
