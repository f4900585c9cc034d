// SPDX-License-Identifier: MIT
// page_sectors.cpp - a sector's or a track's stored bytes for the page.

#include "web/page_sectors.h"

#include <string>
#include <vector>

#include "fs/sector_map.h"
#include "fs/volume.h"

namespace d88 {

namespace {

// Adds a comma unless the object was just opened, so `out` must already hold at least "{" before
// the first call.
void appendMember(std::string& out, const char* key, long long value) {
    if (out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += "\":" + std::to_string(value);
}

void appendFlag(std::string& out, const char* key, bool value) {
    if (out.back() != '{') out += ',';
    out += '"';
    out += key;
    out += value ? "\":true" : "\":false";
}

// Finds the row by its track number, not by its position in tracks(); null when the map has no row
// for that track.
const MapTrack* mappedTrack(const SectorMap& map, int track) {
    for (const MapTrack& each : map.tracks())
        if (each.track == track) return &each;
    return nullptr;
}

void appendRecord(std::string& out, const SectorRecord& record) {
    appendMember(out, "c", record.id.c);
    appendMember(out, "h", record.id.h);
    appendMember(out, "r", record.id.r);
    appendMember(out, "n", record.id.n);
    appendMember(out, "sector_count", record.sectorCount);
    appendMember(out, "density", record.density);
    appendMember(out, "deleted", record.deletedMark);
    appendMember(out, "status", record.status);
    appendMember(out, "length", record.dataLength);
    appendMember(out, "offset", record.dataOffset);
}

// The data stored after `record`, as much of it as the image holds.
void appendData(const Disk& disk, const SectorRecord& record, std::vector<unsigned char>* bytes) {
    if (record.dataLength <= 0) return;
    // Appends after what `bytes` already holds, so trackBytes can chain records. It grows by the
    // stated length, reads, then shrinks to what readData delivered, with a negative result
    // counted as 0. A 256-byte record with 100 bytes left in the image adds 100.
    size_t at = bytes->size();
    bytes->resize(at + size_t(record.dataLength));
    int got = disk.readData(record, bytes->data() + at, record.dataLength);
    bytes->resize(at + size_t(got > 0 ? got : 0));
}

}  // namespace

bool mapSectorBytes(D88Image& image, int disk, int track, int column, std::string* facts,
                    std::vector<unsigned char>* bytes) {
    facts->clear();
    bytes->clear();
    Volume volume;
    if (disk < 0 || disk >= image.diskCount() || !volume.open(image, disk)) return false;
    const MapTrack* mapped = mappedTrack(volume.map(), track);
    // The column must index one of the row's cells; a negative or too-large column is refused like
    // a missing track.
    if (mapped == nullptr || column < 0 || column >= int(mapped->cells.size())) return false;
    const MapCell& cell = mapped->cells[size_t(column)];
    *facts = "{";
    appendMember(*facts, "track", track);
    appendMember(*facts, "column", column);
    // A missing ID has no record, only the sector number the map expected there, and no bytes.
    bool missing = cell.role == SectorRole::Missing;
    appendFlag(*facts, "missing", missing);
    if (missing) {
        appendMember(*facts, "r", cell.r);
    } else {
        appendRecord(*facts, cell.record);
        appendData(volume.disk(), cell.record, bytes);
    }
    *facts += ",\"role\":\"" + std::string(sectorRoleKey(cell.role)) + "\"";
    // A negative file means no file claims the cell, and both file keys are left out.
    if (cell.file >= 0) {
        appendMember(*facts, "file", cell.file);
        appendMember(*facts, "file_sector", cell.fileSector);
    }
    *facts += '}';
    return true;
}

bool trackBytes(D88Image& image, int disk, int track, std::string* facts,
                std::vector<unsigned char>* bytes) {
    facts->clear();
    bytes->clear();
    if (disk < 0 || disk >= image.diskCount()) return false;
    Disk found = image.disk(disk);
    // Refusing an empty track guarantees the walk below visits a record, so `first` is always set
    // from a real record.
    if (found.recordCount(track) <= 0) return false;
    int records = 0;
    SectorRecord first{};
    // Returning true keeps the walk going, so every record is counted and its data appended in
    // stored order.
    found.visitRecords(track, [&](const SectorRecord& record) {
        if (records++ == 0) first = record;
        appendData(found, record, bytes);
        return true;
    });
    *facts = "{";
    appendMember(*facts, "track", track);
    appendMember(*facts, "records", records);
    appendMember(*facts, "c", first.id.c);
    appendMember(*facts, "h", first.id.h);
    *facts += '}';
    return true;
}

}  // namespace d88
