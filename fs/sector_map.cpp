// SPDX-License-Identifier: MIT
// sector_map.cpp - mapping a disk record by record.

#include "fs/sector_map.h"

#include <algorithm>

#include "fs/disk_survey.h"
#include "fs/sector_check.h"

namespace d88 {

namespace {

// True when the reader's search for sector r of a track of shape `shape`
// can find `record`: its ID is that sector's, and its sector count is not 0
// (a record with a count of 0 ends every search before it is matched).
bool isAddressedRecord(const SectorRecord& record, const TrackShape& shape) {
    // With shape.n of -1 any size code matches. For a shape of R 1 to 16 and N 1, a record (c, h,
    // 16, 1) is addressed, while R 17 or N 2 makes it foreign.
    const SectorId& id = record.id;
    return id.c == shape.c && id.h == shape.h && (shape.n < 0 || id.n == shape.n) &&
           id.r >= shape.first &&
           id.r <= shape.last && record.sectorCount != 0;
}

// A sector whose data the file does not hold cannot be written.
SectorState stateOf(const MapCell& cell, int64_t fileSize) {
    const SectorRecord& record = cell.record;
    // A negative fileSize means the size is not known, and every record is taken to lie in the
    // file. Data at 0x2B0 of 256 bytes ends at 0x3B0, so with a file of 0x3A0 bytes it is absent.
    bool inFile = fileSize < 0 || record.dataOffset + record.dataLength <= fileSize;
    if (!inFile) return SectorState::Absent;
    // Any fault bit, a repeated ID included, makes the sector faulty rather than usable.
    return cell.health == 0 ? SectorState::Usable : SectorState::Faulty;
}

}  // namespace

void SectorMap::start(const Disk& disk, ShapeOfTrack shape) {
    tracks_.clear();
    // Tracks the loop below skips keep -1, so cellAt finds no cell there.
    std::fill(&trackIndex_[0], &trackIndex_[0] + TrackCount, -1);
    // The unhealthy counts are added to in countUnhealthy, so they start from zero on every start.
    free_ = FreeSpace();
    // One record more than is mapped, to tell a track of exactly that many
    // records from a longer one.
    std::vector<SectorRecord> records(MaxMappedRecords + 1);
    for (int t = 0; t < TrackCount; t++)
        if (disk.trackOffset(t) != 0) mapTrack(disk, t, shape(t), records);
}

// Lays out one track's cells: the IDs of its shape first, missing until a
// record of theirs turns up, then every record the file system never
// addresses.
void SectorMap::mapTrack(const Disk& disk, int track, const TrackShape& shape,
                         std::vector<SectorRecord>& records) {
    // A count above MaxMappedRecords marks the track cut, and only that many records are mapped.
    int count = disk.records(track, records.data(), int(records.size()));
    // The index is taken before emplace_back, so it names the element added next.
    trackIndex_[track] = int(tracks_.size());
    tracks_.emplace_back();
    MapTrack& mapped = tracks_.back();
    mapped.track = track;
    mapped.cut = count > MaxMappedRecords;
    if (mapped.cut) count = MaxMappedRecords;
    mapped.addressed = shape.count();
    // New cells default to Missing until a record for their ID is found.
    mapped.cells.resize(size_t(mapped.addressed));
    for (int i = 0; i < mapped.addressed; i++) {
        mapped.cells[size_t(i)].r = shape.first + i;
        // A missing cell of an any-size shape shows size code 0.
        mapped.cells[size_t(i)].n = shape.n < 0 ? 0 : shape.n;
    }

    for (int i = 0; i < count; i++) {
        const SectorRecord& record = records[size_t(i)];
        MapCell cell;
        cell.r = record.id.r;
        cell.n = record.id.n;
        cell.record = record;
        cell.health = recordFaults(record);
        if (isAddressedRecord(record, shape)) {
            // isAddressedRecord keeps R within first to last, so this index is inside the shape's
            // cells.
            MapCell& slot = mapped.cells[size_t(record.id.r - shape.first)];
            if (slot.role == SectorRole::Missing) {
                // The first record of an ID takes its slot as free; claims made later decide its
                // role.
                cell.role = SectorRole::Free;
                slot = cell;
                continue;
            }
            // A later copy of an ID: the reader takes the first.
            slot.health |= FaultRepeatedId;
            cell.health |= FaultRepeatedId;
            // Each later copy raises the slot's count. For a third copy of R 5, slot.copies is 3
            // and this cell gets 3, but the second copy still says 2 until the loop below.
            cell.copies = ++slot.copies;
        }
        // Records outside the shape and later copies alike go after the addressed cells, in stored
        // order.
        cell.role = SectorRole::Foreign;
        mapped.cells.push_back(cell);
    }

    // Every copy of a repeated ID tells how many there are.
    for (size_t i = size_t(mapped.addressed); i < mapped.cells.size(); i++) {
        MapCell& copy = mapped.cells[i];
        if (!(copy.health & FaultRepeatedId) || !isAddressedRecord(copy.record, shape)) continue;
        // Once every record is seen, the slot holds the final total, which each copy takes.
        copy.copies = mapped.cells[size_t(copy.r - shape.first)].copies;
    }

    int64_t fileSize = disk.fileSize();
    for (int i = 0; i < mapped.addressed; i++) {
        MapCell& cell = mapped.cells[size_t(i)];
        // Only present addressed cells get a state; foreign and missing cells stay Absent, since
        // no SectorRef reaches them.
        if (cell.role != SectorRole::Missing) cell.state = stateOf(cell, fileSize);
    }
}

MapCell* SectorMap::cellAt(SectorRef at) {
    // Null for a track out of range or absent, a track whose shape addresses nothing, or R outside
    // the shape; foreign cells are never returned.
    if (at.track < 0 || at.track >= TrackCount || trackIndex_[at.track] < 0) return nullptr;
    MapTrack& track = tracks_[size_t(trackIndex_[at.track])];
    if (track.addressed == 0) return nullptr;
    // cells[0].r is the shape's first R, set in mapTrack.
    int first = track.cells[0].r;
    if (at.sector < first || at.sector >= first + track.addressed) return nullptr;
    return &track.cells[size_t(at.sector - first)];
}

const MapCell* SectorMap::cell(SectorRef at) const {
    // cellAt changes nothing, so the const view can share it.
    return const_cast<SectorMap*>(this)->cellAt(at);
}

void SectorMap::claimArea(SectorRef at, SectorRole role) {
    MapCell* cell = cellAt(at);
    // Any present role is replaced, a file's included; owners and file are left as they were.
    if (cell == nullptr || cell->role == SectorRole::Missing) return;
    cell->role = role;
}

void SectorMap::claimFile(SectorRef at, int file, int fileSector) {
    MapCell* cell = cellAt(at);
    if (cell == nullptr || cell->role == SectorRole::Missing) return;
    // A file takes a reserved sector, never another system area.
    SectorRole role = cell->role;
    // Directory and the other system areas refuse a file; only Free, Reserved or a sector already
    // claimed by a file is taken.
    if (role != SectorRole::Free && role != SectorRole::Reserved && role != SectorRole::File &&
        role != SectorRole::Crosslinked)
        return;
    // A second claimant makes the sector crosslinked, and file and fileSector keep the first
    // claimant's values.
    if (++cell->owners > 1) {
        cell->role = SectorRole::Crosslinked;
        return;
    }
    cell->role = SectorRole::File;
    cell->file = file;
    cell->fileSector = fileSector;
}

// Every free addressed cell becomes unreached first, and only those `free` lists come back. finish
// reads only free cells, so this must come before finish for them to be told apart.
void SectorMap::keepFree(const std::vector<SectorRef>& free) {
    for (MapTrack& track : tracks_)
        for (int i = 0; i < track.addressed; i++)
            if (track.cells[size_t(i)].role == SectorRole::Free)
                track.cells[size_t(i)].role = SectorRole::Unreached;
    for (SectorRef at : free) {
        MapCell* cell = cellAt(at);
        // A listed sector that a file or area already claimed keeps its role.
        if (cell != nullptr && cell->role == SectorRole::Unreached) cell->role = SectorRole::Free;
    }
}

void SectorMap::leaveUnknown() {
    for (MapTrack& track : tracks_)
        for (int i = 0; i < track.addressed; i++) {
            MapCell& cell = track.cells[size_t(i)];
            // FreeData is included, so this works before or after finish.
            if (cell.role == SectorRole::Free || cell.role == SectorRole::FreeData)
                cell.role = SectorRole::Unknown;
        }
}

// What nothing claims is free: blank, or holding data a directory does not
// account for.
void SectorMap::finish(const Disk& disk) {
    std::vector<unsigned char> data(65536);
    for (MapTrack& track : tracks_)
        for (int i = 0; i < track.addressed; i++) {
            MapCell& cell = track.cells[size_t(i)];
            // Only unclaimed cells are read; a blank one stays free.
            if (cell.role != SectorRole::Free) continue;
            int got = disk.readData(cell.record, data.data(), int(data.size()));
            if (!isBlankData(data.data(), got)) cell.role = SectorRole::FreeData;
        }
    countUnhealthy();
}

void SectorMap::countUnhealthy() {
    // Foreign cells are counted too, and fall under elsewhere.
    for (const MapTrack& track : tracks_)
        for (const MapCell& cell : track.cells) {
            if (cell.role == SectorRole::Missing || cell.health == 0) continue;
            if (cell.role == SectorRole::File || cell.role == SectorRole::Crosslinked)
                free_.unhealthyInFiles++;
            else if (cell.role == SectorRole::Directory || cell.role == SectorRole::Table)
                free_.unhealthyInDirectory++;
            else
                free_.unhealthyElsewhere++;
        }
}

void SectorMap::setFreeSpace(const FreeSpace& free) {
    // The unhealthy counts are the map's own, found in finish; the rest come from the caller's
    // file system.
    FreeSpace kept = free_;
    free_ = free;
    free_.unhealthyInFiles = kept.unhealthyInFiles;
    free_.unhealthyInDirectory = kept.unhealthyInDirectory;
    free_.unhealthyElsewhere = kept.unhealthyElsewhere;
}

SectorState SectorMap::state(SectorRef at) const {
    const MapCell* found = cell(at);
    // A null cell, as for a track or R the map lacks, reads as absent.
    return found != nullptr ? found->state : SectorState::Absent;
}

int64_t SectorMap::dataOffset(SectorRef at) const {
    const MapCell* found = cell(at);
    // A missing cell has no stored record, hence -1.
    return found != nullptr && found->role != SectorRole::Missing ? found->record.dataOffset : -1;
}

// No null check: `at` must name a cell, or this dereferences null. A missing cell gives its empty
// default record.
const SectorRecord& SectorMap::record(SectorRef at) const { return cell(at)->record; }

// Missing leaves the switch, so it and any value outside the enum give "missing".
const char* sectorRoleKey(SectorRole role) {
    switch (role) {
        case SectorRole::Reserved: return "reserved";
        case SectorRole::Directory: return "directory";
        case SectorRole::File: return "file";
        case SectorRole::Crosslinked: return "crosslinked";
        case SectorRole::Free: return "free";
        case SectorRole::FreeData: return "free_data";
        case SectorRole::Foreign: return "foreign";
        case SectorRole::Boot: return "boot";
        case SectorRole::Table: return "table";
        case SectorRole::IdSector: return "id";
        case SectorRole::SystemArea: return "system";
        case SectorRole::Unreached: return "unreached";
        case SectorRole::Unknown: return "unknown";
        case SectorRole::Missing: break;
    }
    return "missing";
}

// The same roles as sectorRoleKey, in words for a reader; Missing and unknown values again give
// "missing".
const char* sectorRoleWords(SectorRole role) {
    switch (role) {
        case SectorRole::Reserved: return "reserved";
        case SectorRole::Directory: return "directory";
        case SectorRole::File: return "file";
        case SectorRole::Crosslinked: return "crosslinked";
        case SectorRole::Free: return "free";
        case SectorRole::FreeData: return "free, holding data";
        case SectorRole::Foreign: return "foreign";
        case SectorRole::Boot: return "boot";
        case SectorRole::Table: return "allocation table";
        case SectorRole::IdSector: return "ID sector";
        case SectorRole::SystemArea: return "system";
        case SectorRole::Unreached: return "used, but no file takes it";
        case SectorRole::Unknown: return "unknown";
        case SectorRole::Missing: break;
    }
    return "missing";
}

}  // namespace d88
