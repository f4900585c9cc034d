// SPDX-License-Identifier: MIT
// Tests of the D88 image reader on images laid out by the builder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/d88_image.h"
#include "tests/d88_builder.h"
#include "tests/hostile_images.h"
#include "tests/test_util.h"

using namespace d88;

using namespace d88test;

namespace {

// One sector with ID (c, h, r, n) holding `size` bytes of value `fill`.
Sector sector(int c, int h, int r, int n, size_t size, uint8_t fill) {
    Sector s;
    s.c = uint8_t(c);
    s.h = uint8_t(h);
    s.r = uint8_t(r);
    s.n = uint8_t(n);
    s.data.assign(size, fill);
    return s;
}

// A disk whose tracks 0..trackCount-1 hold sectors 1..16 of 256 bytes, each
// filled with a byte that tells track and sector apart.
TestDisk plainDisk(int trackCount = 8, const std::string& name = "DISK") {
    TestDisk d;
    d.name = name;
    for (int t = 0; t < trackCount; t++)
        for (int r = 1; r <= 16; r++)
            d.tracks[t].push_back(sector(t >> 1, t & 1, r, 1, 256, uint8_t(t * 16 + r)));
    return d;
}

class ReaderTest : public ::testing::Test {
protected:
    // Writes the image and opens it; the open's result is checked.
    void openImage(const Bytes& bytes) {
        ASSERT_TRUE(writeFile(folder / "image.d88", bytes));
        ASSERT_TRUE(image.open((folder / "image.d88").c_str()));
    }
    void openDisk(const TestDisk& disk) {
        openImage(disk.build());
        ASSERT_TRUE(image.selectDisk(0));
    }

    TempFolder folder;
    D88Image image;
};

struct IndexCase {
    const char* what;
    std::vector<TestDisk> disks;
    size_t trailing;  // bytes of garbage appended
    int expected;
};

TEST_F(ReaderTest, IndexesDisksBackToBack) {
    TestDisk zeroSize = plainDisk(2);
    zeroSize.sizeField = 0;
    TestDisk pastEnd = plainDisk(2);
    pastEnd.sizeField = 1u << 30;
    TestDisk wraps = plainDisk(2);
    wraps.sizeField = 0xFFFFFFFFu;
    TestDisk exactlyTwoGiB = plainDisk(2);
    exactlyTwoGiB.sizeField = 0x80000000u;

    const std::vector<IndexCase> cases = {
        {"empty file", {}, 0, 0},
        {"shorter than a header", {}, 687, 0},
        {"one disk", {plainDisk(2)}, 0, 1},
        {"trailing bytes short of a header", {plainDisk(2)}, 687, 1},
        {"trailing bytes making a header", {plainDisk(2)}, 688, 2},
        {"65 disks", std::vector<TestDisk>(65, plainDisk(1)), 0, 64},
        {"size 0 repeats the first disk", {zeroSize}, 0, 64},
        {"size past the end of the file", {pastEnd, plainDisk(2)}, 0, 1},
        {"size that would wrap the offset", {wraps, plainDisk(2)}, 0, 1},
        {"size reaching 2 GiB", {exactlyTwoGiB}, 0, 1},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = buildImage(c.disks);
        bytes.resize(bytes.size() + c.trailing, 0x11);
        openImage(bytes);
        EXPECT_EQ(image.diskCount(), c.expected);
    }
}

TEST_F(ReaderTest, OpenFailsOnMissingFileAndFolder) {
    EXPECT_FALSE(image.open((folder / "missing.d88").c_str()));
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_FALSE(image.open(folder.path().c_str()));
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_FALSE(image.selectDisk(0));
}

TEST_F(ReaderTest, ReopenAndCloseReplaceTheFirstFile) {
    openImage(buildImage({plainDisk(2, "A"), plainDisk(2, "B")}));
    EXPECT_EQ(image.diskCount(), 2);
    openImage(buildImage({plainDisk(2, "C")}));
    EXPECT_EQ(image.diskCount(), 1);
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_STREQ(image.diskName(), "C");

    EXPECT_TRUE(image.open(nullptr));
    EXPECT_EQ(image.diskCount(), 0);
    EXPECT_EQ(image.mediaType(), -1);
    unsigned char buffer[256];
    EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, buffer, 256), 0);
    EXPECT_FALSE(image.selectDisk(0));
}

TEST_F(ReaderTest, SelectsDisksWithNamesAndMediaTypes) {
    TestDisk first = plainDisk(2, "0123456789ABCDEF");  // 16 bytes, no NUL
    first.mediaType = 0x20;
    TestDisk second = plainDisk(2, std::string("HELLO\0XYZ", 9));
    TestDisk third = plainDisk(2, "\x83\x51\x81\x5B\x83\x80");  // raw Shift_JIS bytes
    openImage(buildImage({first, second, third}));
    ASSERT_EQ(image.diskCount(), 3);
    EXPECT_EQ(image.mediaType(), -1);

    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_STREQ(image.diskName(), "0123456789ABCDEF");
    EXPECT_EQ(image.mediaType(), 0x20);
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_STREQ(image.diskName(), "HELLO");
    EXPECT_EQ(std::memcmp(image.diskName(), "HELLO\0\0\0\0\0\0\0\0\0\0\0\0", 17), 0);
    ASSERT_TRUE(image.selectDisk(2));
    EXPECT_STREQ(image.diskName(), "\x83\x51\x81\x5B\x83\x80");
    EXPECT_EQ(image.mediaType(), 0);

    for (int index : {-1, 3}) {
        EXPECT_FALSE(image.selectDisk(index));
        EXPECT_STREQ(image.diskName(), "");
        EXPECT_EQ(image.mediaType(), -1);
        unsigned char buffer[256];
        EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, buffer, 256), 0) << "no disk selected";
    }
}

TEST_F(ReaderTest, TracksAreFoundRelativeToTheirDisk) {
    openImage(buildImage({plainDisk(4, "A"), plainDisk(4, "B")}));
    unsigned char buffer[256];
    ASSERT_TRUE(image.selectDisk(1));
    ASSERT_EQ(image.readSector(3, 1, 1, 5, 1, buffer, 256), 256);
    EXPECT_EQ(buffer[0], 3 * 16 + 5);
}

TEST_F(ReaderTest, ReadSectorFindsByAllFourIdBytes) {
    TestDisk d;
    d.tracks[0] = {sector(0, 0, 1, 1, 256, 0xA1), sector(0, 0, 2, 2, 512, 0xA2),
                   sector(0, 0, 2, 1, 256, 0xA3), sector(0, 0, 2, 1, 256, 0xA4),
                   sector(0, 0, 3, 1, 100, 0xA5)};
    openDisk(d);
    unsigned char buffer[600] = {};
    struct Case {
        const char* what;
        int c, h, r, n, max, expected;
        uint8_t fill;
    } cases[] = {
        {"whole sector", 0, 0, 1, 1, 600, 256, 0xA1},
        {"capped at max", 0, 0, 1, 1, 10, 10, 0xA1},
        {"size code tells sectors apart", 0, 0, 2, 2, 600, 512, 0xA2},
        {"first of two equal IDs", 0, 0, 2, 1, 600, 256, 0xA3},
        {"short stored data", 0, 0, 3, 1, 256, 100, 0xA5},
        {"wrong size code", 0, 0, 1, 2, 600, 0, 0},
        {"wrong cylinder", 1, 0, 1, 1, 600, 0, 0},
        {"wrong head", 0, 1, 1, 1, 600, 0, 0},
        {"missing sector", 0, 0, 9, 1, 600, 0, 0},
        {"max of 0", 0, 0, 1, 1, 0, 0, 0},
        {"negative max", 0, 0, 1, 1, -5, 0, 0},
        {"negative size code", 0, 0, 1, -1, 600, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(image.readSector(0, c.c, c.h, c.r, c.n, buffer, c.max), c.expected);
        if (c.expected > 0) {
            EXPECT_EQ(buffer[0], c.fill);
            EXPECT_EQ(buffer[c.expected - 1], c.fill);
            EXPECT_EQ(buffer[c.expected], 0) << "wrote past what it returned";
        }
    }
}

TEST_F(ReaderTest, TrackCheckRejectsAbsentAndOutOfRangeTracks) {
    TestDisk d = plainDisk(4);
    d.tracks.erase(2);               // entry 0: absent
    uint32_t size = uint32_t(d.build().size());
    d.tableOverride[3] = size + 1;   // beyond the disk's size
    d.sizeField = size;
    openDisk(d);
    unsigned char buffer[256];
    EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, buffer, 256), 256);
    EXPECT_EQ(image.readSector(2, 1, 0, 1, 1, buffer, 256), 0);
    EXPECT_EQ(image.readSector(3, 1, 1, 1, 1, buffer, 256), 0);
    EXPECT_EQ(image.readSector(164, 0, 0, 1, 1, buffer, 256), 0);
    EXPECT_EQ(image.readSector(-1, 0, 0, 1, 1, buffer, 256), 0);
    EXPECT_EQ(image.readSectorIds(164, buffer, 256), 0);
}

TEST_F(ReaderTest, TrackEntryEqualToTheDiskSizePasses) {
    // The entry points just past disk A, at disk B's header; the check lets
    // it through and the search reads B's header bytes as a record.
    TestDisk a = plainDisk(2, "A");
    uint32_t size = uint32_t(a.build().size());
    a.tableOverride[5] = size;
    TestDisk b;
    b.name = std::string("\x07\x00\x01\x01", 4);  // C=7 H=0 R=1 N=1
    openImage(buildImage({a, b}));
    ASSERT_TRUE(image.selectDisk(0));
    unsigned char ids[8];
    EXPECT_EQ(image.readSectorIds(5, ids, 4), 4);
    EXPECT_EQ(ids[0], 7);
}

TEST_F(ReaderTest, SearchStopsAtTheSectorCountOfEachRecord) {
    TestDisk d;
    d.tracks[0] = {sector(0, 0, 1, 1, 16, 1), sector(0, 0, 2, 1, 16, 2), sector(0, 0, 3, 1, 16, 3)};
    d.tracks[0][1].count = 2;  // the second record says the track ends with it
    d.tracks[1] = {sector(0, 1, 1, 1, 16, 4), sector(0, 1, 2, 1, 16, 5)};
    d.tracks[1][0].count = 0;  // a count of 0 ends the search at once
    openDisk(d);
    unsigned char buffer[16];
    EXPECT_EQ(image.readSector(0, 0, 0, 2, 1, buffer, 16), 16);
    EXPECT_EQ(image.readSector(0, 0, 0, 3, 1, buffer, 16), 0);
    EXPECT_EQ(image.readSector(1, 0, 1, 1, 1, buffer, 16), 0);
    EXPECT_EQ(image.readSector(1, 0, 1, 2, 1, buffer, 16), 0);
}

TEST_F(ReaderTest, ImageCutShortInsideATrack) {
    TestDisk d;
    d.tracks[0] = {sector(0, 0, 1, 1, 256, 1), sector(0, 0, 2, 1, 256, 2),
                   sector(0, 0, 3, 1, 256, 3)};
    size_t full = d.build().size();
    d.sizeField = uint32_t(full);
    d.cutAt = full - 256 - 8;  // ends inside the third record
    openDisk(d);
    unsigned char buffer[256];
    EXPECT_EQ(image.readSector(0, 0, 0, 2, 1, buffer, 256), 256);
    EXPECT_EQ(image.readSector(0, 0, 0, 3, 1, buffer, 256), 0) << "record cut short";

    d.cutAt = full - 56;  // ends inside the third sector's data
    openDisk(d);
    EXPECT_EQ(image.readSector(0, 0, 0, 3, 1, buffer, 256), 200) << "only what arrived";
    EXPECT_EQ(image.readSectors(0, 0, 0, 2, 1, buffer, 256), 256);
}

TEST_F(ReaderTest, RunsFollowSectorsAndTracks) {
    openDisk(plainDisk(8));
    image.setSectorRange(1, 16);
    unsigned char buffer[4096];

    // Sectors 15 and 16 of track 3 (cylinder 1, head 1), then sector 1 of
    // track 4 (cylinder 2, head 0).
    ASSERT_EQ(image.readSectors(3, 1, 1, 15, 1, buffer, 600), 600);
    EXPECT_EQ(buffer[0], 3 * 16 + 15);
    EXPECT_EQ(buffer[256], 3 * 16 + 16);
    EXPECT_EQ(buffer[512], 4 * 16 + 1);
    // Track 2 (head 0) to track 3 (head 1) of the same cylinder.
    ASSERT_EQ(image.readSectors(2, 1, 0, 16, 1, buffer, 512), 512);
    EXPECT_EQ(buffer[256], 3 * 16 + 1);

    // The run ends at the last track present.
    EXPECT_EQ(image.readSectors(7, 3, 1, 16, 1, buffer, 4096), 256);
    // A start above the last sector number never changes track.
    EXPECT_EQ(image.readSectors(0, 0, 0, 17, 1, buffer, 4096), 0);
    EXPECT_EQ(image.readSectors(0, 0, 0, 9, 9, buffer, 4096), 0) << "first sector missing";
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer, 0), 0);
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer, -1), 0);
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, -3, buffer, 10), 0);

    // Another sector range changes where the run wraps.
    image.setSectorRange(1, 4);
    ASSERT_EQ(image.readSectors(0, 0, 0, 4, 1, buffer, 512), 512);
    EXPECT_EQ(buffer[256], 1 * 16 + 1);
}

TEST_F(ReaderTest, RunStopsAtAShortSector) {
    TestDisk d = plainDisk(2);
    d.tracks[0][2].data.resize(100);  // sector 3 holds only 100 bytes
    openDisk(d);
    image.setSectorRange(1, 16);
    unsigned char buffer[1024];
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer, 1024), 512);
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer, 700), 512) << "piece of 188 > 100";
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, buffer, 600), 600) << "piece of 88 <= 100";
}

TEST_F(ReaderTest, HugeSizeCodesTakeTheRemainderAsThePiece) {
    TestDisk d;
    for (int n : {23, 24, 31, 200})
        d.tracks[0].push_back(sector(0, 0, 1, n, 300, uint8_t(n)));
    openDisk(d);
    unsigned char buffer[300];
    for (int n : {23, 24, 31, 200}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(image.readSectors(0, 0, 0, 1, n, buffer, 300), 300);
        EXPECT_EQ(buffer[299], n);
    }
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1000, buffer, 300), 0);
}

TEST_F(ReaderTest, ReadSectorIdsListsTheTrackInStoredOrder) {
    TestDisk d;
    d.tracks[0] = {sector(0, 0, 3, 1, 256, 0), sector(0, 0, 1, 2, 512, 0),
                   sector(9, 9, 1, 1, 0, 0), sector(0, 0, 1, 1, 256, 0)};
    d.tracks[1] = {sector(0, 1, 1, 1, 16, 0), sector(0, 1, 2, 1, 16, 0)};
    d.tracks[1][0].count = 0;
    openDisk(d);
    unsigned char ids[64];
    ASSERT_EQ(image.readSectorIds(0, ids, 64), 16);
    const unsigned char expected[16] = {0, 0, 3, 1, 0, 0, 1, 2, 9, 9, 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(std::memcmp(ids, expected, 16), 0);
    EXPECT_EQ(image.readSectorIds(0, ids, 8), 8) << "room for two";
    EXPECT_EQ(image.readSectorIds(0, ids, 7), 4) << "room for one whole ID";
    EXPECT_EQ(image.readSectorIds(1, ids, 64), 4) << "a count of 0 ends the list";
    EXPECT_EQ(image.readSectorIds(2, ids, 64), 0) << "absent track";
}

TEST_F(ReaderTest, SectorRecordsGiveEveryField) {
    TestDisk d;
    d.writeProtect = 0x10;
    d.tracks[3] = {sector(1, 1, 1, 1, 256, 0xA1), sector(1, 1, 2, 1, 256, 0xA2),
                   sector(1, 1, 2, 1, 128, 0xA3), sector(7, 0, 9, 3, 0, 0)};
    d.tracks[3][1].density = 0x40;
    d.tracks[3][1].deletedMark = 0x10;
    d.tracks[3][1].status = 0xB0;
    d.tracks[3][3].dataLength = 1024;  // claims data that is not there
    openDisk(d);
    EXPECT_EQ(image.writeProtect(), 0x10);

    SectorRecord records[8];
    ASSERT_EQ(image.readSectorRecords(3, records, 8), 4);
    int64_t track = int64_t(image.diskOffset()) + image.trackOffset(3);
    struct Expected {
        int c, h, r, n, density, deleted, status, length;
        int64_t dataOffset;
    };
    const Expected expected[] = {{1, 1, 1, 1, 0, 0, 0, 256, track + 16},
                                 {1, 1, 2, 1, 0x40, 0x10, 0xB0, 256, track + 272 + 16},
                                 {1, 1, 2, 1, 0, 0, 0, 128, track + 2 * 272 + 16},
                                 {7, 0, 9, 3, 0, 0, 0, 1024, track + 2 * 272 + 144 + 16}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const SectorRecord& r = records[i];
        const Expected& e = expected[i];
        EXPECT_EQ((std::vector<int>{r.id.c, r.id.h, r.id.r, r.id.n, r.sectorCount, r.density,
                                    r.deletedMark, r.status, r.dataLength}),
                  (std::vector<int>{e.c, e.h, e.r, e.n, 4, e.density, e.deleted, e.status,
                                    e.length}));
        EXPECT_EQ(r.dataOffset, e.dataOffset);
    }
    EXPECT_EQ(image.readSectorRecords(3, records, 2), 2) << "room for two";
    EXPECT_EQ(image.readSectorRecords(3, records, 0), 0);
    EXPECT_EQ(image.readSectorRecords(4, records, 8), 0) << "absent track";
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_FALSE(image.selectDisk(1));
    EXPECT_EQ(image.writeProtect(), -1) << "no disk selected";
}

TEST_F(ReaderTest, TracedRunNotesEverySectorItTook) {
    TestDisk d = plainDisk(4);
    d.tracks[1][15].status = 0xA0;      // sector 16 of track 1
    d.tracks[2][1].data.resize(100);    // sector 2 of track 2 is short
    openDisk(d);
    image.setSectorRange(1, 16);
    unsigned char buffer[1024];
    SectorTrace trace;
    trace.count = 99;
    // Sectors 15 and 16 of track 1, then 1 of track 2, then the short one.
    EXPECT_EQ(image.readSectors(1, 0, 1, 15, 1, buffer, 1024, &trace), 768);
    ASSERT_EQ(trace.count, 4);
    const int tracks[] = {1, 1, 2, 2}, sectors[] = {15, 16, 1, 2}, lengths[] = {256, 256, 256, 100};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(trace.tracks[i], tracks[i]);
        EXPECT_EQ(trace.records[i].id.r, sectors[i]);
        EXPECT_EQ(trace.records[i].dataLength, lengths[i]);
        EXPECT_EQ(trace.records[i].status, i == 1 ? 0xA0 : 0);
    }
    // The same bytes as without a trace; a missing first sector takes nothing.
    unsigned char plain[1024];
    EXPECT_EQ(image.readSectors(1, 0, 1, 15, 1, plain, 1024), 768);
    EXPECT_EQ(std::memcmp(plain, buffer, 768), 0);
    EXPECT_EQ(image.readSectors(1, 0, 1, 17, 1, buffer, 256, &trace), 0);
    EXPECT_EQ(trace.count, 0);
}

// ---- Tables of 160 entries --------------------------------------------------

// A table whose lowest entry is 0x2A0 has 160 entries: the first track starts
// where entries 160 to 163 would be, and those bytes are its first record,
// not tracks. Any other table has 164, entries 160 to 163 included.
TEST_F(ReaderTest, TrackTableOf160EntriesIsToldFromOneOf164) {
    struct Case {
        const char* what;
        Bytes bytes;
        int entries;
        int lastTrack;  // tracks 1 to this one read; the later ones are absent
    } cases[] = {
        {"160 entries", withShortTrackTables(plainDisk(160).build()), 160, 159},
        {"164 entries, all used", plainDisk(164).build(), 164, 163},
    };
    unsigned char buffer[256];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openImage(c.bytes);
        ASSERT_TRUE(image.selectDisk(0));
        EXPECT_EQ(image.trackTableEntries(), c.entries);
        for (int t = 1; t <= c.lastTrack; t++) {
            ASSERT_EQ(image.readSector(t, t >> 1, t & 1, 1, 1, buffer, 256), 256) << t;
            EXPECT_EQ(buffer[0], uint8_t(t * 16 + 1));
        }
        for (int t = c.lastTrack + 1; t < 164; t++) {
            EXPECT_EQ(image.trackOffset(t), 0u) << t;
            EXPECT_EQ(image.readSectorIds(t, buffer, 256), 0) << t;
        }
    }
    // What a table of 164 would read as entries 160 to 163 is the first
    // record of track 0: 00.00.01.01, 16 sectors.
    Bytes short160 = withShortTrackTables(plainDisk(2).build());
    EXPECT_EQ(short160[0x2A0 + 2], 1);
    EXPECT_EQ(short160[0x2A0 + 4], 16);

    // An entry of 0x2A0 below which another track starts is a track inside
    // the header of a table of 164, not a table of 160.
    TestDisk low = plainDisk(8);
    low.tableOverride[0] = 0x100;
    low.tableOverride[5] = 0x2A0;
    low.tableOverride[160] = 0x1234;
    openDisk(low);
    EXPECT_EQ(image.trackTableEntries(), 164);
    EXPECT_EQ(image.trackOffset(5), 0x2A0u);
    EXPECT_EQ(image.trackOffset(160), 0x1234u);

    // The table is each disk's own.
    Bytes both = buildImage({plainDisk(2, "LONG")});
    Bytes second = withShortTrackTables(plainDisk(2, "SHORT").build());
    both.insert(both.end(), second.begin(), second.end());
    openImage(both);
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_EQ(image.trackTableEntries(), 160);
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_EQ(image.trackTableEntries(), 164);
    EXPECT_FALSE(image.selectDisk(2));
    EXPECT_EQ(image.trackTableEntries(), 0);
}

// ---- The record index -----------------------------------------------------
//
// The reader reads each record once and answers from an index; what it
// answers must be what walking the track's records from its start in the
// file gives, whatever the order of the questions. The images are tangles
// (tangledImage in tests/hostile_images.h).

uint32_t le16At(const Bytes& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

// What walking the track that starts at `start` gives, straight from the
// bytes: the offset of each record of the walk.
std::vector<int64_t> walkFromBytes(const Bytes& bytes, int64_t start) {
    std::vector<int64_t> walk;
    for (int64_t at = start, i = 0; at + 16 <= int64_t(bytes.size()); i++) {
        walk.push_back(at);
        uint32_t count = le16At(bytes, size_t(at) + 4);
        if (count == 0 || i == int64_t(count) - 1) break;
        at += 16 + le16At(bytes, size_t(at) + 14);
    }
    return walk;
}

// The record a search for `id` (4 bytes) finds in `walk`: the first whose ID
// matches, unless a record with a count of 0 comes first; -1 when none.
int64_t searchFromBytes(const Bytes& bytes, const std::vector<int64_t>& walk,
                        const unsigned char* id) {
    for (int64_t at : walk) {
        if (le16At(bytes, size_t(at) + 4) == 0) return -1;
        if (std::memcmp(bytes.data() + at, id, 4) == 0) return at;
    }
    return -1;
}

// Every record of every track, and every sector a search may look for, as
// the reader gives them, in the order `order` takes the tracks; each answer
// checked against the bytes.
void checkTangle(D88Image& image, const Tangle& t, const std::vector<int>& order,
                 bool searchFirst) {
    const Bytes& bytes = t.bytes;
    static SectorRecord records[4096];
    unsigned char data[65536];
    auto listTrack = [&](int track) {
        int count = image.readSectorRecords(track, records, 4096);
        std::vector<int64_t> expected;
        if (t.table[size_t(track)] != 0) expected = walkFromBytes(bytes, t.table[size_t(track)]);
        ASSERT_EQ(count, int(expected.size())) << "track " << track;
        for (int i = 0; i < count; i++) {
            ASSERT_EQ(records[i].dataOffset, expected[size_t(i)] + 16) << "track " << track;
            const uint8_t* raw = bytes.data() + expected[size_t(i)];
            ASSERT_EQ(records[i].id.r, raw[2]);
            ASSERT_EQ(records[i].sectorCount, int(le16At(bytes, size_t(expected[size_t(i)]) + 4)));
            ASSERT_EQ(records[i].status, raw[8]);
            ASSERT_EQ(records[i].dataLength, int(le16At(bytes, size_t(expected[size_t(i)]) + 14)));
        }
    };
    auto searchTrack = [&](int track) {
        std::vector<int64_t> walk;
        if (t.table[size_t(track)] != 0) walk = walkFromBytes(bytes, t.table[size_t(track)]);
        for (int id = 0; id < 32; id++) {
            const unsigned char want[4] = {uint8_t(id >> 4 & 1), uint8_t(id >> 3 & 1),
                                           uint8_t(1 + (id >> 1 & 3)), uint8_t(id & 1)};
            int got = image.readSector(track, want[0], want[1], want[2], want[3], data,
                                       int(sizeof data));
            int64_t at = searchFromBytes(bytes, walk, want);
            int64_t expected = 0;
            if (at >= 0) {
                int64_t stored = le16At(bytes, size_t(at) + 14);
                expected = std::min<int64_t>(stored, int64_t(bytes.size()) - (at + 16));
            }
            ASSERT_EQ(got, expected) << "track " << track << " id " << id;
            if (got > 0) {
                ASSERT_EQ(std::memcmp(data, bytes.data() + at + 16, size_t(got)), 0);
            }
        }
    };
    for (int track : order) {
        if (searchFirst) {
            ASSERT_NO_FATAL_FAILURE(searchTrack(track));
            ASSERT_NO_FATAL_FAILURE(listTrack(track));
        } else {
            ASSERT_NO_FATAL_FAILURE(listTrack(track));
            ASSERT_NO_FATAL_FAILURE(searchTrack(track));
        }
    }
}

TEST_F(ReaderTest, IndexAnswersAsAWalkFromTheTrackStartWouldInAnyOrder) {
    std::vector<int> forward(24), backward(24), shuffled(24);
    for (int i = 0; i < 24; i++) forward[size_t(i)] = backward[size_t(23 - i)] = shuffled[size_t(i)] = i;
    for (unsigned seed = 1; seed <= 60; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Tangle t = tangledImage(seed);
        Dice dice(seed);
        for (int i = 23; i > 0; i--) std::swap(shuffled[size_t(i)], shuffled[size_t(dice.below(i + 1))]);
        const struct {
            const std::vector<int>* order;
            bool searchFirst;
        } passes[] = {{&forward, false}, {&backward, true}, {&shuffled, seed % 2 == 0}};
        for (const auto& pass : passes) {
            openImage(t.bytes);
            ASSERT_TRUE(image.selectDisk(0));
            ASSERT_NO_FATAL_FAILURE(checkTangle(image, t, *pass.order, pass.searchFirst));
            // Asked again, from what the index holds.
            ASSERT_NO_FATAL_FAILURE(checkTangle(image, t, forward, !pass.searchFirst));
        }
    }
}

}  // namespace
