// SPDX-License-Identifier: MIT
// fuzz_reader.cpp - libFuzzer target for the D88 reader.
//
// Input: ArgBytes bytes of call arguments, then the image itself. The image
// is read from memory (a byte source over the input), every disk is selected,
// the records of every track are listed, the directory run is read, and
// then a few calls are made with arguments taken from the input: tracks
// outside the table, negative and huge lengths and size codes, odd sector
// ranges. Every result must stay inside what was asked for.
//
// What the reader decodes is checked against the input's own bytes: the
// disk index, each header's fields, and every field of every sector record,
// found where the chain of records of its track puts it. A traced run must
// deliver what the untraced run delivers, and its trace must name, in order,
// the sectors the run steps through, each the first with its ID on its track.
//
// The reader answers from an index of the records it has read, built in the
// order it is asked. A second reader is asked in another order (disks and
// tracks from the last, each track searched before it is listed), and its
// record lists and searches are compared with walks of the input's bytes
// done here, from each track's start. A third takes every disk as a Disk at
// once and asks them track by track, across the disks: each Disk's records,
// searches by C, H, R and N and by C, H and R alone, and data must be the
// walks' too.
//
// Destinations end exactly at a page that may not be touched, so a call that
// writes one byte past the room it was given faults at once, whatever the
// room (up to 2 GiB: the area is reserved, not allocated).

#include <sys/mman.h>

#include <climits>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/d88_image.h"

using namespace d88;

using d88fuzz::check;

namespace {

constexpr int CallCount = 4;
constexpr size_t CallBytes = 17;
constexpr size_t ArgBytes = 4 + CallCount * CallBytes;

constexpr size_t AreaSize = size_t(1) << 31;  // more than any int length
constexpr size_t PageSize = 4096;
// Room for the longest list of records a track of an input can have: a
// chain of 16-byte records in an input of at most a few MiB.
constexpr int RecordRoom = 65536;
constexpr size_t IdBufferSize = 4 * RecordRoom;

// Bytes of a run kept to compare byte for byte; longer runs are compared
// by a hash.
constexpr size_t CopyLimit = size_t(16) << 20;

// The image as the input gives it.
struct Input {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};
Input input;

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// The end of a reserved area followed by a page that faults when touched.
unsigned char* guardedEnd() {
    static unsigned char* end = [] {
        void* p = mmap(nullptr, AreaSize + PageSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        check(p != MAP_FAILED, "cannot reserve the destination area");
        unsigned char* e = static_cast<unsigned char*>(p) + AreaSize;
        check(mprotect(e, PageSize, PROT_NONE) == 0, "cannot protect the guard page");
        return e;
    }();
    return end;
}

int upTo(int length) { return length > 0 ? length : 0; }

// A destination of exactly `bytes` bytes.
unsigned char* destinationFor(size_t bytes) { return guardedEnd() - bytes; }

// Room for exactly `max` records (none when negative); the area's end is
// page-aligned and a record's size a multiple of its alignment.
SectorRecord* recordsFor(int max) {
    return reinterpret_cast<SectorRecord*>(destinationFor(size_t(upTo(max)) * sizeof(SectorRecord)));
}

// Gives the pages behind a large destination back, so memory stays flat.
void releaseDestination(size_t bytes) {
    if (bytes <= (size_t(1) << 20)) return;
    uintptr_t start = uintptr_t(destinationFor(bytes)) & ~uintptr_t(PageSize - 1);
    madvise(reinterpret_cast<void*>(start), uintptr_t(guardedEnd()) - start, MADV_DONTNEED);
}

uint64_t hashBytes(const unsigned char* p, size_t size) {
    uint64_t h = 0xcbf29ce484222325u;
    for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001b3u;
    return h;
}

bool sameId(const SectorId& a, const SectorId& b) {
    return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n;
}

bool sameRecord(const SectorRecord& a, const SectorRecord& b) {
    return sameId(a.id, b.id) && a.sectorCount == b.sectorCount && a.density == b.density &&
           a.deletedMark == b.deletedMark && a.status == b.status &&
           a.dataLength == b.dataLength && a.dataOffset == b.dataOffset;
}

// Every field of `record` is what the input holds in the 16 bytes before
// the data it points at.
void checkRecordBytes(const SectorRecord& record) {
    int64_t at = record.dataOffset - D88Image::RecordSize;
    check(at >= 0 && uint64_t(record.dataOffset) <= input.size, "a record outside the image");
    const uint8_t* raw = input.bytes + at;
    check(record.id.c == raw[0] && record.id.h == raw[1] && record.id.r == raw[2] &&
              record.id.n == raw[3],
          "record ID");
    check(record.sectorCount == int(le16(raw + 4)), "record sector count");
    check(record.density == raw[6], "record density");
    check(record.deletedMark == raw[7], "record deleted mark");
    check(record.status == raw[8], "record status");
    check(record.dataLength == int(le16(raw + 14)), "record data length");
}

// `records` (`count` of them, with room for `room`) are the records of
// `track` of the selected disk: each where the one before it ends, the first
// where the track table points, and the list ending where the track's own
// counts or the image end it, or where the room ran out.
void checkTrackRecords(D88Image& image, int track, const SectorRecord* records, int count,
                       int room) {
    uint32_t entry = image.trackOffset(track);
    if (entry == 0 || entry > image.diskSize()) {
        check(count == 0, "records of a track that is not there");
        return;
    }
    int64_t at = int64_t(image.diskOffset()) + entry;
    for (int i = 0; i < count; i++) {
        const SectorRecord& record = records[i];
        check(record.dataOffset == at + D88Image::RecordSize, "a record out of its chain");
        checkRecordBytes(record);
        if (i < count - 1)
            check(record.sectorCount != 0 && i != record.sectorCount - 1,
                  "records listed past the end of their track");
        at = record.dataOffset + record.dataLength;
    }
    if (count >= room) return;
    bool trackEnds = count > 0 && (records[count - 1].sectorCount == 0 ||
                                   count == records[count - 1].sectorCount);
    check(trackEnds || at + D88Image::RecordSize > int64_t(input.size),
          "the record list ends early");
}

// True when the header at `offset` has a track table of 160 entries: the
// lowest of its first 160 entries is 0x2A0, where such a table ends.
bool hasShortTable(int64_t offset) {
    uint32_t lowest = 0;
    for (int t = 0; t < 160; t++) {
        uint32_t entry = le32(input.bytes + offset + d88::HeaderTrackTable + 4 * t);
        if (entry != 0 && (lowest == 0 || entry < lowest)) lowest = entry;
    }
    return lowest == 0x2A0;
}

// The disk header at `offset` in the input is what the selected disk shows.
void checkHeader(D88Image& image, int64_t offset) {
    check(image.diskOffset() == offset, "disk offset");
    check(offset + D88Image::HeaderSize <= int64_t(input.size), "a disk without a whole header");
    const uint8_t* header = input.bytes + offset;
    char name[D88Image::NameSize + 1] = {};
    for (int i = 0; i < D88Image::NameSize && header[i] != 0; i++) name[i] = char(header[i]);
    check(std::strcmp(image.diskName(), name) == 0, "disk name");
    check(image.mediaType() == header[d88::HeaderMediaType], "media type");
    check(image.writeProtect() == header[d88::HeaderWriteProtect], "write-protect byte");
    check(image.diskSize() == le32(header + d88::HeaderDiskSize), "disk size");
    bool shortTable = hasShortTable(offset);
    check(image.trackTableEntries() == (shortTable ? 160 : 164), "track table entries");
    for (int t = 0; t < D88Image::TrackCount; t++)
        check(image.trackOffset(t) ==
                  (shortTable && t >= 160 ? 0 : le32(header + d88::HeaderTrackTable + 4 * t)),
              "track table");
}

// What every disk gets, whatever the input's arguments.
void examineDisk(D88Image& image, int64_t offset) {
    checkHeader(image, offset);
    static unsigned char ids[IdBufferSize];
    static SectorRecord records[RecordRoom];
    for (int t = -1; t <= D88Image::TrackCount; t++) {
        int got = image.readSectorIds(t, ids, int(sizeof ids));
        check(got >= 0 && got <= int(sizeof ids) && got % 4 == 0, "sector ID list");
        if (t < 0 || t >= D88Image::TrackCount) check(image.trackOffset(t) == 0, "trackOffset");
        int count = image.readSectorRecords(t, records, RecordRoom);
        check(4 * count == got, "records and IDs differ in number");
        for (int i = 0; i < count; i++) {
            const unsigned char* id = ids + 4 * i;
            check(sameId(records[i].id, SectorId{id[0], id[1], id[2], id[3]}),
                  "records and IDs differ");
        }
        checkTrackRecords(image, t, records, count, RecordRoom);
    }
    image.setSectorRange(1, 16);
    unsigned char* directory = destinationFor(3840);
    int got = image.readSectors(1, 0, 1, 1, 1, directory, 3840);
    check(got >= 0 && got <= 3840 && got % 256 == 0, "directory run");
}

struct Call {
    int kind;
    int track, c, h, r, n, length;
};

Call decodeCall(d88fuzz::ArgReader& args) {
    Call call;
    call.kind = int(args.u8());
    call.track = args.s16();
    call.c = args.s16();
    call.h = args.s16();
    call.r = args.s16();
    call.n = args.s32();
    int32_t raw = args.s32();
    // Most lengths a caller uses are small; bit 2 lets the full range through.
    call.length = (call.kind & 4) != 0 ? raw : int(raw & 0xFFFF);
    if ((call.kind & 8) == 0 && call.n > 7) call.n &= 7;  // mostly plausible size codes
    return call;
}

// One sector alone and the same sector as a one-piece run must agree.
void compareSectorAndRun(D88Image& image, const Call& call) {
    if (call.n < 0 || call.n > 9 || call.length <= 0 || call.length > (128 << call.n)) return;
    std::vector<unsigned char> one(size_t(call.length)), run(size_t(call.length));
    int single = image.readSector(call.track, call.c, call.h, call.r, call.n, one.data(),
                                  call.length);
    int got = image.readSectors(call.track, call.c, call.h, call.r, call.n, run.data(),
                                call.length);
    check(got == (single == call.length ? call.length : 0), "run disagrees with its sector");
    check(std::memcmp(one.data(), run.data(), size_t(got)) == 0, "run bytes differ from sector");
}

// A list of records with room for `max` (taken from the call's length)
// holds the first records of the track's whole list, and nothing past its
// room.
void listRecords(D88Image& image, const Call& call) {
    constexpr int Limit = int(AreaSize / sizeof(SectorRecord));
    int max = call.length < Limit ? call.length : Limit;
    SectorRecord* dest = recordsFor(max);
    int got = image.readSectorRecords(call.track, dest, max);
    check(got >= 0 && got <= upTo(max), "readSectorRecords result");
    static SectorRecord all[RecordRoom];
    int whole = image.readSectorRecords(call.track, all, RecordRoom);
    if (whole < RecordRoom || max <= RecordRoom)
        check(got == (whole < upTo(max) ? whole : upTo(max)), "records cut short by their room");
    for (int i = 0; i < got && i < whole; i++)
        check(sameRecord(dest[i], all[i]), "a shorter list differs");
    releaseDestination(size_t(upTo(max)) * sizeof(SectorRecord));
}

// Where a run stands: the track and the ID it looks for next. This is the
// run rule written again on purpose, apart from the reader's stepRun: an
// oracle that shared the program's code would agree with its mistakes.
struct RunStep {
    int track, c, h, r;

    // The step after this one: the next sector number, or after the last
    // one the first of the next track, head 0 to head 1 and head 1 to head 0
    // of the next cylinder.
    void advance(const SectorRange& range) {
        if (r != range.last) {
            r++;
            return;
        }
        track++;
        if (h == 0) {
            h = 1;
        } else {
            h = 0;
            c++;
        }
        r = range.first;
    }
};

// The records of one track at a time, as readSectorRecords lists them.
class TrackRecords {
public:
    void forget() { track_ = INT_MIN; }

    // The index of the sector a search for `id` on `track` finds: the first
    // record with that ID, unless a record with a count of 0 comes first.
    // -1 when none is found, -2 when the list was too long to tell.
    int find(D88Image& image, int track, const SectorId& id) {
        if (track != track_) {
            track_ = track;
            count_ = image.readSectorRecords(track, records_, RecordRoom);
        }
        for (int j = 0; j < count_; j++) {
            if (records_[j].sectorCount == 0) return -1;
            if (sameId(records_[j].id, id)) return j;
        }
        return count_ >= RecordRoom ? -2 : -1;
    }
    const SectorRecord& at(int j) const { return records_[j]; }

private:
    int track_ = INT_MIN;
    int count_ = 0;
    SectorRecord records_[RecordRoom];
};

// A traced run delivers the same bytes as the untraced one, and its trace
// names each sector the run took, in the order the run steps through them,
// each the one a search finds, its data the bytes delivered.
void compareTracedRun(D88Image& image, const Call& call, const SectorRange& range) {
    const int length = call.length;
    unsigned char* dest = destinationFor(size_t(upTo(length)));
    int got = image.readSectors(call.track, call.c, call.h, call.r, call.n, dest, length);
    check(got >= 0 && got <= upTo(length), "readSectors result");

    static std::vector<unsigned char> saved;
    bool copied = size_t(got) <= CopyLimit;
    uint64_t hash = 0;
    if (copied) {
        saved.assign(dest, dest + got);
        std::memset(dest, 0x5A, size_t(got));  // so the traced run must write them again
    } else {
        hash = hashBytes(dest, size_t(got));
    }

    static SectorTrace trace;
    trace.count = -12345;  // the run must empty it first
    int tracedGot = image.readSectors(call.track, call.c, call.h, call.r, call.n, dest, length,
                                      &trace);
    check(tracedGot == got, "a traced run delivers another length");
    check(got == 0 || (copied ? std::memcmp(dest, saved.data(), size_t(got)) == 0
                              : hashBytes(dest, size_t(got)) == hash),
          "a traced run delivers other bytes");

    check(trace.count >= 0, "trace count");
    check(trace.kept() == (trace.count < SectorTrace::Capacity ? trace.count
                                                               : SectorTrace::Capacity),
          "sectors kept in the trace");
    if (call.n < 0 || length <= 0) {
        check(got == 0 && trace.count == 0, "a run that cannot start took sectors");
        return;
    }

    // The run is cut in pieces of one sector, the last shortened by request.
    const int64_t sectorSize = call.n < 24 ? int64_t(128) << call.n : INT_MAX;
    const int64_t whole = got / sectorSize;  // sectors delivered in full
    auto pieceAt = [&](int64_t i) {
        int64_t left = length - i * sectorSize;
        return left < sectorSize ? left : sectorSize;
    };
    if (got == length) {
        check(trace.count == (length + sectorSize - 1) / sectorSize,
              "a whole run took another number of sectors");
    } else {
        check(got % sectorSize == 0, "a run that stops early delivers part of a sector");
        check(trace.count == whole || trace.count == whole + 1,
              "a run that stops early took another number of sectors");
    }

    static TrackRecords trackRecords;
    trackRecords.forget();
    RunStep step{call.track, call.c, call.h, call.r};
    for (int i = 0; i < trace.count; i++, step.advance(range)) {
        if (i >= trace.kept()) continue;
        const SectorRecord& record = trace.records[i];
        check(trace.tracks[i] == step.track, "a traced sector on another track");
        check(sameId(record.id, SectorId{step.c, step.h, step.r, call.n}),
              "a traced sector with another ID");
        int j = trackRecords.find(image, step.track, record.id);
        check(j == -2 || (j >= 0 && sameRecord(trackRecords.at(j), record)),
              "a traced sector is not the one a search finds");
        checkRecordBytes(record);

        int64_t piece = pieceAt(i);
        bool delivered = i < whole || (got == length && i < trace.count);
        if (delivered) {
            check(record.dataLength >= piece &&
                      record.dataOffset + piece <= int64_t(input.size),
                  "a sector delivered whole is short");
            if (copied)
                check(std::memcmp(dest + i * sectorSize, input.bytes + record.dataOffset,
                                  size_t(piece)) == 0,
                      "a sector's bytes differ from the image's");
        } else {
            check(record.dataLength < piece || record.dataOffset + piece > int64_t(input.size),
                  "the sector that ended a run was not short");
        }
    }
    // A run that stops without a short sector stops at a missing one.
    if (got < length && trace.count == whole) {
        int j = trackRecords.find(image, step.track, SectorId{step.c, step.h, step.r, call.n});
        check(j < 0, "a run stopped before a sector a search finds");
    }
    releaseDestination(size_t(upTo(length)));
}

void makeCall(D88Image& image, const Call& call, const SectorRange& range) {
    unsigned char* dest = destinationFor(size_t(upTo(call.length)));
    // Bit 4 selects the calls that list records or trace runs.
    if ((call.kind & 16) != 0) {
        if ((call.kind & 1) == 0)
            listRecords(image, call);
        else
            compareTracedRun(image, call, range);
        return;
    }
    switch (call.kind & 3) {
    case 0: {
        int got = image.readSector(call.track, call.c, call.h, call.r, call.n, dest, call.length);
        check(got >= 0 && got <= upTo(call.length) && got <= 0xFFFF, "readSector result");
        break;
    }
    case 1: {
        int got = image.readSectors(call.track, call.c, call.h, call.r, call.n, dest, call.length);
        check(got >= 0 && got <= upTo(call.length), "readSectors result");
        break;
    }
    case 2: {
        int got = image.readSectorIds(call.track, dest, call.length);
        check(got >= 0 && got <= upTo(call.length) && got % 4 == 0, "readSectorIds result");
        break;
    }
    default:
        compareSectorAndRun(image, call);
        break;
    }
    releaseDestination(size_t(upTo(call.length)));
}

// ---- Another reader, asked in another order ---------------------------------

// The walk of the track whose first record is at `start`, from the input's
// bytes: the offset of each record, until the record whose index reaches the
// count it states, a record stating 0, or a record the input cuts short.
std::vector<int64_t> walkInput(int64_t start) {
    std::vector<int64_t> walk;
    for (int64_t at = start, i = 0; at + 16 <= int64_t(input.size); i++) {
        walk.push_back(at);
        uint32_t count = le16(input.bytes + at + 4);
        if (count == 0 || i == int64_t(count) - 1) break;
        at += 16 + le16(input.bytes + at + 14);
    }
    return walk;
}

// The record a search for the ID at `id` finds in `walk`: the first with
// those 4 bytes, unless one stating a count of 0 comes first; -1 for none.
int64_t searchInput(const std::vector<int64_t>& walk, const uint8_t* id) {
    for (int64_t at : walk) {
        if (le16(input.bytes + at + 4) == 0) return -1;
        if (std::memcmp(input.bytes + at, id, 4) == 0) return at;
    }
    return -1;
}

// Searches `track` for the IDs of a few records of its walk, and for one
// that may be absent, and compares each answer with the bytes'.
void searchLikeTheBytes(D88Image& image, int track, const std::vector<int64_t>& walk) {
    static unsigned char data[65536];
    const uint8_t absent[4] = {0xFF, 0x00, 0xFF, 0x07};
    for (size_t pick = 0; pick <= 8; pick++) {
        const uint8_t* id = pick < 8 && !walk.empty() ? input.bytes + walk[pick * walk.size() / 8]
                                                      : absent;
        int got = image.readSector(track, id[0], id[1], id[2], id[3], data, int(sizeof data));
        int64_t at = searchInput(walk, id);
        int64_t expected = 0;
        if (at >= 0) {
            int64_t stored = le16(input.bytes + at + 14);
            int64_t inFile = int64_t(input.size) - (at + 16);
            expected = stored < inFile ? stored : inFile;
        }
        check(got == expected, "a search finds another sector than a walk of the bytes");
        check(got <= 0 || std::memcmp(data, input.bytes + at + 16, size_t(got)) == 0,
              "a search delivers other bytes than a walk of the bytes");
    }
}

void checkAnotherOrder(const int64_t* offsets, int count) {
    static D88Image fresh;
    static SectorRecord records[RecordRoom];
    const MemoryBytes bytes{input.bytes, input.size};
    check(fresh.open(memorySource(&bytes)), "the image opens again");
    for (int j = count - 1; j >= 0; j--) {
        check(fresh.selectDisk(j), "selecting a disk again");
        for (int t = D88Image::TrackCount - 1; t >= 0; t--) {
            uint32_t entry = fresh.trackOffset(t);
            std::vector<int64_t> walk;
            if (entry != 0 && entry <= fresh.diskSize()) walk = walkInput(offsets[j] + entry);
            searchLikeTheBytes(fresh, t, walk);
            int listed = fresh.readSectorRecords(t, records, RecordRoom);
            size_t expected = walk.size() < size_t(RecordRoom) ? walk.size() : size_t(RecordRoom);
            check(listed == int(expected), "a record list as long as a walk of the bytes");
            for (int i = 0; i < listed; i++)
                check(records[i].dataOffset == walk[size_t(i)] + 16,
                      "a record list as a walk of the bytes");
        }
    }
    check(!fresh.readFailed(), "a read error on a plain file");
    fresh.open(nullptr);
}

// The record a search by C, H and R alone finds in `walk`: the first with
// those 3 bytes, whatever its N, unless one stating a count of 0 comes first.
int64_t searchInputByChr(const std::vector<int64_t>& walk, const uint8_t* chr) {
    for (int64_t at : walk) {
        if (le16(input.bytes + at + 4) == 0) return -1;
        if (std::memcmp(input.bytes + at, chr, 3) == 0) return at;
    }
    return -1;
}

// A Disk's searches on `track` (its walk `walk`) for the IDs of a few of its
// records and for one that may be absent, by all four bytes and by C, H and
// R where a dump keeps them (`walks`: the disk's walk of every track), each
// compared with the bytes'.
void searchDiskLikeTheBytes(const Disk& disk, int track,
                            const std::vector<std::vector<int64_t>>& walks) {
    static unsigned char data[65536];
    const std::vector<int64_t>& walk = walks[size_t(track)];
    const uint8_t absent[4] = {0x00, 0x01, 0x09, 0x01};
    for (size_t pick = 0; pick <= 4; pick++) {
        const uint8_t* id = pick < 4 && !walk.empty() ? input.bytes + walk[pick * walk.size() / 4]
                                                      : absent;
        SectorRecord found;
        bool there = disk.findSector(track, SectorId{id[0], id[1], id[2], id[3]}, &found);
        int64_t at = searchInput(walk, id);
        check(there == (at >= 0) && (!there || found.dataOffset == at + 16),
              "a Disk's search finds another sector than a walk of the bytes");
        if (there) {
            int64_t inFile = int64_t(input.size) - found.dataOffset;
            int got = disk.readData(found, data, int(sizeof data));
            check(got == (found.dataLength < inFile ? found.dataLength : inFile),
                  "a Disk's data is another length than the bytes'");
            check(std::memcmp(data, input.bytes + found.dataOffset, size_t(got)) == 0,
                  "a Disk's data differs from the bytes'");
        }

        int byChr = -1;
        int64_t expected = -1;
        for (int t : {2 * id[0] + id[1], int(id[0])}) {
            if (t >= D88Image::TrackCount) continue;
            expected = searchInputByChr(walks[size_t(t)], id);
            if (expected >= 0) {
                byChr = t;
                break;
            }
        }
        int foundOn = -1;
        there = disk.findByChr(id[0], id[1], id[2], &found, &foundOn);
        check(there == (byChr >= 0) && (!there || (foundOn == byChr &&
                                                   found.dataOffset == expected + 16)),
              "a search by C, H and R finds another sector than a walk of the bytes");
    }
}

// Every disk as a Disk, all taken at once (from the last), asked track by
// track across the disks: their record lists and searches are the walks of
// the input's bytes.
void checkDisksAtOnce(const int64_t* offsets, int count) {
    static D88Image third;
    static SectorRecord records[RecordRoom];
    const MemoryBytes bytes{input.bytes, input.size};
    check(third.open(memorySource(&bytes)), "the image opens a third time");
    std::vector<Disk> disks;
    std::vector<std::vector<std::vector<int64_t>>> walks;
    for (int j = count - 1; j >= 0; j--) {
        disks.push_back(third.disk(j));
        check(disks.back().present() && disks.back().index() == j &&
                  disks.back().header().offset == offsets[j],
              "a Disk of another disk");
        walks.emplace_back(size_t(D88Image::TrackCount));
        for (int t = 0; t < D88Image::TrackCount; t++) {
            uint32_t entry = disks.back().trackOffset(t);
            if (entry != 0 && entry <= disks.back().header().size)
                walks.back()[size_t(t)] = walkInput(offsets[j] + entry);
        }
    }
    check(!third.disk(count).present() && !third.disk(-1).present(), "a Disk of no disk");
    for (int t = 0; t < D88Image::TrackCount; t++) {
        for (size_t d = 0; d < disks.size(); d++) {
            const Disk& disk = disks[d];
            const std::vector<int64_t>& walk = walks[d][size_t(t)];
            check(disk.recordCount(t) == int64_t(walk.size()), "a Disk's walk is another length");
            int listed = disk.records(t, records, RecordRoom);
            size_t expected = walk.size() < size_t(RecordRoom) ? walk.size() : size_t(RecordRoom);
            check(listed == int(expected), "a Disk's record list as long as a walk of the bytes");
            for (int i = 0; i < listed; i++) {
                check(records[i].dataOffset == walk[size_t(i)] + 16,
                      "a Disk's record list as a walk of the bytes");
                checkRecordBytes(records[i]);
            }
            searchDiskLikeTheBytes(disk, t, walks[d]);
        }
    }
    check(!third.readFailed(), "a read error on bytes in memory");
    third.open(nullptr);
}

// Where each disk starts, following the size fields from the first header
// as far as whole headers go: 64 disks at most, none at or past 2 GiB.
struct DiskIndex {
    int count = 0;
    int64_t offsets[D88Image::MaxDisks];
    bool moreDisks = false;
};

DiskIndex indexInput() {
    DiskIndex index;
    int64_t offset = 0;
    while (index.count < D88Image::MaxDisks) {
        if (offset + D88Image::HeaderSize > int64_t(input.size)) return index;
        index.offsets[index.count++] = offset;
        offset += le32(input.bytes + offset + d88::HeaderDiskSize);
        if (offset >= INT64_C(0x80000000)) return index;
    }
    index.moreDisks = offset > index.offsets[D88Image::MaxDisks - 1] &&
                      offset + D88Image::HeaderSize <= int64_t(input.size);
    return index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t argSize = size < ArgBytes ? size : ArgBytes;
    input.bytes = data + argSize;
    input.size = size - argSize;

    static D88Image image;
    const MemoryBytes bytes{input.bytes, input.size};
    check(image.open(memorySource(&bytes)), "bytes in memory must open");
    const DiskIndex index = indexInput();
    int count = image.diskCount();
    check(count == index.count, "disk count");
    check(image.moreDisksFollow() == index.moreDisks, "more disks follow");
    check(image.fileSize() == int64_t(input.size), "file size");

    d88fuzz::ArgReader args(data, argSize);
    SectorRange range;
    range.first = args.s16();
    range.last = args.s16();
    Call calls[CallCount];
    for (Call& call : calls) call = decodeCall(args);

    for (int j = -1; j <= count; j++) {
        bool selected = image.selectDisk(j);
        check(selected == (j >= 0 && j < count), "selectDisk result");
        if (!selected) {
            check(image.diskName()[0] == '\0' && image.mediaType() == -1 &&
                      image.writeProtect() == -1 && image.diskOffset() == -1,
                  "no disk selected");
            check(image.readSectors(1, 0, 1, 1, 1, destinationFor(3840), 3840) == 0,
                  "read with no disk selected");
            check(image.readSectorRecords(1, recordsFor(16), 16) == 0,
                  "records with no disk selected");
            continue;
        }
        examineDisk(image, index.offsets[j]);
        image.setSectorRange(range.first, range.last);
        for (const Call& call : calls) makeCall(image, call, range);
    }
    check(!image.readFailed(), "a read error on a plain file");
    checkAnotherOrder(index.offsets, count);
    checkDisksAtOnce(index.offsets, count);
    check(image.open(nullptr), "closing");
    check(image.writeProtect() == -1 && image.mediaType() == -1, "a closed image shows a disk");
    return 0;
}
