// SPDX-License-Identifier: MIT
// fuzz_mount.cpp - libFuzzer target for the file systems' readers.
//
// Input: an image, read from memory. Every disk of it is probed by every
// format of the table and mounted by every format that has a reader, whether
// its probe said yes or not: a reader must take any disk. For each mount:
//   - the files form a tree: a parent is an earlier file, and a folder;
//   - a file's claimed sectors are few (bounded by the disk's records and
//     the sectors a layout can address) and each gives no more bytes than its record can hold;
//   - a file's size is what its sectors can give unless the reader said the
//     size is past its chain, and never more than a floppy holds;
//   - reading each file gives exactly its size, delivered bytes at most that;
//   - the mount maps onto the disk's sector map;
//   - the page's sector view (web/page_sectors.h) finds the cells of the
//     map it is asked for, and no sector or track gives more bytes than the
//     input holds.
// The sanitizers catch any read outside the disk or the input.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fs/format.h"
#include "fs/mount.h"
#include "fs/sector_map.h"
#include "fs/volume.h"
#include "fuzz/fuzz_support.h"
#include "image/byte_source.h"
#include "image/d88_image.h"
#include "web/page_sectors.h"

using namespace d88;

using d88fuzz::check;

namespace {

// No floppy holds more; a size past this is a size field believed.
constexpr int64_t MaxFileSize = int64_t(32) << 20;
// A reader may take a sector for a few files at once (shared clusters), and
// claims the sectors its layout has where the disk lacks them (a finding),
// but not without bound: a few claims for each sector the disk has or any
// layout could address (164 tracks of 64 sectors is more than any has).
constexpr int64_t ClaimsPerSector = 16;
constexpr int64_t LayoutSectorsAtMost = 164 * 64;

int64_t recordsOf(const Disk& disk) {
    int64_t records = 0;
    for (int track = 0; track < D88Image::TrackCount; track++) records += disk.recordCount(track);
    return records;
}

void checkTree(const Mount& mount) {
    for (size_t i = 0; i < mount.files.size(); i++) {
        const MountedFile& file = mount.files[i];
        check(file.parent >= -1 && file.parent < int(i), "a parent is an earlier file");
        if (file.parent >= 0) check(mount.files[size_t(file.parent)].folder, "a parent is a folder");
    }
}

void checkFile(const Disk& disk, const MountedFile& file, int64_t* claims) {
    int64_t claimedBytes = 0;
    for (const ClaimedSector& sector : file.sectors) {
        check(sector.bytes >= 0 && sector.bytes <= (128 << (sector.id.n & 7)),
              "a claimed sector gives at most what its size code holds");
        claimedBytes += sector.bytes;
    }
    *claims += int64_t(file.sectors.size());
    check(file.size >= 0 && file.size <= MaxFileSize, "a file's size is a floppy's at most");
    if (file.folder) return;
    check(file.size <= claimedBytes || (file.faults & (FaultSizePastChain | FaultShorterThanSize)),
          "a size past the sectors' bytes is a finding");
    std::vector<unsigned char> bytes;
    FileRead read;
    readMountedFile(disk, file, &bytes, &read);
    check(int64_t(bytes.size()) == file.size, "a read file is its size");
    check(read.delivered >= 0 && read.delivered <= file.size, "delivered bytes within the size");
}

void mountAs(const Disk& disk, const FileSystemFormat& format, int64_t records) {
    char evidence[256] = {};
    format.probe(disk, evidence, sizeof evidence);
    check(std::memchr(evidence, '\0', sizeof evidence) != nullptr, "evidence ends");
    if (format.mount == nullptr) return;
    Mount mount;
    mount.format = &format;
    if (!format.mount(disk, &mount)) return;
    checkTree(mount);
    int64_t claims = 0;
    for (const MountedFile& file : mount.files) checkFile(disk, file, &claims);
    check(claims <= ClaimsPerSector * (records + LayoutSectorsAtMost), "claims bounded by the disk");
    SectorMap map;
    mapMount(disk, mount, &map);
}

// Each lookup maps the disk anew, as the page's does: the first cell of the
// map's first row and the last of its last keep a run fast.
void pageSectors(D88Image& image, int index, size_t size) {
    Volume volume;
    if (!volume.open(image, index)) return;
    std::string facts;
    std::vector<unsigned char> bytes;
    const std::vector<MapTrack>& tracks = volume.map().tracks();
    if (tracks.empty()) return;
    for (const MapTrack* track : {&tracks.front(), &tracks.back()}) {
        // A row may have no cell to click (no record, no ID of its shape).
        int column = track == &tracks.front() ? 0 : int(track->cells.size()) - 1;
        if (column >= 0 && column < int(track->cells.size())) {
            check(mapSectorBytes(image, index, track->track, column, &facts, &bytes),
                  "the page finds a cell of the map");
            check(bytes.size() <= size, "a sector gives no more than the input holds");
        }
        if (trackBytes(image, index, track->track, &facts, &bytes))
            check(bytes.size() <= size, "a track gives no more than the input holds");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryBytes memory{data, size};
    D88Image image;
    if (!image.open(memorySource(&memory))) return 0;
    for (int i = 0; i < image.diskCount(); i++) {
        Disk disk = image.disk(i);
        int64_t records = recordsOf(disk);
        for (const FileSystemFormat& format : FileSystemFormats) mountAs(disk, format, records);
        pageSectors(image, i, size);
    }
    return 0;
}
