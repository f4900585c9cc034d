// SPDX-License-Identifier: MIT
// Tests of the D88 image reader on images laid out by the builder.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "image/d88_image.h"
#include "tests/d88_builder.h"
#include "tests/hostile_images.h"
#include "tests/memory_image.h"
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
    // Opens the image from memory; the open's result is checked.
    void openImage(const Bytes& bytes) { ASSERT_TRUE(memory.open(image, bytes)); }
    void openDisk(const TestDisk& disk) {
        openImage(disk.build());
        ASSERT_TRUE(image.selectDisk(0));
    }

    MemoryImage memory;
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

// Images by name, as a host's calls open files: the bytes of each name, and
// how many of the sources handed out are open.
struct NamedImages {
    std::map<std::string, MemoryBytes> files;
    int open = 0;

    static bool openName(void* context, const char* name, ByteSource* source,
                         OpenFailure* failure, int* error) {
        NamedImages* self = static_cast<NamedImages*>(context);
        auto found = self->files.find(name);
        if (found == self->files.end()) {
            *failure = OpenFailure::CannotOpen;
            *error = ENOENT;
            return false;
        }
        *source = memorySource(&found->second);
        self->open++;
        return true;
    }
    static void closeName(void* context, const ByteSource&) {
        static_cast<NamedImages*>(context)->open--;
    }
};

// The reader opens no file itself: a name opens only through the calls it
// is given, and what they opened is closed when the image is.
TEST_F(ReaderTest, OpensByNameOnlyThroughTheCallsItIsGiven) {
    const Bytes one = buildImage({plainDisk(2, "A")});
    const Bytes two = buildImage({plainDisk(2, "B"), plainDisk(2, "C")});
    NamedImages named;
    named.files["one.d88"] = MemoryBytes{one.data(), one.size()};
    named.files["two.d88"] = MemoryBytes{two.data(), two.size()};
    const ImageFiles calls{&named, NamedImages::openName, NamedImages::closeName};
    D88Image reader;

    EXPECT_FALSE(reader.open("one.d88")) << "no calls to open it with";
    EXPECT_EQ(reader.openFailure(), OpenFailure::CannotOpen);
    EXPECT_EQ(reader.openError(), ENOSYS);

    reader.useFiles(&calls);
    ASSERT_TRUE(reader.open("one.d88"));
    EXPECT_EQ(named.open, 1);
    EXPECT_EQ(reader.diskCount(), 1);
    EXPECT_EQ(reader.fileSize(), int64_t(one.size()));
    EXPECT_EQ(reader.openFailure(), OpenFailure::None);

    EXPECT_FALSE(reader.open("missing.d88"));
    EXPECT_EQ(named.open, 0) << "the image open before is closed first";
    EXPECT_EQ(reader.openFailure(), OpenFailure::CannotOpen);
    EXPECT_EQ(reader.openError(), ENOENT);
    EXPECT_EQ(reader.diskCount(), 0);
    EXPECT_FALSE(reader.selectDisk(0));

    ASSERT_TRUE(reader.open("two.d88"));
    ASSERT_TRUE(reader.selectDisk(1));
    EXPECT_STREQ(reader.diskName(), "C");
    MemoryBytes bytes{one.data(), one.size()};
    ASSERT_TRUE(reader.open(memorySource(&bytes)));
    EXPECT_EQ(named.open, 0) << "a source handed in closes what a name opened";
    EXPECT_EQ(reader.diskCount(), 1);
    ASSERT_TRUE(reader.open("two.d88"));
    EXPECT_TRUE(reader.open(nullptr));
    EXPECT_EQ(named.open, 0);

    EXPECT_FALSE(reader.open(ByteSource())) << "a source with no read call";
    EXPECT_EQ(reader.openFailure(), OpenFailure::CannotOpen);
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
        // A Disk of it reads the same table.
        const d88::Disk disk = image.disk(0);
        EXPECT_EQ(disk.header().trackTableEntries, c.entries);
        SectorRecord found;
        const int last = c.lastTrack;
        EXPECT_TRUE(disk.findSector(last, SectorId{last >> 1, last & 1, 16, 1}, &found));
        EXPECT_EQ(disk.recordCount(last), 16);
        for (int t = last + 1; t < 164; t++) {
            EXPECT_EQ(disk.header().trackOffsets[t], 0u) << t;
            EXPECT_EQ(disk.recordCount(t), 0) << t;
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

// ---- Disks as values ------------------------------------------------------

// A disk like plainDisk whose sectors' bytes also tell the disk apart.
TestDisk markedDisk(const std::string& name, uint8_t mark, int trackCount = 8) {
    TestDisk d = plainDisk(trackCount, name);
    for (auto& [t, sectors] : d.tracks)
        for (Sector& s : sectors) s.data.assign(s.data.size(), uint8_t(s.data[0] ^ mark));
    return d;
}

// Several Disks at once, taken in any order, each answer for their own disk
// exactly as the selected-disk calls do; one that is not there finds nothing.
TEST_F(ReaderTest, DisksAnswerForTheirOwnDiskWhateverIsSelected) {
    openImage(buildImage({markedDisk("A", 0x00), markedDisk("B", 0x80)}));
    const d88::Disk b = image.disk(1), a = image.disk(0);
    ASSERT_TRUE(a.present() && b.present());
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_STREQ(a.header().name, "A");
    EXPECT_EQ(a.index(), 0);
    EXPECT_EQ(b.index(), 1);
    EXPECT_EQ(b.header().offset, image.diskOffset());
    EXPECT_EQ(b.header().size, image.diskSize());
    EXPECT_EQ(b.fileSize(), image.fileSize());

    unsigned char fromDisk[4096], fromImage[4096];
    for (const d88::Disk* disk : {&a, &b, &a}) {
        ASSERT_TRUE(image.selectDisk(disk->index()));
        for (int t = 0; t < 9; t++) {
            SCOPED_TRACE("disk " + std::to_string(disk->index()) + " track " + std::to_string(t));
            SectorRecord listed[20], selected[20];
            int count = disk->records(t, listed, 20);
            ASSERT_EQ(count, image.readSectorRecords(t, selected, 20));
            EXPECT_EQ(disk->recordCount(t), count);
            for (int i = 0; i < count; i++) EXPECT_EQ(listed[i].dataOffset, selected[i].dataOffset);
            int visited = disk->visitRecords(t, [](const SectorRecord& record) { return record.id.r < 3; });
            EXPECT_EQ(visited, count > 0 ? 3 : 0) << "a visit stops where it is told";

            SectorRecord found;
            bool there = disk->findSector(t, SectorId{t >> 1, t & 1, 5, 1}, &found);
            EXPECT_EQ(there, t < 8);
            int got = there ? disk->readData(found, fromDisk, 256) : 0;
            ASSERT_EQ(got, image.readSector(t, t >> 1, t & 1, 5, 1, fromImage, 256));
            EXPECT_EQ(std::memcmp(fromDisk, fromImage, size_t(got)), 0);
            if (got > 0) {
                EXPECT_EQ(fromDisk[0], uint8_t((t * 16 + 5) ^ (disk->index() ? 0x80 : 0)));
            }

            SectorTrace diskTrace, imageTrace;
            got = disk->readRun(t, SectorId{t >> 1, t & 1, 9, 1}, SectorRange{1, 16}, fromDisk,
                                4000, &diskTrace);
            ASSERT_EQ(got, image.readSectors(t, t >> 1, t & 1, 9, 1, fromImage, 4000, &imageTrace));
            EXPECT_EQ(std::memcmp(fromDisk, fromImage, size_t(got)), 0);
            EXPECT_EQ(diskTrace.count, imageTrace.count);
        }
    }

    const d88::Disk none = image.disk(2);
    SectorRecord found;
    EXPECT_FALSE(none.present());
    EXPECT_EQ(none.index(), -1);
    EXPECT_EQ(none.header().offset, -1);
    EXPECT_EQ(none.recordCount(0), 0);
    EXPECT_FALSE(none.findSector(0, SectorId{0, 0, 1, 1}, &found));
    EXPECT_FALSE(image.disk(-1).present());

    // A Disk kept past the image's close reads nothing more.
    ASSERT_TRUE(image.open(nullptr));
    EXPECT_EQ(a.readRun(2, SectorId{1, 0, 1, 1}, SectorRange{1, 16}, fromDisk, 4096, nullptr), 0);
}

// findByChr looks for a sector where a dump keeps it: track 2c + h, or else
// track c, where a one-sided disk stored without gaps keeps it; any size
// code, the first in stored order, as a search finds it.
TEST_F(ReaderTest, FindByChrLooksWhereADumpKeepsTheSector) {
    TestDisk oneSided;  // track t holds cylinder t, head 0
    for (int t = 0; t < 8; t++)
        for (int r = 1; r <= 4; r++) oneSided.tracks[t].push_back(sector(t, 0, r, 1, 16, uint8_t(t * 16 + r)));
    TestDisk twoSided = plainDisk(8);
    twoSided.tracks[5] = {sector(2, 1, 1, 2, 16, 0xA1), sector(2, 1, 1, 1, 16, 0xA2),
                          sector(2, 1, 2, 1, 16, 0xA3)};
    twoSided.tracks[6] = {sector(3, 0, 1, 1, 16, 0xB1), sector(3, 0, 2, 1, 16, 0xB2)};
    twoSided.tracks[6][0].count = 0;  // a count of 0: no search matches it, nor what follows
    struct Case {
        const char* what;
        int c, h, r;
        int track;     // -1: not found
        uint8_t fill;  // the sector's first byte
    };
    const struct {
        TestDisk disk;
        std::vector<Case> cases;
    } images[] = {
        {oneSided,
         {{"track 2c + h holds another cylinder: track c", 3, 0, 2, 3, 3 * 16 + 2},
          {"cylinder 0", 0, 0, 4, 0, 4},
          {"a head the disk lacks", 3, 1, 2, -1, 0},
          {"a sector number the track lacks", 3, 0, 5, -1, 0}}},
        {twoSided,
         {{"track 2c + h", 1, 1, 5, 3, 3 * 16 + 5},
          {"any size code, the first stored", 2, 1, 1, 5, 0xA1},
          {"after a record stating a count of 0", 3, 0, 2, -1, 0},
          {"a cylinder outside 0 to 255", 256, 0, 1, -1, 0},
          {"a negative sector number", 0, 0, -1, -1, 0}}},
    };
    for (const auto& each : images) {
        openImage(each.disk.build());
        const d88::Disk disk = image.disk(0);
        for (const Case& c : each.cases) {
            SCOPED_TRACE(c.what);
            SectorRecord found;
            int track = -7;
            bool there = disk.findByChr(c.c, c.h, c.r, &found, &track);
            ASSERT_EQ(there, c.track >= 0);
            if (!there) continue;
            EXPECT_EQ(track, c.track);
            EXPECT_EQ(found.id.c, c.c);
            EXPECT_EQ(found.id.r, c.r);
            unsigned char byte = 0;
            EXPECT_EQ(disk.readData(found, &byte, 1), 1);
            EXPECT_EQ(byte, c.fill);
        }
    }
}

TEST(LogicalSector, NumbersCylindersHeadsAndSectorsInOrder) {
    struct Case {
        int n;
        LogicalGeometry geometry;
        bool valid;
        int c, h, r;
    } cases[] = {
        {0, {2, 16, 1}, true, 0, 0, 1},
        {15, {2, 16, 1}, true, 0, 0, 16},
        {16, {2, 16, 1}, true, 0, 1, 1},
        {33, {2, 16, 1}, true, 1, 0, 2},
        {79, {1, 26, 1}, true, 3, 0, 2},      // one head: each track a cylinder
        {9, {2, 9, 0}, true, 0, 1, 0},        // sectors numbered from 0
        {-1, {2, 16, 1}, false, 0, 0, 0},
        {0, {0, 16, 1}, false, 0, 0, 0},
        {0, {2, 0, 1}, false, 0, 0, 0},
        {INT_MAX, {2, 16, INT_MAX}, false, 0, 0, 0},  // a sector number past an int
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        SectorAddress address{-1, -1, -1};
        ASSERT_EQ(logicalSector(c.n, c.geometry, &address), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(address.c, c.c);
        EXPECT_EQ(address.h, c.h);
        EXPECT_EQ(address.r, c.r);
    }
}

// A source over bytes in memory that counts its reads and fails, with EIO,
// every read that would reach the byte at `failAt`.
struct WatchedBytes {
    MemoryBytes memory;
    int64_t failAt = -1;
    int reads = 0;

    static long readAt(void* context, int64_t offset, void* dest, size_t count) {
        WatchedBytes* self = static_cast<WatchedBytes*>(context);
        self->reads++;
        if (self->failAt >= offset && self->failAt < offset + int64_t(count)) {
            errno = EIO;
            return -1;
        }
        ByteSource inner = memorySource(&self->memory);
        return inner.readAt(inner.context, offset, dest, count);
    }
    ByteSource source() {
        ByteSource s;
        s.context = this;
        s.readAt = readAt;
        s.size = int64_t(memory.size);
        return s;
    }
};

// Reads every sector of the selected disk; false when one does not read whole.
bool readEverySector(D88Image& image, int tracks) {
    unsigned char buffer[256];
    bool whole = true;
    for (int t = 0; t < tracks; t++)
        for (int r = 1; r <= 16; r++)
            whole = image.readSector(t, t >> 1, t & 1, r, 1, buffer, 256) == 256 && whole;
    return whole;
}

// A disk's bytes are read from the source once, in one large read, the first
// time a lookup needs them; every later lookup is answered in memory. What
// another disk read goes when it is selected, unless a Disk of it is kept.
TEST_F(ReaderTest, EachDiskIsReadOnceThenLookedUpInMemory) {
    const Bytes bytes = buildImage({markedDisk("A", 0), markedDisk("B", 0x80)});
    WatchedBytes watched{MemoryBytes{bytes.data(), bytes.size()}};
    ASSERT_TRUE(image.open(watched.source()));
    ASSERT_EQ(image.diskCount(), 2);

    int before = watched.reads;
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_EQ(watched.reads, before) << "selecting reads nothing: the index kept the header";
    EXPECT_TRUE(readEverySector(image, 8));
    EXPECT_EQ(watched.reads, before + 1) << "the disk's bytes in one read";
    EXPECT_TRUE(readEverySector(image, 8));
    EXPECT_EQ(watched.reads, before + 1) << "and never again";

    const d88::Disk kept = image.disk(0);
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_TRUE(readEverySector(image, 8));
    EXPECT_EQ(watched.reads, before + 2);
    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_TRUE(readEverySector(image, 8));
    EXPECT_EQ(watched.reads, before + 2) << "a Disk kept shares what its disk read";
    ASSERT_TRUE(image.selectDisk(1));
    EXPECT_TRUE(readEverySector(image, 8));
    EXPECT_EQ(watched.reads, before + 3) << "disk 1 was let go and is read again";
    EXPECT_FALSE(image.readFailed());
}

// A read error of the host reads like the end of the bytes where it struck
// and is remembered. A large read that fails is no answer: its bytes are
// read again, in small reads, and fail only where the host fails them.
TEST_F(ReaderTest, ReadErrorsReadLikeTheEndAndAreRemembered) {
    const Bytes bytes = buildImage({markedDisk("A", 0), markedDisk("B", 0x80)});
    WatchedBytes watched{MemoryBytes{bytes.data(), bytes.size()}};
    ASSERT_TRUE(image.open(watched.source()));
    ASSERT_TRUE(image.selectDisk(1));
    SectorRecord last[16];
    ASSERT_EQ(image.readSectorRecords(7, last, 16), 16);
    watched.failAt = last[15].dataOffset + 100;  // inside sector 16 of track 7 of disk B

    ASSERT_TRUE(image.open(watched.source()));  // read anew, with the fault
    ASSERT_TRUE(image.selectDisk(1));
    unsigned char buffer[256];
    EXPECT_EQ(image.readSector(0, 0, 0, 1, 1, buffer, 256), 256);
    EXPECT_EQ(buffer[0], uint8_t(1 ^ 0x80));
    EXPECT_FALSE(image.readFailed()) << "the failed large read was read again, in part";
    EXPECT_EQ(image.readSector(7, 3, 1, 16, 1, buffer, 256), 0);
    EXPECT_TRUE(image.readFailed());
    EXPECT_EQ(image.readError(), EIO);

    ASSERT_TRUE(image.selectDisk(0));
    EXPECT_TRUE(readEverySector(image, 8)) << "disk A's bytes lie before the fault";
    EXPECT_TRUE(image.disk(0).readFailed()) << "the image's error, whichever disk tells it";
    ASSERT_TRUE(image.open(watched.source()));
    EXPECT_FALSE(image.readFailed()) << "forgotten by the next open";
}

// Bytes past a disk's size field, and past the bytes a disk holds in memory
// (16 MiB), are read from the image when asked for.
TEST_F(ReaderTest, BytesPastWhatADiskHoldsAreReadFromTheImage) {
    TestDisk shortSize = plainDisk(2);
    shortSize.sizeField = uint32_t(shortSize.build().size() - 100);  // the last sector runs past it
    TestDisk huge;
    for (int i = 0; i < 260; i++) huge.tracks[0].push_back(sector(0, 0, 1 + i % 200, 7, 65535, uint8_t(i)));
    huge.tracks[1] = {sector(0, 1, 1, 1, 256, 0x5A)};  // starts past 16 MiB
    for (const TestDisk& d : {shortSize, huge}) {
        openDisk(d);
        const d88::Disk disk = image.disk(0);
        const int track = d.tracks.rbegin()->first;
        const Sector& s = d.tracks.rbegin()->second.back();
        SectorRecord found;
        ASSERT_TRUE(disk.findSector(track, SectorId{s.c, s.h, s.r, s.n}, &found));
        std::vector<unsigned char> data(s.data.size());
        ASSERT_EQ(disk.readData(found, data.data(), int(data.size())), int(data.size()));
        EXPECT_TRUE(data == s.data);
    }
    EXPECT_GT(image.disk(0).trackOffset(1), 16u << 20);
}

}  // namespace
