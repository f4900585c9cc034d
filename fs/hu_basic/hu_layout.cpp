// SPDX-License-Identifier: MIT
// hu_layout.cpp - Hu-BASIC's sizes of disk, and its table's values.

#include "fs/hu_basic/hu_layout.h"

namespace d88 {

namespace {

// Track sides, both heads counted: 40 cylinders on 2D, 77 on 2HD.
constexpr int Tracks2D = 80, Tracks2HD = 154;

TrackShape shapeOf(int track, int tracks, int sectorsPerTrack) {
    TrackShape shape;
    shape.c = track / 2;
    shape.h = track % 2;
    shape.first = 1;
    shape.last = track < tracks ? sectorsPerTrack : 0;  // tracks past the disk's are no part of it
    shape.n = 1;
    return shape;
}

TrackShape shape2D(int track) { return shapeOf(track, Tracks2D, 16); }
TrackShape shape2HD(int track) { return shapeOf(track, Tracks2HD, 26); }

constexpr int LastLow = 0x80, LastHigh = 0x8F;

}  // namespace

const HuLayout Hu2D = {"2D", 16, Tracks2D, 80, 1, shape2D};
// 154 track sides of 26 sectors are 4004 logical sectors: 250 whole clusters of 16, with 4 sectors
// left past the last one.
const HuLayout Hu2HD = {"2HD", 26, Tracks2HD, 250, 2, shape2HD};

const HuLayout& huLayoutOf(const Disk& disk) {
    SectorRecord record;
    // A 2D track side stops at sector 16, so sectors 17 and 26 of size code 1 on track 0 mark 2HD.
    bool is2HD = disk.findSector(0, SectorId{0, 0, 17, 1}, &record) &&
                 disk.findSector(0, SectorId{0, 0, 26, 1}, &record);
    return is2HD ? Hu2HD : Hu2D;
}

HuLink huLink(int low, int high, int clusters) {
    if (low == 0 && high == 0) return {HuLinkKind::Free, -1, 0};
    // For example, 0x83 with high 0 gives Last with 4 sectors used.
    if (low >= LastLow && low <= LastHigh && high == 0)
        return {HuLinkKind::Last, -1, (low & 0x0F) + 1};
    if (low >= LastLow) return {HuLinkKind::Invalid, -1, 0};
    // For example, low 0x10 and high 1 name 144: Next on 2HD (250 clusters), Invalid on 2D (80).
    int next = low + 128 * high;
    return {next < clusters ? HuLinkKind::Next : HuLinkKind::Invalid, next, 0};
}

int huStartCluster(const HuLayout& layout, int low, int high) {
    int plain = low + 256 * high;
    if (layout.tableSectors < 2 || high == 0 || low >= LastLow) return plain;
    int counted = low + 128 * high;
    // For example, on 2HD low 0x10 and high 2 count to 272, which is not a cluster, so the plain
    // 528 is returned.
    return counted < layout.clusters ? counted : plain;
}

}  // namespace d88
