// SPDX-License-Identifier: MIT
// map_layout.cpp - the disk map's cells, labels and key placed and worded.

#include "programs/d88ls/map_layout.h"

#include <algorithm>
#include <charconv>

#include "fs/native/dir_entry.h"
#include "fs/sector_check.h"

namespace d88 {

namespace {

// ---- Sizes, in pixels ----------------------------------------------------------

constexpr int Margin = 12;
constexpr int Cell = 12;
constexpr int Pitch = 14;  // cell and gap
constexpr int Baseline = Cell - 2;  // of words beside a cell, from the cell's top
constexpr int RowLabelWidth = 30;
constexpr int GridLeft = Margin + RowLabelWidth;
constexpr int HeadingHeight = 48;  // the disk's name and two lines of free space
constexpr int ColumnHeadHeight = 14;
constexpr int GridTop = HeadingHeight + ColumnHeadHeight;
constexpr int NoteWidth = 110;  // "+1008 more (cut)" after a row
constexpr int KeyGap = 20;
constexpr int KeyColumnWidth = 250;
constexpr int MinKeyRows = 16;
constexpr int DiskGap = 24;
constexpr int LegendTop = 36;
constexpr int LegendRowHeight = 18;
constexpr int LegendItemWidth = 200;
constexpr int LegendItemsPerRow = 4;
constexpr int LegendHeight = 3 * LegendRowHeight;
constexpr int MinWidth = 2 * Margin + LegendItemsPerRow * LegendItemWidth;
constexpr int DisksTop = LegendTop + LegendHeight + 16;

// ---- Words ---------------------------------------------------------------------

void appendNumber(std::string& out, long long value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, size_t(result.ptr - digits));
}

void appendHex2(std::string& out, int value) {
    static const char hex[] = "0123456789abcdef";
    out += hex[(value >> 4) & 15];
    out += hex[value & 15];
}

// Three digits at least, as the text map numbers disks and tracks.
void appendPadded(std::string& out, int value) {
    if (value >= 0 && value < 100) out += value < 10 ? "00" : "0";
    appendNumber(out, value);
}

void appendPlural(std::string& out, long long count, const char* one, const char* many) {
    appendNumber(out, count);
    out += count == 1 ? one : many;
}

// The text map's letter for the file of entry k (map_report.h).
char fileLetter(int entry) {
    if (entry < 26) return char('A' + entry);
    if (entry < 52) return char('a' + entry - 26);
    if (entry < 62) return char('0' + entry - 52);
    return '*';
}

// ---- The heading ---------------------------------------------------------------

// The free-space line of the text listing, in two lines.
std::string freeSpaceWords(const FreeSpace& free) {
    std::string words = "free: ";
    appendPlural(words, free.sectors, " sector (", " sectors (");
    appendNumber(words, free.sectors * SectorBytes);
    words += " bytes): ";
    appendNumber(words, free.blank);
    words += " blank, ";
    appendNumber(words, free.holdingData);
    words += " holding data; longest run ";
    appendPlural(words, free.longestRun, " sector (", " sectors (");
    appendNumber(words, free.longestRun * SectorBytes);
    words += " bytes)";
    return words;
}

std::string slotWords(const FreeSpace& free) {
    std::string words = "directory slots: ";
    appendNumber(words, free.slotsUsed);
    words += " used, ";
    appendNumber(words, free.slotsLeft);
    words += " left; sectors in doubt: ";
    appendNumber(words, free.unhealthyInFiles);
    words += " in files, ";
    appendNumber(words, free.unhealthyInDirectory);
    words += " in the directory, ";
    appendNumber(words, free.unhealthyElsewhere);
    words += " elsewhere";
    return words;
}

DiskHeading headingOf(const DiskHeader& header, const FreeSpace& free) {
    DiskHeading heading;
    heading.title = {{Margin, 16}, "disk "};
    appendPadded(heading.title.words, header.index);
    heading.title.words += ' ';
    heading.name = header.name;
    heading.freeSpace = {{Margin, 29}, freeSpaceWords(free)};
    heading.slots = {{Margin, 40}, slotWords(free)};
    return heading;
}

// ---- The files -----------------------------------------------------------------

// A file of the foreign format the disk was mapped by: its path and size.
MapFile describeForeignFile(const Volume& volume, int index, int colour) {
    const MountedFile& mounted = volume.mapSource().files[size_t(index)];
    MapFile file;
    file.entry = index;
    file.foreign = true;
    file.sectorStarts = foreignSectorStarts(mounted);
    file.letter = fileLetter(index);
    file.colour = colour;
    file.name = mounted.path;
    file.length = mounted.size;
    file.detail = " (file ";
    appendNumber(file.detail, index);
    file.detail += ", ";
    appendPlural(file.detail, file.length, " byte)", " bytes)");
    return file;
}

MapFile describeFile(const Volume& volume, int entry, int colour) {
    if (volume.mapIsForeign()) return describeForeignFile(volume, entry, colour);
    DirEntry dirEntry;
    decodeDirEntry(volume.directory(), entry, &dirEntry);
    char name[FileNameSize];
    makeFileName(dirEntry, name);
    MapFile file;
    file.entry = entry;
    file.letter = fileLetter(entry);
    file.colour = colour;
    file.name = name;
    file.length = dirEntry.length;
    file.detail = " (entry ";
    appendNumber(file.detail, entry);
    file.detail += ", ";
    appendPlural(file.detail, file.length, " byte)", " bytes)");
    return file;
}

// The files the map shows, in entry order. Colours go to them in the order
// the map meets them, so that files that follow each other on the disk differ.
std::vector<MapFile> gatherFiles(const Volume& volume, const SectorMap& map) {
    std::vector<int> colourOf;  // by entry, -1 until the map meets it
    int met = 0;
    for (const MapTrack& track : map.tracks())
        for (const MapCell& cell : track.cells) {
            if (cell.file < 0) continue;
            size_t entry = size_t(cell.file);
            if (colourOf.size() <= entry) colourOf.resize(entry + 1, -1);
            if (colourOf[entry] < 0) colourOf[entry] = met++ % FileColourCount;
        }
    std::vector<MapFile> files;
    for (size_t entry = 0; entry < colourOf.size(); entry++)
        if (colourOf[entry] >= 0)
            files.push_back(describeFile(volume, int(entry), colourOf[entry]));
    return files;
}

// ---- The grid's columns --------------------------------------------------------

// The map lists a track's addressable IDs first, missing ones included, and
// the records the file system never addresses after them.
size_t addressableCells(const MapTrack& track) { return size_t(track.addressed); }

struct GridColumns {
    // The row with the most addressable IDs, which head the columns; null
    // when there is none.
    const MapTrack* widest = nullptr;
    // Its count. A disk without tracks shows this file system's track.
    int addressable = SectorsPerTrack;
    int foreign = 0;     // the most foreign records a row shows
    bool notes = false;  // some row has records not shown, or is cut
    int count() const { return addressable + foreign; }
};

GridColumns measureColumns(const SectorMap& map) {
    GridColumns columns;
    if (!map.tracks().empty()) columns.addressable = 0;
    for (const MapTrack& track : map.tracks()) {
        int addressable = int(addressableCells(track));
        int foreign = int(track.cells.size()) - addressable;
        if (addressable > columns.addressable) {
            columns.addressable = addressable;
            columns.widest = &track;
        }
        columns.foreign =
            std::max(columns.foreign, std::min(foreign, MapLayout::MaxForeignColumns));
        if (track.cut || foreign > MapLayout::MaxForeignColumns) columns.notes = true;
    }
    return columns;
}

std::vector<MapText> columnHeads(const GridColumns& columns) {
    std::vector<MapText> heads;
    for (int i = 0; i < columns.addressable; i++) {
        int r = columns.widest != nullptr ? columns.widest->cells[size_t(i)].r
                                          : FirstSectorNumber + i;
        heads.push_back({{GridLeft + i * Pitch + Cell / 2, GridTop - 4}, std::to_string(r)});
    }
    return heads;
}

MapText otherRecordsHead(const GridColumns& columns) {
    if (columns.foreign == 0) return {};
    return {{GridLeft + columns.addressable * Pitch, GridTop - 4}, "other records"};
}

// ---- A cell --------------------------------------------------------------------

std::string idWords(const SectorId& id) {
    std::string words;
    for (int part : {id.c, id.h, id.r}) {
        appendHex2(words, part);
        words += '.';
    }
    appendHex2(words, id.n);
    return words;
}

// Why a sector is in doubt, in the text map's words. Every copy of a
// repeated ID knows how often it occurs on its track.
std::string faultWords(const MapCell& cell) {
    const SectorRecord& record = cell.record;
    std::string words;
    const char* separator = "";
    if (cell.health & FaultErrorStatus) {
        const char* meaning = statusMeaning(record.status);
        words += meaning != nullptr ? meaning : "error status";
        words += meaning != nullptr ? " (status 0x" : " 0x";
        appendHex2(words, record.status);
        if (meaning != nullptr) words += ')';
        separator = ", ";
    }
    if (cell.health & FaultDeletedData) {
        words += separator;
        words += "deleted data";
        separator = ", ";
    }
    if (cell.health & FaultStoredLength) {
        words += separator;
        words += "stored length ";
        appendNumber(words, record.dataLength);
        if (record.id.n < 24) {
            words += " not ";
            appendNumber(words, 128 << record.id.n);
        }
        separator = ", ";
    }
    if (cell.health & FaultRepeatedId) {
        words += separator;
        words += "its ID occurs ";
        appendPlural(words, cell.copies, " time", " times");
        words += " on its track";
    }
    return words;
}

// " (entry 0), its sector 1, bytes 256-511 of 1000, and 1 more entry"
std::string ownerDetail(const MapCell& cell, const MapFile& file) {
    std::string words = file.foreign ? " (file " : " (entry ";
    appendNumber(words, cell.file);
    words += "), its sector ";
    appendNumber(words, cell.fileSector);
    int64_t first = int64_t(cell.fileSector) * SectorBytes;
    int64_t end = first + SectorBytes;
    if (file.foreign) {
        FileByteRange bytes = bytesOfSector(file.sectorStarts, cell.fileSector);
        first = bytes.first;
        end = bytes.end;
    }
    words += ", bytes ";
    appendNumber(words, first);
    words += '-';
    appendNumber(words, std::min(end, file.length) - 1);
    words += " of ";
    appendNumber(words, file.length);
    if (cell.owners > 1) {
        words += ", and ";
        appendNumber(words, cell.owners - 1);
        words += cell.owners == 2 ? " more entry" : " more entries";
    }
    return words;
}

CellTitle titleOf(int track, const MapCell& cell, bool addressable, const MapFile* file) {
    CellTitle title;
    title.where = "TRK:";
    appendHex2(title.where, track);
    if (addressable) {
        title.where += " SEC:";
        appendHex2(title.where, cell.r);
    }
    if (cell.role != SectorRole::Missing) {
        title.id = idWords(cell.record.id);
        title.health = cell.health == 0 ? "no fault" : "in doubt: " + faultWords(cell);
    }
    if (file == nullptr) {
        title.owner = sectorRoleWords(cell.role);
        return title;
    }
    title.owner = cell.role == SectorRole::File ? "file " : "crosslinked: ";
    title.ownerFile = file->entry;
    title.ownerDetail = ownerDetail(cell, *file);
    return title;
}

GridCell layCell(int track, const MapCell& cell, bool addressable, MapBox box,
                 const DiskLayout& disk) {
    const MapFile* file = cell.file >= 0 ? disk.file(cell.file) : nullptr;
    GridCell laid;
    laid.box = box;
    laid.role = cell.role;
    laid.r = cell.r;
    laid.file = cell.file;
    laid.fileSector = cell.fileSector;
    if (cell.role == SectorRole::File && file != nullptr) {
        laid.colour = file->colour;
        if (cell.fileSector == 0) laid.letter = file->letter;
    }
    if (cell.role != SectorRole::Missing) laid.health = cell.health;
    laid.title = titleOf(track, cell, addressable, file);
    return laid;
}

// ---- A row ---------------------------------------------------------------------

// What a row does not show: "+36 more", "(cut)", "+944 more (cut)".
MapText rowNote(const MapTrack& track, size_t addressable, const GridColumns& columns, int y) {
    int hidden = int(track.cells.size() - addressable) - MapLayout::MaxForeignColumns;
    if (hidden <= 0 && !track.cut) return {};
    MapText note{{GridLeft + columns.count() * Pitch + 4, y + Baseline}, ""};
    if (hidden > 0) {
        note.words += '+';
        appendNumber(note.words, hidden);
        note.words += " more";
    }
    if (track.cut) note.words += hidden > 0 ? " (cut)" : "(cut)";
    return note;
}

// A track's addressable IDs in the first columns, its foreign records in
// the columns after the widest row's IDs.
GridRow layRow(const MapTrack& track, const GridColumns& columns, int y, const DiskLayout& disk) {
    GridRow row;
    row.track = track.track;
    row.label = {{GridLeft - 4, y + Baseline}, ""};
    appendPadded(row.label.words, track.track);
    size_t addressable = addressableCells(track);
    size_t shown = std::min(track.cells.size(), addressable + MapLayout::MaxForeignColumns);
    for (size_t i = 0; i < shown; i++) {
        int column = i < addressable ? int(i) : columns.addressable + int(i - addressable);
        MapBox box{GridLeft + column * Pitch, y, Cell, Cell};
        row.cells.push_back(layCell(track.track, track.cells[i], i < addressable, box, disk));
    }
    row.note = rowNote(track, addressable, columns, y);
    return row;
}

// ---- The key and the disk's size -----------------------------------------------

// The files in entry order, right of the grid and its notes, in columns as
// tall as the grid (MinKeyRows at least).
void placeKey(const GridColumns& columns, int keyRows, DiskLayout* disk) {
    int keyLeft = GridLeft + columns.count() * Pitch + (columns.notes ? NoteWidth : 0) + KeyGap;
    for (size_t j = 0; j < disk->files.size(); j++) {
        int x = keyLeft + int(j) / keyRows * KeyColumnWidth;
        int y = GridTop + int(j) % keyRows * Pitch;
        disk->files[j].swatch = {x, y, Cell, Cell};
        disk->files[j].nameAt = {x + Pitch + 4, y + Baseline};
    }
    int keyColumns = (int(disk->files.size()) + keyRows - 1) / keyRows;
    disk->width = std::max(MinWidth, keyLeft + keyColumns * KeyColumnWidth + Margin);
}

// As tall as the grid (a row at least, for "no tracks") or the key, whichever
// is taller, and the gap to the next disk.
int diskHeight(const DiskLayout& disk, int keyRows) {
    int files = int(disk.files.size());
    int rows = std::max({int(disk.rows.size()), 1, std::min(files, keyRows)});
    return GridTop + rows * Pitch + DiskGap;
}

DiskLayout layOutDisk(Volume& volume) {
    const SectorMap& map = volume.map();
    DiskLayout disk;
    disk.disk = volume.index();
    disk.heading = headingOf(volume.header(), map.freeSpace());
    disk.files = gatherFiles(volume, map);
    GridColumns columns = measureColumns(map);
    disk.columnHeads = columnHeads(columns);
    disk.otherRecords = otherRecordsHead(columns);
    int y = GridTop;
    for (const MapTrack& track : map.tracks()) {
        disk.rows.push_back(layRow(track, columns, y, disk));
        y += Pitch;
    }
    if (disk.rows.empty()) disk.noTracks = {{Margin, y + Baseline}, "no tracks"};
    int keyRows = std::max(int(disk.rows.size()), MinKeyRows);
    placeKey(columns, keyRows, &disk);
    disk.height = diskHeight(disk, keyRows);
    return disk;
}

}  // namespace

const MapFile* DiskLayout::file(int entry) const {
    auto found = std::lower_bound(files.begin(), files.end(), entry,
                                  [](const MapFile& file, int e) { return file.entry < e; });
    return found != files.end() && found->entry == entry ? &*found : nullptr;
}

MapLayout::MapLayout() : width_(MinWidth), height_(DisksTop) {}

MapPoint MapLayout::titleAt() { return {Margin, 22}; }

LegendItem MapLayout::legendItem(int index, int swatches) {
    int x = Margin + (index % LegendItemsPerRow) * LegendItemWidth;
    int y = LegendTop + (index / LegendItemsPerRow) * LegendRowHeight;
    LegendItem item;
    for (int i = 0; i < swatches; i++) item.swatches.push_back({x + i * Pitch, y, Cell, Cell});
    item.label = {x + swatches * Pitch + 4, y + Baseline};
    return item;
}

DiskLayout MapLayout::addDisk(Volume& volume) {
    DiskLayout disk = layOutDisk(volume);
    disk.top = height_;
    height_ += disk.height;
    width_ = std::max(width_, disk.width);
    return disk;
}

std::vector<int64_t> foreignSectorStarts(const MountedFile& file) {
    std::vector<int64_t> starts(1, 0);
    for (const ClaimedSector& sector : file.sectors) starts.push_back(starts.back() + sector.bytes);
    return starts;
}

FileByteRange bytesOfSector(const std::vector<int64_t>& starts, int fileSector) {
    size_t at = std::min(size_t(fileSector), starts.size() - 1);
    return {starts[at], starts[std::min(at + 1, starts.size() - 1)]};
}

}  // namespace d88
