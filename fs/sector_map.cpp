// SPDX-License-Identifier: MIT
// sector_map.cpp - mapping a disk record by record.

#include "fs/sector_map.h"

#include <algorithm>

#include "fs/dir_entry.h"
#include "fs/recognize.h"
#include "fs/sector_check.h"

namespace d88 {

namespace {

int slotIndex(SectorRef at) { return at.sector - FirstSectorNumber; }

bool isDirectorySector(int track, int r) {
    return track == DirectoryTrack && r >= FirstSectorNumber &&
           r < FirstSectorNumber + DirectorySectors;
}

// The sectors no file may take: all of track 0, and the one sector of
// track 1 after the directory.
bool isReservedSector(int track, int r) {
    return track < DirectoryTrack || (track == DirectoryTrack && r == LastSectorNumber);
}

// True when the reader's search for this file system's sector r of `track`
// can find `record`: its ID is that sector's, and its sector count is not 0
// (a record with a count of 0 ends every search before it is matched).
bool isFileSystemRecord(const SectorRecord& record, int track) {
    const SectorId& id = record.id;
    return id.c == cylinderOf(track) && id.h == headOf(track) && id.n == FileSizeCode &&
           id.r >= FirstSectorNumber && id.r <= LastSectorNumber && record.sectorCount != 0;
}

}  // namespace

void SectorMap::build(D88Image& image, const unsigned char* directory, bool directoryRead) {
    tracks_.clear();
    std::fill(&trackIndex_[0], &trackIndex_[0] + D88Image::TrackCount, -1);
    for (auto& track : states_) std::fill(track, track + SectorsPerTrack, SectorState::Absent);
    fileSize_ = image.fileSize();
    free_ = FreeSpace();

    // One record more than is mapped, to tell a track of exactly that many
    // records from a longer one.
    std::vector<SectorRecord> records(MaxRecordsPerTrack + 1);
    std::vector<unsigned char> data(65536);
    for (int t = 0; t < D88Image::TrackCount; t++)
        if (image.trackOffset(t) != 0) mapTrack(image, t, records);
    if (directoryRead) coverRuns(directory);
    sortOutUncovered(image, data);
    sumUp(directory, directoryRead);
}

// Lays out one track's cells: IDs 1 to 16 first, missing until a record of
// theirs turns up, then every record the file system never addresses.
void SectorMap::mapTrack(D88Image& image, int track, std::vector<SectorRecord>& records) {
    int count = image.readSectorRecords(track, records.data(), int(records.size()));
    trackIndex_[track] = int(tracks_.size());
    tracks_.emplace_back();
    MapTrack& mapped = tracks_.back();
    mapped.track = track;
    mapped.cut = count > MaxRecordsPerTrack;
    if (mapped.cut) count = MaxRecordsPerTrack;
    mapped.cells.resize(SectorsPerTrack);
    for (int r = FirstSectorNumber; r <= LastSectorNumber; r++) mapped.cells[size_t(r - 1)].r = r;

    for (int i = 0; i < count; i++) {
        const SectorRecord& record = records[size_t(i)];
        MapCell cell;
        cell.r = record.id.r;
        cell.n = record.id.n;
        cell.record = record;
        cell.health = recordFaults(record);
        if (isFileSystemRecord(record, track)) {
            MapCell& slot = mapped.cells[size_t(record.id.r - FirstSectorNumber)];
            if (slot.role == SectorRole::Missing) {
                cell.role = isDirectorySector(track, cell.r)  ? SectorRole::Directory
                            : isReservedSector(track, cell.r) ? SectorRole::Reserved
                                                              : SectorRole::Free;
                slot = cell;
                continue;
            }
            // A later copy of an ID: the reader takes the first.
            slot.health |= FaultRepeatedId;
            cell.health |= FaultRepeatedId;
            cell.copies = ++slot.copies;
        }
        cell.role = SectorRole::Foreign;
        mapped.cells.push_back(cell);
    }

    // Every copy of a repeated ID tells how many there are.
    for (size_t i = SectorsPerTrack; i < mapped.cells.size(); i++) {
        MapCell& copy = mapped.cells[i];
        if (!(copy.health & FaultRepeatedId) || !isFileSystemRecord(copy.record, track)) continue;
        copy.copies = mapped.cells[size_t(copy.r - FirstSectorNumber)].copies;
    }

    for (int r = FirstSectorNumber; r <= LastSectorNumber; r++) {
        const MapCell& cell = mapped.cells[size_t(r - 1)];
        if (cell.role == SectorRole::Missing) continue;
        const SectorRecord& record = cell.record;
        // A sector whose data the file does not hold cannot be written.
        bool inFile = fileSize_ < 0 || record.dataOffset + record.dataLength <= fileSize_;
        states_[track][r - 1] = !inFile            ? SectorState::Absent
                                : cell.health == 0 ? SectorState::Usable
                                                   : SectorState::Faulty;
    }
}

// Gives every sector an entry's run covers to that entry: the file's own
// sector, or a crosslinked one when a second entry covers it too.
void SectorMap::coverRuns(const unsigned char* directory) {
    for (int k = 0; k < MaxDirEntries; k++) {
        DirEntry entry;
        if (!decodeDirEntry(directory, k, &entry)) break;
        SectorRef run[256];
        int count = std::min(runSectors(entry, run, 256), 256);
        for (int i = 0; i < count; i++) {
            if (!isAddressable(run[i]) || trackIndex_[run[i].track] < 0) continue;
            MapCell& cell = tracks_[size_t(trackIndex_[run[i].track])].cells[size_t(slotIndex(run[i]))];
            if (cell.role == SectorRole::Missing || cell.role == SectorRole::Directory) continue;
            if (++cell.owners > 1) {
                cell.role = SectorRole::Crosslinked;
                continue;
            }
            cell.role = SectorRole::File;
            cell.file = k;
            cell.fileSector = i;
        }
    }
}

// What no run covers is free: blank, or holding data a directory does not
// account for.
void SectorMap::sortOutUncovered(D88Image& image, std::vector<unsigned char>& data) {
    for (MapTrack& track : tracks_)
        for (int r = FirstSectorNumber; r <= LastSectorNumber; r++) {
            MapCell& cell = track.cells[size_t(r - 1)];
            if (cell.role != SectorRole::Free) continue;
            int got = image.readRecordData(cell.record, data.data(), int(data.size()));
            if (!isBlankData(data.data(), got)) cell.role = SectorRole::FreeData;
        }
}

void SectorMap::sumUp(const unsigned char* directory, bool directoryRead) {
    while (directoryRead && free_.slotsUsed < MaxDirEntries &&
           !isEndMarker(directory, free_.slotsUsed))
        free_.slotsUsed++;
    free_.slotsLeft = directoryRead ? MaxDirEntries - free_.slotsUsed : 0;

    for (const MapTrack& track : tracks_)
        for (const MapCell& cell : track.cells) {
            if (cell.role == SectorRole::Missing || cell.health == 0) continue;
            if (cell.role == SectorRole::File || cell.role == SectorRole::Crosslinked)
                free_.unhealthyInFiles++;
            else if (cell.role == SectorRole::Directory)
                free_.unhealthyInDirectory++;
            else
                free_.unhealthyElsewhere++;
        }

    // Free space as d88put finds it: sound sectors no run covers, taken in
    // the order runs go, from track 2 on. Without a directory nothing is
    // known to be free.
    if (!directoryRead) return;
    int run = 0;
    for (SectorRef at{FirstFileTrack, FirstSectorNumber}; at.track < D88Image::TrackCount;
         at = nextInRun(at)) {
        const MapCell* found = cell(at);
        bool free = found != nullptr && state(at) == SectorState::Usable &&
                    (found->role == SectorRole::Free || found->role == SectorRole::FreeData);
        if (!free) {
            run = 0;
            continue;
        }
        free_.sectors++;
        (found->role == SectorRole::Free ? free_.blank : free_.holdingData)++;
        free_.longestRun = std::max(free_.longestRun, ++run);
    }
}

const MapCell* SectorMap::cell(SectorRef at) const {
    if (!isAddressable(at) || trackIndex_[at.track] < 0) return nullptr;
    return &tracks_[size_t(trackIndex_[at.track])].cells[size_t(slotIndex(at))];
}

SectorState SectorMap::state(SectorRef at) const {
    if (!isAddressable(at)) return SectorState::Absent;
    return states_[at.track][slotIndex(at)];
}

int64_t SectorMap::dataOffset(SectorRef at) const {
    const MapCell* found = cell(at);
    return found != nullptr && found->role != SectorRole::Missing ? found->record.dataOffset : -1;
}

const SectorRecord& SectorMap::record(SectorRef at) const { return cell(at)->record; }

const char* sectorRoleKey(SectorRole role) {
    switch (role) {
        case SectorRole::Reserved: return "reserved";
        case SectorRole::Directory: return "directory";
        case SectorRole::File: return "file";
        case SectorRole::Crosslinked: return "crosslinked";
        case SectorRole::Free: return "free";
        case SectorRole::FreeData: return "free_data";
        case SectorRole::Foreign: return "foreign";
        case SectorRole::Missing: break;
    }
    return "missing";
}

const char* sectorRoleWords(SectorRole role) {
    switch (role) {
        case SectorRole::Reserved: return "reserved";
        case SectorRole::Directory: return "directory";
        case SectorRole::File: return "file";
        case SectorRole::Crosslinked: return "crosslinked";
        case SectorRole::Free: return "free";
        case SectorRole::FreeData: return "free, holding data";
        case SectorRole::Foreign: return "foreign";
        case SectorRole::Missing: break;
    }
    return "missing";
}

}  // namespace d88
