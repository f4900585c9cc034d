// SPDX-License-Identifier: MIT
// disk_rewrite.cpp - a disk written again with its tracks in order and its
// size field right.

#include "image/disk_rewrite.h"

#include <cstring>
#include <map>

namespace d88 {

namespace {

// Copies `length` raw bytes of the image from `offset` on, through the
// disk's reads; false where the image ends first.
bool readRaw(const Disk& disk, int64_t offset, int length, unsigned char* dest) {
    SectorRecord span{};
    span.dataOffset = offset;
    span.dataLength = length;
    return disk.readData(span, dest, length) == length;
}

// Appends the records of `track`, each its 16 bytes and its data; false
// where the image ends inside one. A walk that the end of the image cut
// short would, copied, run on into the next track copied after it.
bool appendTrack(const Disk& disk, int track, std::vector<unsigned char>* out) {
    bool whole = true;
    int64_t count = 0;
    int lastStated = 0;
    disk.visitRecords(track, [&](const SectorRecord& record) {
        size_t at = out->size();
        out->resize(at + RecordSize + size_t(record.dataLength));
        whole = readRaw(disk, record.dataOffset - RecordSize, RecordSize + record.dataLength,
                        out->data() + at);
        count++;
        lastStated = record.sectorCount;
        return whole;
    });
    bool ended = lastStated == 0 || lastStated == count || count >= MaxTrackRecords;
    return whole && ended;
}

}  // namespace

bool appendRewrittenDisk(const Disk& disk, std::vector<unsigned char>* out) {
    size_t start = out->size();
    const DiskHeader& header = disk.header();
    out->resize(start + HeaderSize, 0);
    bool whole = readRaw(disk, header.offset, HeaderTrackTable, out->data() + start);
    // Where each track the table points at went, by its old offset.
    std::map<uint32_t, uint32_t> moved;
    for (int t = 0; whole && t < TrackCount; t++) {
        if (disk.recordCount(t) == 0) continue;
        uint32_t old = disk.trackOffset(t);
        auto done = moved.find(old);
        uint32_t now = done != moved.end() ? done->second : uint32_t(out->size() - start);
        if (done == moved.end()) {
            moved[old] = now;
            whole = appendTrack(disk, t, out) && out->size() - start < size_t(MaxImageOffset);
        }
        putLe32(out->data() + start + HeaderTrackTable + 4 * t, now);
    }
    if (!whole) {
        out->resize(start);
        return false;
    }
    putLe32(out->data() + start + HeaderDiskSize, uint32_t(out->size() - start));
    return true;
}

}  // namespace d88
