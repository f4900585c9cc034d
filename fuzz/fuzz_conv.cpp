// SPDX-License-Identifier: MIT
// fuzz_conv.cpp - libFuzzer target for d88conv's conversions: a disk to a
// raw image, and a raw image to a disk.
//
// Input: HeaderBytes bytes, then the data. Byte 0's low bit chooses the way:
// 0 reads the data as a D88 image and plans and writes every disk as a raw
// image (with the fill byte 1 when bit 1 is set); 1 reads it as a raw image
// under the geometry of bytes 2 to 5 (cylinders, heads, sectors, size code).
//
// What must hold: a disk planned without faults gives a raw image of its
// geometry's size whose every sector is the data the reader finds for it;
// faults and notes stay in the raw image's order and within the plan's
// counts; a fill byte mends only a plan whose faults are all missing
// sectors. And a raw image made into a D88 disk plans without faults to the
// same geometry and gives back the same bytes, whichever way it came in. A
// disk rewritten with its tracks in order reads as it did: the same records,
// with the same data, at every entry of the track table, and a size field
// that is its size.

#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/d88_image.h"
#include "image/disk_rewrite.h"
#include "image/raw_image.h"

using namespace d88;
using d88fuzz::check;

namespace {

constexpr size_t HeaderBytes = 6;

bool sameGeometry(const RawGeometry& a, const RawGeometry& b) {
    return a.cylinders == b.cylinders && a.heads == b.heads && a.sectors == b.sectors &&
           a.sectorSize == b.sectorSize && a.firstSector == b.firstSector;
}

// Goes back to a D88 disk and out again: the same geometry and bytes.
void checkRoundTrip(const RawGeometry& geometry, const std::vector<unsigned char>& raw) {
    std::vector<unsigned char> d88;
    bool made = d88OfRawImage(raw.data(), raw.size(), geometry, "FUZZ", 4, mediaTypeOf(geometry),
                              &d88);
    check(made == geometryFitsD88(geometry), "a raw image that fits is made a disk");
    if (!made) return;
    MemoryBytes memory{d88.data(), d88.size()};
    D88Image image;
    image.open(memorySource(&memory));
    check(image.diskCount() == 1, "a raw image makes one disk");
    Disk disk = image.disk(0);
    RawPlan plan;
    check(planRawImage(disk, &plan), "a disk made of a raw image plans without faults");
    check(plan.notes.empty(), "a disk made of a raw image has nothing to note");
    check(sameGeometry(plan.geometry, geometry), "a disk made of a raw image has its geometry");
    std::vector<unsigned char> back;
    check(rawImageBytes(disk, &plan, -1, &back), "a disk made of a raw image writes one");
    check(back == raw, "a raw image comes back the same");
}

void checkPlanOrder(const RawPlan& plan) {
    check(int64_t(plan.faults.size()) <= plan.faultCount, "faults within their count");
    check(int64_t(plan.notes.size()) <= plan.noteCount, "notes within their count");
    check(plan.missingCount <= plan.faultCount, "missing sectors among the faults");
    for (size_t i = 1; i < plan.faults.size(); i++) {
        const RawPlace& a = plan.faults[i - 1].place;
        const RawPlace& b = plan.faults[i].place;
        check(a.cylinder * 2 + a.head <= b.cylinder * 2 + b.head, "faults in the raw image's order");
    }
}

std::vector<SectorRecord> recordsOf(const Disk& disk, int track) {
    std::vector<SectorRecord> records;
    disk.visitRecords(track, [&](const SectorRecord& record) {
        records.push_back(record);
        return true;
    });
    return records;
}

bool sameData(const Disk& a, const SectorRecord& x, const Disk& b, const SectorRecord& y) {
    std::vector<unsigned char> one(size_t(x.dataLength)), other(size_t(y.dataLength));
    return x.dataLength == y.dataLength &&
           a.readData(x, one.data(), x.dataLength) == b.readData(y, other.data(), y.dataLength) &&
           one == other;
}

void checkRewrite(const Disk& disk) {
    std::vector<unsigned char> out;
    if (!appendRewrittenDisk(disk, &out)) return;
    MemoryBytes memory{out.data(), out.size()};
    D88Image image;
    image.open(memorySource(&memory));
    check(image.diskCount() >= 1, "a rewritten disk is a disk");
    Disk again = image.disk(0);
    check(again.header().size == out.size(), "a rewritten disk's size field is its size");
    for (int t = 0; t < TrackCount; t++) {
        std::vector<SectorRecord> before = recordsOf(disk, t), after = recordsOf(again, t);
        check(before.size() == after.size(), "a rewritten track has its records");
        for (size_t i = 0; i < before.size(); i++) {
            const SectorRecord& x = before[i];
            const SectorRecord& y = after[i];
            check(x.id.c == y.id.c && x.id.h == y.id.h && x.id.r == y.id.r && x.id.n == y.id.n &&
                      x.status == y.status && x.deletedMark == y.deletedMark &&
                      x.density == y.density && x.sectorCount == y.sectorCount,
                  "a rewritten record is the same");
            check(sameData(disk, x, again, y), "a rewritten record has the same data");
        }
    }
}

void diskToRaw(const unsigned char* data, size_t size, int fill) {
    MemoryBytes memory{data, size};
    D88Image image;
    image.open(memorySource(&memory));
    for (int j = 0; j < image.diskCount(); j++) {
        Disk disk = image.disk(j);
        checkRewrite(disk);
        RawPlan plan;
        bool whole = planRawImage(disk, &plan);
        checkPlanOrder(plan);
        check(whole == (plan.faultCount == 0), "a plan is whole when it has no fault");
        std::vector<unsigned char> raw;
        bool written = rawImageBytes(disk, &plan, fill, &raw);
        if (!whole && (fill < 0 || !plan.fillable())) {
            check(!written && raw.empty(), "a disk with faults writes nothing");
            continue;
        }
        if (!written) continue;  // the image ends inside a sector's data
        check(int64_t(raw.size()) == plan.geometry.bytes(), "a raw image of its geometry's size");
        if (whole) checkRoundTrip(plan.geometry, raw);
    }
}

void rawToDisk(const unsigned char* header, const unsigned char* data, size_t size) {
    RawGeometry geometry;
    geometry.cylinders = header[2];
    geometry.heads = header[3] % 4;
    geometry.sectors = header[4];
    geometry.sectorSize = 128 << (header[5] % 9);
    if (geometry.bytes() > int64_t(size) || geometry.bytes() == 0) return;
    std::vector<unsigned char> raw(data, data + geometry.bytes());
    checkRoundTrip(geometry, raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < HeaderBytes) return 0;
    const unsigned char* data = input + HeaderBytes;
    size_t length = size - HeaderBytes;
    if (input[0] & 1)
        rawToDisk(input, data, length);
    else
        diskToRaw(data, length, (input[0] & 2) != 0 ? input[1] : -1);
    return 0;
}
