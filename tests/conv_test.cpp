// SPDX-License-Identifier: MIT
// conv_test.cpp - d88conv: a disk to a raw image and back over every common
// geometry, each irregularity a raw image cannot hold refused at its first
// place, split and join byte for byte, and the outputs' safety.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image/d88_image.h"
#include "image/raw_image.h"
#include "programs/d88conv/conv.h"
#include "programs/d88conv/conv_words.h"
#include "tests/d88_builder.h"
#include "tests/run_program.h"
#include "tests/test_util.h"
#include "web/page_raw.h"

using namespace d88;
using namespace d88test;
namespace fs = std::filesystem;

namespace {

// A regular disk: `cylinders` × `heads` tracks of `sectors` sectors of 128 << n
// bytes, numbered from 1, each track at entry 2c + h, the data a pattern.
TestDisk regularDisk(int cylinders, int heads, int sectors, int n) {
    TestDisk disk;
    disk.name = "REGULAR";
    // Each sector gets the next seed, so no two sectors share data, and a sector written in the
    // wrong place changes the bytes the tests compare.
    unsigned seed = 1;
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < heads; h++)
            for (int r = 1; r <= sectors; r++) {
                Sector s;
                s.c = uint8_t(c);
                s.h = uint8_t(h);
                s.r = uint8_t(r);
                s.n = uint8_t(n);
                // The data length follows the size code: n = 1 gives 128 << 1 = 256 bytes, and n =
                // 3 gives 1024.
                s.data = pattern(size_t(128) << n, seed++);
                // Head h of cylinder c goes to track entry 2c + h. For example, cylinder 3 head 1
                // lands at entry 7, and a one-sided disk fills only the even entries.
                disk.tracks[c * 2 + h].push_back(s);
            }
    return disk;
}

// The raw image a regular disk makes: its sectors' data in order.
Bytes rawOf(const TestDisk& disk) {
    // The sectors are joined in the order the tracks container yields them, and within each track
    // in the order they were pushed (r rising). The tests compare this against the converter's
    // output, so that order has to be the raw image's cylinder, head and sector order.
    Bytes raw;
    for (const auto& [track, sectors] : disk.tracks)
        for (const Sector& s : sectors) raw.insert(raw.end(), s.data.begin(), s.data.end());
    return raw;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Keeps an image's bytes, the memory view over them and the opened D88Image together, so the image
// reads from storage that lives as long as it does.
struct Opened {
    Bytes bytes;
    MemoryBytes memory;
    D88Image image;

    explicit Opened(Bytes b) : bytes(std::move(b)) {
        // The view is set here, after `bytes` has taken the moved buffer, so it points at the
        // member's data and not at the emptied argument.
        memory = MemoryBytes{bytes.data(), bytes.size()};
        // The image reads through a pointer to the `memory` member, so that member must stay where
        // it is for as long as `image` is used.
        image.open(memorySource(&memory));
    }
};

// ---- The raw layout ---------------------------------------------------------

// Every geometry of the table: its raw image goes to a D88 disk with the
// table's media type and comes back the same bytes.
TEST(RawImage, EveryCommonGeometryGoesThereAndBack) {
    int count = 0;
    // The table comes back as a pointer, and its entry count comes back through `count`.
    const KnownGeometry* known = knownGeometries(&count);
    ASSERT_GE(count, 8);
    for (int i = 0; i < count; i++) {
        const RawGeometry& g = known[i].geometry;
        SCOPED_TRACE(known[i].name + std::string(" ") + std::to_string(g.sectors) + "x" +
                     std::to_string(g.sectorSize));
        // The pattern is exactly the geometry's byte count, and its seed differs for each entry.
        Bytes raw = pattern(size_t(g.bytes()), unsigned(i + 7));
        std::vector<unsigned char> d88;
        ASSERT_TRUE(d88OfRawImage(raw.data(), raw.size(), g, "NAME", 4, known[i].mediaType, &d88));
        Opened opened(d88);
        ASSERT_EQ(opened.image.diskCount(), 1);
        Disk disk = opened.image.disk(0);
        EXPECT_EQ(disk.header().mediaType, known[i].mediaType);
        EXPECT_STREQ(disk.header().name, "NAME");
        // With only one disk, the header's size field must equal the whole output's length.
        EXPECT_EQ(disk.header().size, d88.size());
        RawPlan plan;
        ASSERT_TRUE(planRawImage(disk, &plan));
        EXPECT_EQ(plan.geometry.cylinders, g.cylinders);
        EXPECT_EQ(plan.geometry.heads, g.heads);
        EXPECT_EQ(plan.geometry.sectors, g.sectors);
        EXPECT_EQ(plan.geometry.sectorSize, g.sectorSize);
        // A clean regular disk gives no notes: nothing was filled and nothing carries a status,
        // deleted mark or density to report.
        EXPECT_TRUE(plan.notes.empty());
        std::vector<unsigned char> back;
        // A fill of -1 means no fill byte, so any missing sector would refuse the image (see
        // FillAndNotes).
        ASSERT_TRUE(rawImageBytes(disk, &plan, -1, &back));
        EXPECT_TRUE(back == raw);
    }
}

TEST(RawImage, SizesOfTheTableAndTheirCollisions) {
    // The array and the capacity passed with it are both 8. geometriesOfSize returns how many
    // entries match.
    const KnownGeometry* found[8];
    // 77 × 2 × 8 × 1024 = 1261568, so this size maps to 2HD alone.
    EXPECT_EQ(geometriesOfSize(1261568, found, 8), 1);
    EXPECT_EQ(found[0]->mediaType, MediaType2HD);
    // 40 × 1 × 16 × 256 = 163840, and the one match found is one-sided.
    EXPECT_EQ(geometriesOfSize(163840, found, 8), 1);
    EXPECT_EQ(found[0]->geometry.heads, 1);
    // 80 × 2 × 16 × 256 and 80 × 2 × 8 × 512 are both 655360 bytes.
    ASSERT_EQ(geometriesOfSize(655360, found, 8), 2);
    EXPECT_NE(found[0]->geometry.sectors, found[1]->geometry.sectors);
    // Being one byte off any table size matches nothing.
    EXPECT_EQ(geometriesOfSize(655361, found, 8), 0);
    // Media type from the geometry where none is in the table.
    EXPECT_EQ(mediaTypeOf(RawGeometry{77, 2, 8, 1024, 1}), MediaType2HD);
    EXPECT_EQ(mediaTypeOf(RawGeometry{80, 2, 16, 256, 1}), MediaType2DD);
    EXPECT_EQ(mediaTypeOf(RawGeometry{35, 1, 16, 256, 1}), MediaType2D);
    // The track table has 164 entries, so 83 cylinders × 2 heads = 166 tracks cannot fit.
    EXPECT_FALSE(geometryFitsD88(RawGeometry{83, 2, 16, 256, 1}));
    EXPECT_FALSE(geometryFitsD88(RawGeometry{40, 3, 16, 256, 1}));
    // 300 is not 128 << n for any n, so no size code can describe it.
    EXPECT_FALSE(geometryFitsD88(RawGeometry{40, 2, 16, 300, 1}));
    EXPECT_FALSE(geometryFitsD88(RawGeometry{40, 2, 256, 256, 1}));
}

// The media byte lies; the tracks tell: a 2HD layout under a 2D media
// byte, and one-sided disks stored at every other entry or without gaps.
TEST(RawImage, GeometryComesFromTheTracks) {
    // Eight 1024-byte sectors on each of 2 sides is a 2HD layout, yet the header says 2D. The plan
    // has to trust the tracks.
    TestDisk towns = regularDisk(3, 2, 8, 3);
    towns.mediaType = MediaType2D;
    // With one head, regularDisk uses only entries 0, 2, 4 and 6.
    TestDisk everyOther = regularDisk(4, 1, 16, 1);
    TestDisk withoutGaps;
    // Here cylinder c sits at entry c, with entries 0 to 3 back to back and no head set on the
    // IDs.
    for (int c = 0; c < 4; c++)
        for (int r = 1; r <= 16; r++) {
            Sector s;
            s.c = uint8_t(c);
            s.r = uint8_t(r);
            s.data = pattern(256, unsigned(c * 16 + r));
            withoutGaps.tracks[c].push_back(s);
        }
    struct Case {
        const char* what;
        TestDisk disk;
        RawGeometry geometry;
    } cases[] = {
        {"2HD under a 2D byte", towns, {3, 2, 8, 1024, 1}},
        {"one side, every other entry", everyOther, {4, 1, 16, 256, 1}},
        {"one side, without gaps", withoutGaps, {4, 1, 16, 256, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Opened opened(c.disk.build());
        RawPlan plan;
        ASSERT_TRUE(planRawImage(opened.image.disk(0), &plan));
        // Comparing the text forms makes a failure print both geometries in a readable way.
        EXPECT_EQ(geometryText(plan.geometry), geometryText(c.geometry));
        std::vector<unsigned char> raw;
        ASSERT_TRUE(rawImageBytes(opened.image.disk(0), &plan, -1, &raw));
        // rawOf fits all three layouts, because each one keeps its sectors in entry order.
        EXPECT_TRUE(raw == rawOf(c.disk));
    }
}

// Each irregularity refuses the disk, and the first fault is the first place
// that shows it, in the raw image's order.
TEST(RawImage, IrregularitiesAreRefusedAtTheirFirstPlace) {
    struct Case {
        const char* what;
        std::function<void(TestDisk&)> spoil;
        RawFault fault;
        int cylinder, head, r;
    } cases[] = {
        {"a sector of another size", [](TestDisk& d) {
             // Entry 3, index 4 is cylinder 1, head 1, sector 5.
             d.tracks[3][4].n = 2;
             d.tracks[3][4].data.resize(512);
         }, RawFault::SizeDiffers, 1, 1, 5},
        {"a missing sector", [](TestDisk& d) { d.dropSector(2, 7); },
         RawFault::MissingSector, 1, 0, 7},
        {"a missing track", [](TestDisk& d) { d.tracks.erase(3); },
         RawFault::MissingSector, 1, 1, 1},
        {"a duplicated ID", [](TestDisk& d) { d.tracks[4][9].r = 3; },
         RawFault::DuplicateSector, 2, 0, 3},
        {"an extra sector", [](TestDisk& d) {
             // This copies cylinder 0, head 1, sector 1 and numbers it 17, one past the 16 its
             // track should hold.
             Sector s = d.tracks[1][0];
             s.r = 17;
             d.tracks[1].push_back(s);
         }, RawFault::ExtraSector, 0, 1, 17},
        {"data shorter than its size", [](TestDisk& d) { d.tracks[5][15].data.resize(200); },
         RawFault::ShortData, 2, 1, 16},
        {"data longer than its size", [](TestDisk& d) { d.tracks[0][2].data.resize(300); },
         RawFault::LongData, 0, 0, 3},
        {"an ID of another cylinder", [](TestDisk& d) { d.tracks[2][0].c = 9; },
         RawFault::MisplacedId, 1, 0, 1},
        {"the image ending inside a sector", [](TestDisk& d) { d.cutAt = d.build().size() - 10; },
         RawFault::ShortData, 2, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an undamaged disk, so the only fault is the one the case adds.
        TestDisk disk = regularDisk(3, 2, 16, 1);
        c.spoil(disk);
        Opened opened(disk.build());
        ASSERT_EQ(opened.image.diskCount(), 1);
        RawPlan plan;
        EXPECT_FALSE(planRawImage(opened.image.disk(0), &plan));
        ASSERT_FALSE(plan.faults.empty());
        const RawFinding& first = plan.faults.front();
        EXPECT_EQ(int(first.fault), int(c.fault));
        EXPECT_EQ(first.place.cylinder, c.cylinder);
        EXPECT_EQ(first.place.head, c.head);
        EXPECT_EQ(first.place.id.r, c.r);
        std::vector<unsigned char> raw;
        // A refused plan must yield no bytes even when asked, and must leave the output empty.
        EXPECT_FALSE(rawImageBytes(opened.image.disk(0), &plan, -1, &raw));
        EXPECT_TRUE(raw.empty());
    }
    // A disk with no tracks at all is refused as having no sectors. at(0) throws rather than
    // reading past an empty list.
    TestDisk empty;
    Opened opened(empty.build());
    RawPlan plan;
    EXPECT_FALSE(planRawImage(opened.image.disk(0), &plan));
    EXPECT_EQ(int(plan.faults.at(0).fault), int(RawFault::NoSectors));
}

// A fill byte stands for missing sectors only, and names each; error
// statuses, deleted marks and single density are copied and named.
TEST(RawImage, FillAndNotes) {
    TestDisk disk = regularDisk(2, 2, 16, 1);
    // Entry 1 is cylinder 0, head 1, so sector 4 is missing there. That is the only fault a fill
    // can mend.
    disk.dropSector(1, 4);
    // Entry 2 is cylinder 1, head 0. Its first three sectors carry a status, a deleted mark and
    // single density, and these are noted but not refused.
    disk.tracks[2][0].status = StatusDataCrcError;
    disk.tracks[2][1].deletedMark = DeletedDataMark;
    disk.tracks[3][2].density = SingleDensity;
    Opened opened(disk.build());
    RawPlan plan;
    ASSERT_FALSE(planRawImage(opened.image.disk(0), &plan));
    // The plan refuses the disk, yet it counts as fillable because its only fault is the missing
    // sector.
    EXPECT_TRUE(plan.fillable());
    EXPECT_EQ(plan.missingCount, 1);
    std::vector<unsigned char> raw;
    // Without a fill byte (-1), the missing sector still refuses the whole image.
    EXPECT_FALSE(rawImageBytes(opened.image.disk(0), &plan, -1, &raw));
    ASSERT_TRUE(rawImageBytes(opened.image.disk(0), &plan, 0xE5, &raw));
    ASSERT_EQ(raw.size(), size_t(2 * 2 * 16 * 256));
    // The gap sits at (track 1 × 16 + sector 4 − 1) × 256 = 19 × 256 = 4864.
    size_t missing = (1 * 16 + 3) * 256;
    EXPECT_EQ(Bytes(raw.begin() + missing, raw.begin() + missing + 256), Bytes(256, 0xE5));
    // Entry 2 starts at 2 × 16 × 256 = 8192, and its data is copied as stored despite the CRC
    // status.
    EXPECT_EQ(Bytes(raw.begin() + 2 * 16 * 256, raw.begin() + 2 * 16 * 256 + 256),
              disk.tracks[2][0].data);
    // The notes list the three marked sectors first and the fill last, even though the filled
    // sector comes earlier in the image.
    ASSERT_EQ(plan.notes.size(), 4u);
    EXPECT_EQ(int(plan.notes[0].kind), int(RawNoteKind::ErrorStatus));
    EXPECT_EQ(plan.notes[0].place.status, StatusDataCrcError);
    EXPECT_EQ(int(plan.notes[1].kind), int(RawNoteKind::DeletedData));
    EXPECT_EQ(int(plan.notes[2].kind), int(RawNoteKind::SingleDensityData));
    EXPECT_EQ(int(plan.notes[3].kind), int(RawNoteKind::Filled));
    EXPECT_EQ(plan.notes[3].place.id.r, 4);

    // Other faults are not mended by a fill.
    disk.tracks[0][0].data.resize(100);
    Opened spoilt(disk.build());
    ASSERT_FALSE(planRawImage(spoilt.image.disk(0), &plan));
    EXPECT_FALSE(plan.fillable());
    EXPECT_FALSE(rawImageBytes(spoilt.image.disk(0), &plan, 0, &raw));
}

// The page's answers: the same bytes as d88conv's library code, and why not
// in plain words, never the command line's.
TEST(PageRaw, SameBytesAndPlainWords) {
    // Disk a is 2 × 2 × 16 × 256 = 16384 bytes. Disk b, on entry 2 (cylinder 1, side 0), has a
    // sector numbered 32 instead of 1.
    TestDisk a = regularDisk(2, 2, 16, 1), b = regularDisk(3, 2, 8, 3);
    b.tracks[2][0].r = 32;
    Bytes image = buildImage({a, b});
    Opened opened(image);
    std::vector<unsigned char> raw;
    std::string answer;
    // The answer is JSON that carries the extension the page proposes and a sentence giving the
    // geometry and size.
    ASSERT_TRUE(pageRawImage(opened.image, 0, &raw, &answer));
    EXPECT_TRUE(raw == rawOf(a));
    EXPECT_EQ(answer, "{\"ok\":true,\"extension\":\".2d\",\"message\":\"2 cylinders, 2 sides, 16 "
                      "sectors of 256 bytes: 16384 bytes.\"}");
    // Disk 1 is refused, with no bytes and a message written for the page.
    EXPECT_FALSE(pageRawImage(opened.image, 1, &raw, &answer));
    EXPECT_TRUE(raw.empty());
    EXPECT_TRUE(contains(answer, "This disk cannot be saved as a raw image: cylinder 1, side 0 "
                                 "has a sector 32 besides the 8 sectors its tracks hold (and 1 "
                                 "more places like it)."))
        << answer;
    // The page's wording must not mention options such as `--fill`, which only the command line
    // has.
    EXPECT_FALSE(contains(answer, "--")) << answer;
    // Index 2 is past the image's two disks.
    EXPECT_FALSE(pageRawImage(opened.image, 2, &raw, &answer));

    std::vector<unsigned char> disk;
    std::string bytes(image.begin(), image.end());
    // The D88 answer for disk 1 is that disk's own bytes, even though it could not become a raw
    // image.
    ASSERT_TRUE(pageDiskImage(opened.image, 1, bytes, &disk, &answer));
    EXPECT_TRUE(disk == b.build());
}

// ---- The program -------------------------------------------------------------

struct Outcome {
    // Stays -1 unless runConv returns a status.
    int status = -1;
    std::string out, err;
};

std::string readStream(FILE* stream) {
    // runConv leaves the position at the end of what it wrote, so the stream is rewound before
    // reading.
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
    // Closing the stream ends the temporary file that tmpfile made, so each stream can be read
    // only once.
    std::fclose(stream);
    return text;
}

class ConvTest : public ::testing::Test {
protected:
    Outcome conv(std::vector<std::string> args) {
        // The program name goes in argv[0], as a real command line would have it.
        args.insert(args.begin(), "d88conv");
        std::vector<char*> argv;
        // The pointers aim into `args`, which outlives the call.
        for (std::string& arg : args) argv.push_back(arg.data());
        // argv ends with a null pointer, which argc does not count.
        argv.push_back(nullptr);
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        Outcome outcome;
        outcome.status = runConv(int(args.size()), argv.data(), out, err);
        outcome.out = readStream(out);
        outcome.err = readStream(err);
        return outcome;
    }
    std::string path(const std::string& name) { return folder / name; }
    Bytes read(const std::string& name) {
        std::string text = readText(path(name));
        return Bytes(text.begin(), text.end());
    }
    // The names in the folder.
    std::vector<std::string> names() {
        std::vector<std::string> found;
        // Sorting the directory listing makes the checks against a fixed list independent of
        // listing order.
        for (const auto& entry : fs::directory_iterator(folder.path()))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    TempFolder folder;
};

TEST_F(ConvTest, ToRawAndBackKeepsEverySector) {
    TestDisk disk = regularDisk(77, 2, 8, 3);
    // The raw output holds no media byte, so converting back must take 2HD from the 1261568-byte
    // size.
    disk.mediaType = MediaType2D;  // as the FM TOWNS image says
    ASSERT_TRUE(writeFile(path("in.d88"), disk.build()));
    Outcome r = conv({path("in.d88"), path("disk.hdm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // 77 × 2 × 8 × 1024 = 1261568 bytes, reported in the output.
    EXPECT_TRUE(contains(r.out, "77,2,8,1024 (1261568 bytes)")) << r.out;
    EXPECT_TRUE(read("disk.hdm") == rawOf(disk));
    r = conv({path("disk.hdm"), path("back.d88"), "--name", "BACK"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "2HD")) << r.out;
    Bytes back = read("back.d88");
    TestDisk expected = disk;
    expected.name = "BACK";
    // The round trip changes only the name and the media type. Every sector and the whole layout
    // must match the builder's.
    expected.mediaType = MediaType2HD;
    EXPECT_TRUE(back == expected.build());
    // --to says it where the extension does not.
    r = conv({path("in.d88"), path("disk.bin")});
    // An extension the program does not recognize leaves the direction unknown, so it asks for
    // --to.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "--to raw or --to d88")) << r.err;
    EXPECT_EQ(conv({"--to", "raw", path("in.d88"), path("disk.bin")}).status, 0);
    EXPECT_TRUE(read("disk.bin") == rawOf(disk));
}

TEST_F(ConvTest, RefusalsAndWarningsNameThePlace) {
    TestDisk disk = regularDisk(40, 2, 16, 1);
    // Entry 5 is cylinder 2, head 1, so sector 9 is dropped there. Entry 6 is cylinder 3, head 0,
    // and its sector 1 carries a CRC status.
    disk.dropSector(5, 9);
    disk.tracks[6][0].status = StatusDataCrcError;
    ASSERT_TRUE(writeFile(path("in.d88"), disk.build()));
    Outcome r = conv({path("in.d88"), path("out.2d")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "disk 0 cannot be written as a raw image: cylinder 2 head 1 "
                                "sector 9: missing; nothing written"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "--fill BYTE writes the 1 missing sectors")) << r.err;
    // A refusal leaves only the input in the folder.
    EXPECT_EQ(names(), std::vector<std::string>{"in.d88"});

    r = conv({path("in.d88"), path("out.2d"), "--fill", "0xE5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Even on success, each filled sector and each copied status is reported on stderr, with the
    // place named.
    EXPECT_TRUE(contains(r.err, "cylinder 2 head 1 sector 9: missing, written as 0xE5")) << r.err;
    EXPECT_TRUE(contains(r.err, "cylinder 3 head 0 sector 1: error status 0xB0 (data CRC error): "
                                "copied as stored"))
        << r.err;

    // A multi-disk image needs --disk.
    ASSERT_TRUE(writeFile(path("two.d88"), buildImage({regularDisk(2, 2, 16, 1),
                                                       regularDisk(3, 2, 16, 1)})));
    r = conv({path("two.d88"), path("two.2d")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "it holds 2 disks: choose one with --disk N")) << r.err;
    // The disk index counts from 0, so --disk 1 picks the 3-cylinder disk.
    r = conv({path("two.d88"), path("two.2d"), "--disk", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read("two.2d") == rawOf(regularDisk(3, 2, 16, 1)));
}

TEST_F(ConvTest, RawSizesThatSayNoOneGeometry) {
    // 655360 is both 80 × 2 × 16 × 256 and 80 × 2 × 8 × 512, so the size alone cannot choose.
    ASSERT_TRUE(writeFile(path("a.2dd"), pattern(655360, 3)));
    Outcome r = conv({path("a.2dd"), path("a.d88")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "655360 bytes is 80,2,16,256 or 80,2,8,512: choose with "
                                "--geometry"))
        << r.err;
    r = conv({path("a.2dd"), path("a.d88"), "--geometry", "80,2,8,512"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "2DD disk, 80,2,8,512")) << r.out;

    ASSERT_TRUE(writeFile(path("odd.img"), pattern(1000, 3)));
    r = conv({path("odd.img"), path("odd.d88")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "1000 bytes, the size of no common geometry")) << r.err;
    EXPECT_TRUE(contains(r.err, "1261568 (2HD 77,2,8,1024)")) << r.err;
    // A given geometry must match the size: 40 × 2 × 16 × 256 = 327680, not 1000.
    r = conv({path("odd.img"), path("odd.d88"), "--geometry", "40,2,16,256"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "where --geometry 40,2,16,256 makes 327680")) << r.err;
    EXPECT_FALSE(fs::exists(path("a.d88")) && fs::exists(path("odd.d88")));
    // A refused conversion writes no output.
    EXPECT_FALSE(fs::exists(path("odd.d88")));
}

// A D88 image written as one is rewritten: tracks in the table's order, a
// size field that is right, a table of 164 entries; every sector as it was.
TEST_F(ConvTest, RewriteKeepsEverySectorInTheSimplestLayout) {
    TestDisk normal = regularDisk(3, 2, 16, 1);
    normal.name = "TANGLED";
    normal.tracks[1][3].status = StatusDataCrcError;
    // Track 0's records stored after track 1's, and a wrong size field.
    TestDisk tangled = normal;
    // Swapping the two tracks' records and then swapping their table entries keeps the same
    // logical disk, with track 0's records stored after track 1's.
    std::swap(tangled.tracks[0], tangled.tracks[1]);
    Bytes built = tangled.build();
    // Each table entry is a 4-byte little-endian offset, so table entries 0 and 1 are read at
    // HeaderTrackTable and HeaderTrackTable + 4.
    tangled.tableOverride[0] = getLe32(built.data() + HeaderTrackTable + 4);
    tangled.tableOverride[1] = getLe32(built.data() + HeaderTrackTable);
    tangled.sizeField = 123456;
    // The last disk: a wrong size field of one before it would hide the next.
    Bytes image = buildImage({normal, tangled});
    ASSERT_TRUE(writeFile(path("tangled.d88"), image));
    Outcome r = conv({path("tangled.d88"), path("plain.d88")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "2 disks with tracks in order and size fields right")) << r.out;
    // The rewrite must equal two plain builds of the same disk, with records, size field and table
    // as the builder lays them out.
    EXPECT_TRUE(read("plain.d88") == buildImage({normal, normal}));
    // One disk alone, and a disk whose header gives its size though the
    // image is named as a raw one.
    r = conv({"--disk", "1", path("tangled.d88"), path("one.d77")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read("one.d77") == normal.build());
    fs::rename(path("one.d77"), path("one.img"));
    // Though the name looks raw, --to d88 on a file whose header gives its size rewrites it as a
    // D88.
    r = conv({"--to", "d88", path("one.img"), path("again.d88")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read("again.d88") == normal.build());
    // A D88 rewrite keeps each disk's own header, so --name is refused.
    r = conv({path("tangled.d88"), path("x.d88"), "--name", "X"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "--geometry and --name have no use")) << r.err;
}

TEST_F(ConvTest, SplitThenJoinIsByteIdentical) {
    TestDisk a = regularDisk(2, 2, 16, 1), b = regularDisk(3, 1, 8, 2), c = regularDisk(1, 2, 9, 2);
    b.writeProtect = WriteProtected;
    // Table entry 40 gets a value that does not fit the disk. Split and join must still carry this
    // header through unchanged.
    c.tableOverride[40] = 0x12345;  // a header kept as it is, odd entries and all
    Bytes image = buildImage({a, b, c});
    ASSERT_TRUE(writeFile(path("all.d77"), image));
    fs::path start = fs::current_path();
    // The working directory is moved into the folder so that the relative input name gives
    // relative output names.
    fs::current_path(folder.path());
    Outcome r = conv({"--split", "all.d77"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Split names each part with the input's base, a three-digit index and the input's extension.
    EXPECT_EQ(names(), (std::vector<std::string>{"all-000.d77", "all-001.d77", "all-002.d77",
                                                 "all.d77"}));
    EXPECT_TRUE(read("all-001.d77") == b.build());
    EXPECT_TRUE(read("all-002.d77") == c.build());
    r = conv({"--join", "all-000.d77", "all-001.d77", "all-002.d77", "-o", "again.d77"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Joining the parts in order must give back the original image byte for byte.
    EXPECT_TRUE(read("again.d77") == image);
    // A pattern of one's own.
    r = conv({"--split", "all.d77", "-o", path("part-#.d88")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read("part-2.d88") == c.build());
    fs::current_path(start);
}

TEST_F(ConvTest, JoinRefusesWhatWouldNotReadBack) {
    // One cylinder, one head and one 128-byte sector make the smallest disk, and 33 copies fill
    // the first input.
    TestDisk one = regularDisk(1, 1, 1, 0);
    std::vector<TestDisk> many(33, one);
    ASSERT_TRUE(writeFile(path("33.d88"), buildImage(many)));
    // Joining the same file twice gives 33 + 33 = 66 disks.
    Outcome r = conv({"--join", path("33.d88"), path("33.d88"), "-o", path("66.d88")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "66 disks or more: an image holds at most 64")) << r.err;
    Bytes trailing = one.build();
    // Five zero bytes after the last disk's size make an input whose bytes a join could not read
    // back.
    trailing.resize(trailing.size() + 5, 0);
    ASSERT_TRUE(writeFile(path("trailing.d88"), trailing));
    r = conv({"--join", path("33.d88"), path("trailing.d88"), "-o", path("x.d88")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "5 bytes after its last disk")) << r.err;
    // Neither refused join wrote anything.
    EXPECT_EQ(names(), (std::vector<std::string>{"33.d88", "trailing.d88"}));
    // --disk has no meaning for a join, so it is refused.
    EXPECT_EQ(conv({"--join", path("33.d88"), path("33.d88"), "--disk", "1", "-o", path("y.d88")})
                  .status,
              1);
}

// Nothing is written over an input, under any of its names, nor over an
// existing file without --force; with it, the file is replaced whole.
TEST_F(ConvTest, OutputsNeverReplaceInputsAndNeedForce) {
    TestDisk disk = regularDisk(40, 2, 16, 1);
    Bytes image = disk.build();
    ASSERT_TRUE(writeFile(path("in.d88"), image));
    // A hard link and a symbolic link give the input two more names. Each must be refused as an
    // output, even with --force.
    ASSERT_EQ(::link(path("in.d88").c_str(), path("hard.2d").c_str()), 0);
    ASSERT_EQ(::symlink(path("in.d88").c_str(), path("soft.2d").c_str()), 0);
    for (const char* output : {"in.d88", "hard.2d", "soft.2d"}) {
        SCOPED_TRACE(output);
        Outcome r = conv({"--force", "--to", "raw", path("in.d88"), path(output)});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "that is an input")) << r.err;
        EXPECT_TRUE(read("in.d88") == image);
    }
    ASSERT_EQ(::link(path("in.d88").c_str(), path("hard-0.d88").c_str()), 0);
    // The split pattern's first output, hard-0.d88, is a hard link to the input, so the split is
    // refused before anything is written.
    Outcome r = conv({"--split", path("in.d88"), "-o", path("hard-#.d88")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "that is an input")) << r.err;
    ASSERT_TRUE(writeFile(path("old.2d"), Bytes{1, 2, 3}));
    r = conv({path("in.d88"), path("old.2d")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "exists already (--force replaces it)")) << r.err;
    EXPECT_TRUE(read("old.2d") == (Bytes{1, 2, 3}));
    r = conv({path("in.d88"), path("old.2d"), "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With --force, the old three bytes are replaced by the whole raw image.
    EXPECT_TRUE(read("old.2d") == rawOf(disk));
    // A folder is never replaced.
    fs::create_directory(path("dir.2d"));
    r = conv({path("in.d88"), path("dir.2d"), "--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::is_directory(path("dir.2d")));
    // The new file has the usual permissions, not a temporary file's.
    mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat status;
    ASSERT_EQ(::stat(path("old.2d").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
    // The listing shows no temporary files left behind, and the folder, the links and the input
    // are unchanged.
    EXPECT_EQ(names(), (std::vector<std::string>{"dir.2d", "hard-0.d88", "hard.2d", "in.d88",
                                                 "old.2d", "soft.2d"}));
}

// SIGINT, SIGTERM and SIGHUP once the output's temporary file has its name,
// just before the rename, and while a new one is flushed; SIGKILL then too:
// the process ends with the signal, the old output (or none) is there, and
// no temporary file is left.
TEST_F(ConvTest, InterruptionsLeaveNothingBehind) {
    ReadFaults tracer;
    // The test is skipped where the tracer cannot run, and the tracer gives the reason.
    if (!tracer.available()) GTEST_SKIP() << tracer.why();
    ASSERT_TRUE(writeFile(path("in.d88"), regularDisk(40, 2, 16, 1).build()));
    struct Case {
        const char* syscall;
        const char* signal;
        int number;
        bool existing;
    };
    // Each case names a system call and a signal to deliver at it, and says whether an old output
    // exists that must survive.
    for (const Case& c : {Case{"linkat", "SIGINT", SIGINT, true},
                          Case{"linkat", "SIGTERM", SIGTERM, true},
                          Case{"fsync", "SIGHUP", SIGHUP, true},
                          Case{"fsync", "SIGINT", SIGINT, false},
                          Case{"fsync", "SIGKILL", SIGKILL, false}}) {
        SCOPED_TRACE(std::string(c.signal) + " at " + c.syscall +
                     (c.existing ? " over an existing file" : " for a new one"));
        fs::remove(path("out.2d"));
        if (c.existing) {
            ASSERT_TRUE(writeFile(path("out.2d"), Bytes{'o', 'l', 'd'}));
        }
        // The built program runs inside the folder, so the relative names resolve there.
        std::vector<std::string> argv = {D88CONV_PATH, "in.d88", "out.2d"};
        if (c.existing) argv.push_back("--force");
        RunResult r = tracer.runInjected(argv, folder.path(),
                                         {std::string(c.syscall) + ":signal=" + c.signal});
        // A process ended by a signal is reported as 128 plus the signal number. For example,
        // SIGINT (2) gives 130 and SIGKILL (9) gives 137.
        EXPECT_EQ(r.status, 128 + c.number) << r.err;
        std::vector<std::string> left = names();
        if (c.existing) {
            // An old output keeps its three bytes, and nothing else appears beside the input.
            EXPECT_EQ(left, (std::vector<std::string>{"in.d88", "out.2d"}));
            EXPECT_TRUE(read("out.2d") == (Bytes{'o', 'l', 'd'}));
        } else {
            EXPECT_EQ(left, std::vector<std::string>{"in.d88"});
        }
    }
}

TEST_F(ConvTest, CommandLineMistakes) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no image given"},
        {{"a.d88"}, "give one image and one file to write"},
        {{"a.d88", "b.2d", "c.2d"}, "give one image and one file to write"},
        {{"--fill", "256", "a.d88", "b.2d"}, "bad --fill '256'"},
        {{"--geometry", "40,2,16", "a.2d", "b.d88"}, "bad --geometry '40,2,16'"},
        {{"--to", "dsk", "a.d88", "b"}, "bad --to 'dsk'"},
        {{"--split", "--join", "a.d88"}, "--split and --join go one at a time"},
        {{"--join", "a.d88", "b.d88"}, "--join needs -o OUT"},
        {{"--split", "a.d88", "--fill", "0"}, "have no use there"},
        {{"--name", "SEVENTEEN BYTES!!", "a.2d", "b.d88"}, "longer than a disk name's 16 bytes"},
    };
    for (const Case& c : cases) {
        Outcome r = conv(c.args);
        EXPECT_EQ(r.status, 1);
        // rfind at position 0 returns 0 only when the text starts with the prefix.
        EXPECT_EQ(r.err.rfind("d88conv: ", 0), 0u) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_TRUE(contains(r.err, "Try 'd88conv --help'")) << r.err;
    }
    // No mistake leaves any file in the folder.
    EXPECT_TRUE(names().empty());
}

}  // namespace
