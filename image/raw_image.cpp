// SPDX-License-Identifier: MIT
// raw_image.cpp - a disk as a plain sector image, and a plain sector image
// as a D88 disk.

#include "image/raw_image.h"

#include <cstring>

namespace d88 {

namespace {

// Sector numbers are a byte.
constexpr int SectorNumbers = 256;
// The largest size code a sector of a raw image has: 16 KiB.
constexpr int MaxRawSizeCode = 7;

// Bytes of a sector of size code n: code 1 gives 256, code 3 gives 1024, code 7 gives 16384.
// Callers keep n within 0..MaxRawSizeCode.
int sizeOfCode(int n) { return 128 << n; }

// The track-table entry of a cylinder and head.
int trackOf(const RawPlan& plan, int cylinder, int head) {
    // With step 2, cylinder 5 head 1 is entry 11. With step 1 the head is ignored: that layout
    // only ever has one head, so cylinder 5 is entry 5.
    return plan.trackStep == 2 ? cylinder * 2 + head : cylinder;
}

bool trackPresent(const Disk& disk, int track) { return disk.recordCount(track) > 0; }

// Every record of every stored track has C equal to its entry and head 0: a
// one-sided disk stored without gaps.
bool idsSayOneSideWithoutGaps(const Disk& disk) {
    // A track without records leaves fits true. Returning false from the visitor ends that track's
    // walk at the first record that breaks the pattern.
    for (int t = 0; t < TrackCount; t++) {
        bool fits = true;
        disk.visitRecords(t, [&](const SectorRecord& record) {
            fits = record.id.c == t && record.id.h == 0;
            return fits;
        });
        if (!fits) return false;
    }
    return true;
}

// The cylinders, heads and track step from where the tracks are stored.
// False when no track holds a sector.
bool findShape(const Disk& disk, RawPlan* plan) {
    // Finds the last stored entry and whether any odd entry holds sectors. Entries 0, 2 … 78 give
    // one head, step 2, 78/2+1 = 40 cylinders. Entries 0 … 39 whose IDs say C = entry and H = 0
    // give one head, step 1, 40 cylinders. Any other use of odd entries means two heads.
    int last = -1;
    bool oddUsed = false;
    for (int t = 0; t < TrackCount; t++) {
        if (!trackPresent(disk, t)) continue;
        last = t;
        oddUsed = oddUsed || t % 2 == 1;
    }
    if (last < 0) return false;
    RawGeometry& g = plan->geometry;
    if (!oddUsed) {
        g.heads = 1;
        plan->trackStep = 2;
        g.cylinders = last / 2 + 1;
    } else if (idsSayOneSideWithoutGaps(disk)) {
        g.heads = 1;
        plan->trackStep = 1;
        g.cylinders = last + 1;
    } else {
        g.heads = 2;
        plan->trackStep = 2;
        g.cylinders = last / 2 + 1;
    }
    return true;
}

// The size code most sectors have (of two as common, the one met first), the
// lowest sector number, and the sectors per track that most tracks span (the
// more of two as many), from the first sector number to their last: so that
// the sectors that differ are the ones named.
void findSectors(const Disk& disk, RawPlan* plan) {
    RawGeometry& g = plan->geometry;
    // Indexed by the N byte itself, so any value 0..255 has a slot. The code only changes on a
    // strictly higher count, so a tie keeps the code that reached that count first.
    int64_t sizeCodes[SectorNumbers] = {};
    int sizeCode = -1;
    int lowest = SectorNumbers;
    int spans[SectorNumbers + 1] = {};
    // Only entries of the layout get a value; the second loop reads exactly those same entries. -1
    // marks a track with no records.
    int highest[TrackCount];
    for (int c = 0; c < g.cylinders; c++)
        for (int h = 0; h < g.heads; h++) {
            int t = trackOf(*plan, c, h);
            highest[t] = -1;
            disk.visitRecords(t, [&](const SectorRecord& record) {
                sizeCodes[record.id.n]++;
                if (sizeCode < 0 || sizeCodes[record.id.n] > sizeCodes[sizeCode])
                    sizeCode = record.id.n;
                if (record.id.r < lowest) lowest = record.id.r;
                if (record.id.r > highest[t]) highest[t] = record.id.r;
                return true;
            });
        }
    g.firstSector = lowest;
    plan->sizeCode = sizeCode;
    for (int c = 0; c < g.cylinders; c++)
        for (int h = 0; h < g.heads; h++) {
            int t = trackOf(*plan, c, h);
            // spans[k] counts tracks whose numbers run over k sectors from the lowest. With lowest
            // 1 and a track's highest 16, spans[16] grows.
            if (highest[t] >= lowest) spans[highest[t] - lowest + 1]++;
        }
    // Uses >= so a tie goes to the larger span. If 40 tracks span 16 and 40 span 17, the result is
    // 17.
    int best = 1;
    for (int s = 1; s <= SectorNumbers; s++)
        if (spans[s] >= spans[best]) best = s;
    g.sectors = best;
    // 0 marks a size code past MaxRawSizeCode; planRawImage reports that as OddSizeCode and stops
    // there.
    g.sectorSize = sizeCode >= 0 && sizeCode <= MaxRawSizeCode ? sizeOfCode(sizeCode) : 0;
}

// What a walk of the layout meets, in the raw image's order.
class LayoutVisitor {
public:
    virtual ~LayoutVisitor() = default;
    // Faults and notes are reported as the walk meets them. Only sectors that pass the checks
    // reach sector(), and every number of the range not seen on the track reaches missing().
    virtual void fault(RawFault fault, const RawPlace& place) = 0;
    virtual void note(RawNoteKind kind, const RawPlace& place) = 0;
    // A sector that goes to the raw image, and the missing ones.
    virtual void sector(const RawPlace& place, const SectorRecord& record) = 0;
    virtual void missing(const RawPlace& place) = 0;
};

RawPlace placeOf(int cylinder, int head, int track, const SectorRecord& record) {
    RawPlace place;
    place.cylinder = cylinder;
    place.head = head;
    place.track = track;
    place.id = record.id;
    place.dataLength = record.dataLength;
    place.status = record.status;
    return place;
}

// Checks one sector that is there; true when it goes to the raw image.
bool checkSector(const Disk& disk, const RawPlan& plan, const RawPlace& place,
                 const SectorRecord& record, bool seen[SectorNumbers], LayoutVisitor& visitor) {
    // The checks run in order: range, duplicate, size code. The first to fail drops the record.
    // seen[r] is set before the size check, so a sector of the wrong size is reported once, as
    // SizeDiffers, and not also as missing. A later copy of the same number is the duplicate, so
    // only the first copy goes to the image.
    const RawGeometry& g = plan.geometry;
    int r = record.id.r;
    bool inRange = r >= g.firstSector && r < g.firstSector + g.sectors;
    if (!inRange) {
        visitor.fault(RawFault::ExtraSector, place);
        return false;
    }
    if (seen[r]) {
        visitor.fault(RawFault::DuplicateSector, place);
        return false;
    }
    seen[r] = true;
    if (record.id.n != plan.sizeCode) {
        visitor.fault(RawFault::SizeDiffers, place);
        return false;
    }
    // A misplaced ID, short data or long data is reported as a fault, but the sector still goes to
    // the raw image.
    if (record.id.c != place.cylinder || record.id.h != place.head)
        visitor.fault(RawFault::MisplacedId, place);
    int64_t size = g.sectorSize;
    int64_t fileSize = disk.fileSize();
    // A size of -1 (unknown) skips this check. Otherwise data that would run past the end of the
    // file counts as short.
    bool cut = fileSize >= 0 && record.dataOffset + size > fileSize;
    if (record.dataLength < size || cut)
        visitor.fault(RawFault::ShortData, place);
    else if (record.dataLength > size)
        visitor.fault(RawFault::LongData, place);
    // Notes never change whether the sector is taken.
    if (record.deletedMark == DeletedDataMark || record.status == StatusDeletedData)
        visitor.note(RawNoteKind::DeletedData, place);
    else if (record.status != StatusNormal)
        visitor.note(RawNoteKind::ErrorStatus, place);
    if (record.density == SingleDensity) visitor.note(RawNoteKind::SingleDensityData, place);
    return true;
}

void walkTrack(const Disk& disk, const RawPlan& plan, int cylinder, int head,
               LayoutVisitor& visitor) {
    const RawGeometry& g = plan.geometry;
    int track = trackOf(plan, cylinder, head);
    // Kept per track, so the same number on another track is not a duplicate.
    bool seen[SectorNumbers] = {};
    disk.visitRecords(track, [&](const SectorRecord& record) {
        RawPlace place = placeOf(cylinder, head, track, record);
        if (checkSector(disk, plan, place, record, seen, visitor)) visitor.sector(place, record);
        return true;
    });
    for (int r = g.firstSector; r < g.firstSector + g.sectors; r++) {
        if (seen[r]) continue;
        RawPlace place;
        place.cylinder = cylinder;
        place.head = head;
        // -1 says the track table holds no records at this entry at all, as opposed to one sector
        // absent from a stored track.
        place.track = trackPresent(disk, track) ? track : -1;
        place.id = SectorId{cylinder, head, r, plan.sizeCode};
        visitor.missing(place);
    }
}

// Cylinder first, then head: the same order RawWriter::at and d88OfRawImage lay the bytes out in.
void walkLayout(const Disk& disk, const RawPlan& plan, LayoutVisitor& visitor) {
    for (int c = 0; c < plan.geometry.cylinders; c++)
        for (int h = 0; h < plan.geometry.heads; h++) walkTrack(disk, plan, c, h, visitor);
}

// Notes what a walk meets in the plan.
class PlanRecorder : public LayoutVisitor {
public:
    explicit PlanRecorder(RawPlan* plan) : plan_(plan) {}

    void fault(RawFault fault, const RawPlace& place) override {
        // The lists are capped at MaxKept but the counts keep the total, so a caller can tell how
        // many went unlisted.
        if (plan_->faults.size() < RawPlan::MaxKept) plan_->faults.push_back({fault, place});
        plan_->faultCount++;
        if (fault == RawFault::MissingSector) plan_->missingCount++;
    }
    void note(RawNoteKind kind, const RawPlace& place) override {
        if (plan_->notes.size() < RawPlan::MaxKept) plan_->notes.push_back({kind, place});
        plan_->noteCount++;
    }
    void sector(const RawPlace&, const SectorRecord&) override {}
    // A missing sector is a fault like any other, and it is also counted in missingCount.
    void missing(const RawPlace& place) override { fault(RawFault::MissingSector, place); }

private:
    RawPlan* plan_;
};

// Copies each sector to its place in the raw image, the fill byte to a
// missing one's.
class RawWriter : public LayoutVisitor {
public:
    RawWriter(const Disk& disk, RawPlan* plan, int fill, unsigned char* out)
        : disk_(disk), plan_(plan), fill_(fill), out_(out) {}

    bool complete() const { return complete_; }

    // Checks were already reported while planning; writing only acts on sector and missing.
    void fault(RawFault, const RawPlace&) override {}
    void note(RawNoteKind, const RawPlace&) override {}
    void sector(const RawPlace& place, const SectorRecord& record) override {
        int size = plan_->geometry.sectorSize;
        // A read shorter than a whole sector marks the output incomplete, and rawImageBytes then
        // throws the whole image away.
        if (disk_.readData(record, at(place), size) < size) complete_ = false;
    }
    void missing(const RawPlace& place) override {
        std::memset(at(place), fill_, size_t(plan_->geometry.sectorSize));
        // A temporary recorder adds the Filled note to the plan's notes and noteCount, under the
        // same MaxKept cap.
        PlanRecorder(plan_).note(RawNoteKind::Filled, place);
    }

private:
    unsigned char* at(const RawPlace& place) const {
        const RawGeometry& g = plan_->geometry;
        // Example with 2 heads, 16 sectors of 256 bytes and first sector 1: cylinder 3, head 1, R
        // 5 gives index (3·2+1)·16+4 = 116, at byte 29696.
        int64_t index = (int64_t(place.cylinder) * g.heads + place.head) * g.sectors +
                        (place.id.r - g.firstSector);
        return out_ + index * g.sectorSize;
    }

    const Disk& disk_;
    RawPlan* plan_;
    int fill_;
    unsigned char* out_;
    bool complete_ = true;
};

}  // namespace

bool planRawImage(const Disk& disk, RawPlan* plan) {
    *plan = RawPlan();
    if (!findShape(disk, plan)) {
        plan->faults.push_back({RawFault::NoSectors, RawPlace()});
        plan->faultCount = 1;
        return false;
    }
    findSectors(disk, plan);
    if (plan->geometry.sectorSize == 0) {
        RawPlace place;
        place.id.n = plan->sizeCode;
        plan->faults.push_back({RawFault::OddSizeCode, place});
        plan->faultCount = 1;
        return false;
    }
    PlanRecorder recorder(plan);
    walkLayout(disk, *plan, recorder);
    // Only faults decide the result; notes such as deleted data do not.
    return plan->faultCount == 0;
}

bool rawImageBytes(const Disk& disk, RawPlan* plan, int fill, std::vector<unsigned char>* out) {
    out->clear();
    // A plan with faults is written only when a fill byte is given and the plan says it can be
    // filled.
    if (plan->faultCount > 0 && (fill < 0 || !plan->fillable())) return false;
    // Zeroed first, so any byte no sector writes reads as 0.
    out->assign(size_t(plan->geometry.bytes()), 0);
    RawWriter writer(disk, plan, fill, out->data());
    walkLayout(disk, *plan, writer);
    if (writer.complete()) return true;
    out->clear();
    return false;
}

// ---- Raw image to D88 --------------------------------------------------------

namespace {

// Several entries share a name and media type, so one name can stand for more than one geometry.
const KnownGeometry KnownGeometries[] = {
    {"2D", {40, 2, 16, 256, 1}, MediaType2D},
    {"2DD", {80, 2, 16, 256, 1}, MediaType2DD},
    {"2DD", {80, 2, 9, 512, 1}, MediaType2DD},
    {"2DD", {80, 2, 8, 512, 1}, MediaType2DD},
    {"2HD", {77, 2, 8, 1024, 1}, MediaType2HD},
    {"2HD", {80, 2, 18, 512, 1}, MediaType2HD},
    {"2HD", {77, 2, 26, 256, 1}, MediaType2HD},
    {"1D", {40, 1, 16, 256, 1}, MediaType2D},
};

constexpr int KnownGeometryCount = int(sizeof KnownGeometries / sizeof KnownGeometries[0]);

// The sector size code of a size, -1 for none.
int sizeCodeOf(int size) {
    // 512 gives 2; a size that is not 128 shifted by 0..7 gives -1.
    for (int n = 0; n <= MaxRawSizeCode; n++)
        if (sizeOfCode(n) == size) return n;
    return -1;
}

}  // namespace

const KnownGeometry* knownGeometries(int* count) {
    *count = KnownGeometryCount;
    return KnownGeometries;
}

// Returns every match but stores at most max of them, so a return above max tells the caller that
// some were left out.
int geometriesOfSize(int64_t size, const KnownGeometry** found, int max) {
    int matches = 0;
    for (const KnownGeometry& known : KnownGeometries) {
        if (known.geometry.bytes() != size) continue;
        if (matches < max) found[matches] = &known;
        matches++;
    }
    return matches;
}

bool geometryFitsD88(const RawGeometry& g) {
    if (g.heads < 1 || g.heads > 2) return false;
    // Each cylinder takes two table entries (c·2+h), even on a one-sided disk, so at most half the
    // table is usable.
    if (g.cylinders < 1 || g.cylinders > TrackCount / 2) return false;
    // R is one byte, so the last sector number must stay within 255.
    if (g.sectors < 1 || g.firstSector < 0 || g.firstSector + g.sectors > SectorNumbers)
        return false;
    if (sizeCodeOf(g.sectorSize) < 0) return false;
    int64_t trackBytes = int64_t(g.sectors) * (RecordSize + g.sectorSize);
    // For example, 80·2·18·(16+512) = 1,520,640 bytes plus the header, far below the limit.
    return HeaderSize + trackBytes * g.cylinders * g.heads < MaxImageOffset;
}

int mediaTypeOf(const RawGeometry& g) {
    // More than 6 KiB per track means 2HD: 18×512 = 9216 qualifies, 9×512 = 4608 does not. Below
    // that, more than 42 cylinders means 2DD.
    if (int64_t(g.sectors) * g.sectorSize > 6 * 1024) return MediaType2HD;
    return g.cylinders > 42 ? MediaType2DD : MediaType2D;
}

bool d88OfRawImage(const unsigned char* raw, size_t size, const RawGeometry& g, const char* name,
                   size_t nameLength, int mediaType, std::vector<unsigned char>* out) {
    out->clear();
    // The raw size must match the geometry exactly; nothing is padded or cut.
    if (!geometryFitsD88(g) || int64_t(size) != g.bytes()) return false;
    int n = sizeCodeOf(g.sectorSize);
    size_t total = HeaderSize + size_t(g.cylinders) * g.heads * g.sectors * (RecordSize + g.sectorSize);
    out->assign(total, 0);
    unsigned char* header = out->data();
    // Names longer than the field are cut; the rest of the field stays zero from the assign.
    std::memcpy(header + HeaderName, name, nameLength < HeaderNameSize ? nameLength : HeaderNameSize);
    header[HeaderMediaType] = (unsigned char)mediaType;
    // Fits in 32 bits because geometryFitsD88 kept the total below MaxImageOffset.
    putLe32(header + HeaderDiskSize, uint32_t(total));
    size_t at = HeaderSize;
    const unsigned char* data = raw;
    for (int c = 0; c < g.cylinders; c++)
        for (int h = 0; h < g.heads; h++) {
            // One side at every other entry, as one-sided disks are dumped.
            int track = c * 2 + h;
            putLe32(header + HeaderTrackTable + 4 * track, uint32_t(at));
            for (int s = 0; s < g.sectors; s++) {
                unsigned char* record = out->data() + at;
                record[RecordC] = (unsigned char)c;
                record[RecordH] = (unsigned char)h;
                record[RecordR] = (unsigned char)(g.firstSector + s);
                record[RecordN] = (unsigned char)n;
                // Every record states the track's full sector count and the data length; its other
                // fields stay zero.
                putLe16(record + RecordSectorCount, uint32_t(g.sectors));
                putLe16(record + RecordDataLength, uint32_t(g.sectorSize));
                // Raw bytes are taken in cylinder, head, sector order, the same order in which
                // RawWriter places them.
                std::memcpy(record + RecordSize, data, size_t(g.sectorSize));
                data += g.sectorSize;
                at += RecordSize + size_t(g.sectorSize);
            }
        }
    return true;
}

}  // namespace d88
