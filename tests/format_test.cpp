// SPDX-License-Identifier: MIT
// Tests of the foreign formats' signatures: each on a disk built here that
// carries it, and on near misses, one structure off, that must get no name.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fs/fat12/fat12.h"
#include "fs/format.h"
#include "image/d88_image.h"
#include "tests/d88_builder.h"
#include "tests/memory_image.h"
#include "tests/test_util.h"

using namespace d88;

using namespace d88test;

namespace {

// `cylinders` x `heads` tracks of `count` sectors of size code n, every byte
// `fill`, each cylinder c, head h at track 2c + h.
TestDisk plainDisk(int cylinders, int heads, int count, int n, uint8_t fill) {
    TestDisk d;
    d.name = "FOREIGN";
    for (int c = 0; c < cylinders; c++)
        for (int h = 0; h < heads; h++)
            for (int r = 1; r <= count; r++) {
                Sector s;
                s.c = uint8_t(c);
                s.h = uint8_t(h);
                s.r = uint8_t(r);
                s.n = uint8_t(n);
                s.data.assign(size_t(128) << n, fill);
                d.tracks[2 * c + h].push_back(s);
            }
    return d;
}

// A one-sided disk stored without gaps: cylinder c at track c.
TestDisk packed(const TestDisk& oneSided) {
    TestDisk d = oneSided;
    d.tracks.clear();
    for (const auto& [t, sectors] : oneSided.tracks) d.tracks[t / 2] = sectors;
    return d;
}

// The data of sector r of track t, found by its R field.
Bytes& sector(TestDisk& d, int t, int r) {
    for (Sector& s : d.tracks.at(t))
        if (s.r == r) return s.data;
    ADD_FAILURE() << "no sector " << r << " on track " << t;
    return d.tracks.at(t).front().data;
}

void put(Bytes& data, size_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), data.begin() + long(offset));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- Fixtures: one disk of each format --------------------------------------------

Bytes huEntry(uint8_t mode, const std::string& name13, const std::string& ext3, int start) {
    Bytes e(32, 0x00);
    e[0] = mode;
    std::fill(e.begin() + 1, e.begin() + 17, ' ');
    put(e, 1, text(name13));
    put(e, 14, text(ext3));
    e[0x11] = 0x20;  // no password
    e[0x12] = 0x00;
    e[0x13] = 0x03;  // 768 bytes
    e[0x1E] = uint8_t(start);
    e[0x1F] = uint8_t(start >> 8);
    return e;
}

// Hu-BASIC on a 2D disk: the table in sector 15 of track 0, one cluster per
// track; the directory on track 1. Two files (clusters 2, 3 and cluster 4)
// and a deleted entry whose bytes are left as they were.
TestDisk huBasicDisk() {
    TestDisk d = plainDisk(40, 2, 16, 1, 0xE5);
    Bytes& table = sector(d, 0, 15);
    table.assign(256, 0x00);
    std::fill(table.begin() + 80, table.begin() + 128, 0x8F);  // past the disk's clusters
    put(table, 0, {0x01, 0x8F, 0x03, 0x82, 0x80});
    for (int r = 1; r <= 16; r++) sector(d, 1, r).assign(256, 0xFF);
    put(sector(d, 1, 1), 0, huEntry(0x01, "HELLO", "BAS", 2));
    Bytes deleted = huEntry(0x00, "\x01\x02OLD", "\x7f", 0x4444);
    put(sector(d, 1, 1), 32, deleted);
    put(sector(d, 1, 1), 64, huEntry(0x04, "DATA FILE", "Asc", 4));
    put(sector(d, 2, 1), 0, pattern(256, 1));
    return d;
}

// The root directory of a FAT12 disk, sectors `first` to `last` counted
// from 0 on the disk, zeros as formatting leaves it but for a volume label.
void putRootDirectory(TestDisk& d, int first, int last, int perTrack, size_t bytes) {
    for (int lba = first; lba <= last; lba++)
        sector(d, lba / perTrack, lba % perTrack + 1).assign(bytes, 0x00);
    put(sector(d, first / perTrack, first % perTrack + 1), 0, text("VOLUME     \x08"));
}

// MSX-DOS style FAT12 on 2DD: 9 x 512, a jump, a parameter block, two FATs
// and the root directory after them, on into track 1.
TestDisk fat12Disk() {
    TestDisk d = plainDisk(80, 2, 9, 2, 0xE5);
    Bytes& boot = sector(d, 0, 1);
    boot.assign(512, 0x00);
    put(boot, 0, {0xEB, 0xFE, 0x90});
    put(boot, 3, text("MSX_DOS "));
    put(boot, 0x0B, {0x00, 0x02, 0x02, 0x01, 0x00, 0x02, 0x70, 0x00, 0xA0, 0x05, 0xF9, 0x03,
                     0x00, 0x09, 0x00, 0x02, 0x00});
    for (int r : {2, 5}) {
        sector(d, 0, r).assign(512, 0x00);
        put(sector(d, 0, r), 0, {0xF9, 0xFF, 0xFF, 0x03, 0xF0, 0xFF});
    }
    putRootDirectory(d, 7, 13, 9, 512);
    return d;
}

// FAT12 on 8 x 1024, its boot sector opening with "IPL4" rather than a
// jump, the parameter block where it always is.
TestDisk ipl4Disk() {
    TestDisk d = plainDisk(77, 2, 8, 3, 0xE5);
    Bytes& boot = sector(d, 0, 1);
    boot.assign(1024, 0x00);
    put(boot, 0, text("IPL4"));
    put(boot, 0x0B, {0x00, 0x04, 0x01, 0x01, 0x00, 0x02, 0xC0, 0x00, 0xD0, 0x04, 0xFE, 0x02,
                     0x00, 0x08, 0x00, 0x02, 0x00});
    sector(d, 0, 2).assign(1024, 0x00);
    put(sector(d, 0, 2), 0, {0xFE, 0xFF, 0xFF});
    putRootDirectory(d, 5, 10, 8, 1024);
    return d;
}

// N88-BASIC on 2D: track 37 holds the directory and three tables of 160
// clusters (two per track); clusters 0 to 3 and the track's own 74 and 75
// reserved; a file in cluster 72, another in clusters 10 and 11.
TestDisk n88Disk() {
    TestDisk d = plainDisk(40, 2, 16, 1, 0xFF);
    Bytes table(256, 0x00);
    std::fill(table.begin(), table.begin() + 160, 0xFF);
    put(table, 0, {0xFE, 0xFE, 0xFE, 0xFE});
    put(table, 10, {0x0B, 0xC4});
    put(table, 72, {0xC1, 0xFF, 0xFE, 0xFE});
    for (int r = 14; r <= 16; r++) sector(d, 37, r) = table;
    sector(d, 37, 13).assign(256, 0x00);
    put(sector(d, 37, 1), 0, text("HELLO BAS"));
    put(sector(d, 37, 1), 9, {0x80, 72});
    put(sector(d, 37, 1), 16, text("DATA  DAT"));
    put(sector(d, 37, 1), 25, {0x00, 10});
    put(sector(d, 37, 1), 32, {0x00, 'O', 'L', 'D', 0x01, ' ', ' ', ' ', ' ', 0x00, 0x99});
    return d;
}

// F-BASIC on 2D: the ID sector, and the table in sector 1 of track 2 with
// a file in clusters 0 and 1 and another in cluster 4.
TestDisk fBasicDisk(int heads = 2) {
    TestDisk d = plainDisk(40, heads, 16, 1, 0xE5);
    sector(d, 0, 3).assign(256, 0x00);
    put(sector(d, 0, 3), 0, text("S  "));
    Bytes& table = sector(d, 2, 1);
    table.assign(256, 0xFF);
    put(table, 0, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xC3, 0xFF, 0xFF, 0xC7});
    return d;
}

// Formatted with `fill` and never written; a boot program on track 0.
TestDisk formattedDisk(uint8_t fill) {
    TestDisk d = plainDisk(40, 2, 16, 1, fill);
    put(sector(d, 0, 1), 0, pattern(256, 7));
    put(sector(d, 0, 2), 0, pattern(256, 8));
    return d;
}

using Change = std::function<void(TestDisk&)>;

TestDisk changed(TestDisk d, const Change& change) {
    change(d);
    return d;
}

class FormatHintTest : public ::testing::Test {
protected:
    void load(const std::vector<TestDisk>& disks) {
        ASSERT_TRUE(memory.open(image, buildImage(disks)));
    }

    FormatHint hintOf(const TestDisk& disk) {
        load({disk});
        FormatHint hint;
        findFormatHint(image.disk(0), &hint);
        return hint;
    }

    struct MissCase {
        const char* what;
        TestDisk disk;
    };

    void expectNoHint(const std::vector<MissCase>& cases) {
        for (const MissCase& c : cases) {
            SCOPED_TRACE(c.what);
            FormatHint hint = hintOf(c.disk);
            EXPECT_EQ(hint.key, nullptr) << hint.key << ": " << hint.evidence;
            EXPECT_EQ(hint.name, nullptr);
            EXPECT_STREQ(hint.evidence, "");
        }
    }

    MemoryImage memory;
    D88Image image;
};

struct HintCase {
    const char* what;
    TestDisk disk;
    const char* key;
    std::string evidence;
};

// Each disk gets its format's name with what was seen, and shows no other
// signature: no format's check is a weaker reading of another's.
TEST_F(FormatHintTest, EachFormatIsNamedByItsSignatureAlone) {
    TestDisk fat12Jump = changed(fat12Disk(), [](TestDisk& d) {
        put(sector(d, 0, 1), 0, {0xE9, 0x1C, 0x00});
    });
    TestDisk blankBoot = changed(formattedDisk(0x40), [](TestDisk& d) {
        sector(d, 0, 1).assign(256, 0x40);
        sector(d, 0, 2).assign(256, 0x00);
    });
    TestDisk oneSided = plainDisk(40, 1, 16, 1, 0xFF);  // cylinder c at track 2c, no track 1
    const std::vector<HintCase> cases = {
        {"Hu-BASIC", huBasicDisk(), "hu_basic",
         "sector 15 of track 0 starts 01 8f: an allocation table of 80 clusters, 5 in use; "
         "track 1 holds 2 entries of 32 bytes, each starting at a cluster in use"},
        {"Hu-BASIC, freshly formatted",
         changed(huBasicDisk(), [](TestDisk& d) {
             for (int r = 1; r <= 16; r++) sector(d, 1, r).assign(256, 0xFF);
             put(sector(d, 0, 15), 2, {0x00, 0x00, 0x00});
         }),
         "hu_basic",
         "sector 15 of track 0 starts 01 8f: an allocation table of 80 clusters, 2 in use; "
         "track 1 holds no entry before the end marker (0xff)"},
        {"FAT12, 2DD", fat12Disk(), "fat12",
         "sector 1 of track 0: a jump, then a parameter block of 512-byte sectors, 2 per "
         "cluster, 2 FATs, media 0xf9; sector 2 of track 0 starts f9 ff ff (its FAT)"},
        {"FAT12, near jump", fat12Jump, "fat12",
         "sector 1 of track 0: a jump, then a parameter block of 512-byte sectors, 2 per "
         "cluster, 2 FATs, media 0xf9; sector 2 of track 0 starts f9 ff ff (its FAT)"},
        {"FAT12, IPL4", ipl4Disk(), "fat12",
         "sector 1 of track 0: \"IPL4\", then a parameter block of 1024-byte sectors, 1 per "
         "cluster, 2 FATs, media 0xfe; sector 2 of track 0 starts fe ff ff (its FAT)"},
        {"N88-BASIC", n88Disk(), "n88_basic",
         "sectors 14 to 16 of track 37 hold three identical allocation tables of 160 clusters: "
         "3 in use, 6 reserved (this track's 74 and 75 among them); 2 entries in sectors 1 to 12"},
        {"F-BASIC", fBasicDisk(), "f_basic",
         "sector 3 of track 0 starts \"S  \" (its ID sector); sector 1 of track 2 starts 00 ff "
         "ff ff ff: an allocation table, 3 clusters in use in 2 chains"},
        {"F-BASIC, freshly formatted",
         changed(fBasicDisk(), [](TestDisk& d) { put(sector(d, 2, 1), 5, Bytes(5, 0xFF)); }),
         "f_basic",
         "sector 3 of track 0 starts \"S  \" (its ID sector); sector 1 of track 2 starts 00 ff "
         "ff ff ff: an allocation table, no cluster in use"},
        {"F-BASIC, one side stored without gaps", packed(fBasicDisk(1)), "f_basic",
         "sector 3 of track 0 starts \"S  \" (its ID sector); sector 1 of track 1 starts 00 ff "
         "ff ff ff: an allocation table, 3 clusters in use in 2 chains"},
        {"formatted, a boot program", formattedDisk(0xE5), "formatted",
         "all 1264 sectors of tracks 1 to 79 hold only 0xe5; track 0: 2 of 16 sectors hold data"},
        {"formatted, track 0 blank", blankBoot, "formatted",
         "all 1264 sectors of tracks 1 to 79 hold only 0x40; track 0: 0 of 16 sectors hold data"},
        {"formatted, one side", oneSided, "formatted",
         "all 624 sectors of tracks 2 to 78 hold only 0xff; track 0: 0 of 16 sectors hold data"},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.what);
        FormatHint hint = hintOf(c.disk);
        ASSERT_NE(hint.key, nullptr);
        EXPECT_STREQ(hint.key, c.key);
        EXPECT_EQ(std::string(hint.evidence), c.evidence);
        for (const FileSystemFormat& format : FileSystemFormats) {
            char evidence[400] = {};
            bool own = std::strcmp(format.key, c.key) == 0;
            EXPECT_EQ(format.probe(image.disk(0), evidence, sizeof evidence), own) << format.key;
            if (own) {
                EXPECT_STREQ(hint.name, format.name);
            }
        }
    }
}

// Disks one structure away from a signature: the table's values, the
// fields that must agree, the sectors that must be there.
TEST_F(FormatHintTest, NearMissesGetNoName) {
    auto hu = [](const Change& change) { return changed(huBasicDisk(), change); };
    auto fat = [](const Change& change) { return changed(fat12Disk(), change); };
    auto n88 = [](const Change& change) { return changed(n88Disk(), change); };
    auto fb = [](const Change& change) { return changed(fBasicDisk(), change); };
    auto fmt = [](const Change& change) { return changed(formattedDisk(0xE5), change); };
    auto n88Tables = [](TestDisk& d, size_t at, uint8_t value) {
        for (int r = 14; r <= 16; r++) sector(d, 37, r)[at] = value;
    };
    const std::vector<MissCase> cases = {
        {"Hu: table starts 01 8e", hu([](TestDisk& d) { sector(d, 0, 15)[1] = 0x8E; })},
        {"Hu: next cluster past the disk's 80",
         hu([](TestDisk& d) { sector(d, 0, 15)[5] = 0x50; })},
        {"Hu: chain into a free cluster", hu([](TestDisk& d) { sector(d, 0, 15)[3] = 0x00; })},
        {"Hu: cluster pointing at itself", hu([](TestDisk& d) { sector(d, 0, 15)[4] = 0x04; })},
        {"Hu: value 0x90", hu([](TestDisk& d) { sector(d, 0, 15)[4] = 0x90; })},
        {"Hu: table of 512 bytes", hu([](TestDisk& d) {
             d.tracks[0][14].n = 2;
             d.tracks[0][14].data.resize(512, 0x00);
         })},
        {"Hu: password byte 0x00", hu([](TestDisk& d) { sector(d, 1, 1)[0x11] = 0x00; })},
        {"Hu: control byte in a name", hu([](TestDisk& d) { sector(d, 1, 1)[64 + 3] = 0x0A; })},
        {"Hu: entry starting at a free cluster", hu([](TestDisk& d) { sector(d, 1, 1)[0x1E] = 9; })},
        {"Hu: directory sector missing", hu([](TestDisk& d) { d.dropSector(1, 1); })},

        {"FAT: first FAT byte differs from the media byte",
         fat([](TestDisk& d) { sector(d, 0, 2)[0] = 0xF8; })},
        {"FAT: FAT goes on ff fe", fat([](TestDisk& d) { sector(d, 0, 2)[2] = 0xFE; })},
        {"FAT: media byte 0xef", fat([](TestDisk& d) {
             sector(d, 0, 1)[0x15] = 0xEF;
             sector(d, 0, 2)[0] = 0xEF;
         })},
        {"FAT: 256-byte sectors said, 512 stored",
         fat([](TestDisk& d) { sector(d, 0, 1)[0x0C] = 0x01; })},
        {"FAT: 3 sectors per cluster", fat([](TestDisk& d) { sector(d, 0, 1)[0x0D] = 3; })},
        {"FAT: 3 FATs", fat([](TestDisk& d) { sector(d, 0, 1)[0x10] = 3; })},
        {"FAT: no reserved sector", fat([](TestDisk& d) { sector(d, 0, 1)[0x0E] = 0; })},
        {"FAT: no jump", fat([](TestDisk& d) { put(sector(d, 0, 1), 0, {0x00, 0x00, 0x00}); })},
        {"FAT: jump without its nop", fat([](TestDisk& d) { sector(d, 0, 1)[2] = 0x00; })},
        {"FAT: FAT sector missing", fat([](TestDisk& d) { d.dropSector(0, 2); })},

        {"N88: one table differs", n88([](TestDisk& d) { sector(d, 37, 15)[40] = 0xFE; })},
        {"N88: the directory's clusters free", n88([&](TestDisk& d) { n88Tables(d, 74, 0xFF); })},
        {"N88: last cluster 0xc9", n88([&](TestDisk& d) { n88Tables(d, 72, 0xC9); })},
        {"N88: last cluster 0xc0", n88([&](TestDisk& d) { n88Tables(d, 72, 0xC0); })},
        {"N88: next cluster 160", n88([&](TestDisk& d) { n88Tables(d, 10, 0xA0); })},
        {"N88: chain into a free cluster", n88([&](TestDisk& d) { n88Tables(d, 10, 0x0C); })},
        {"N88: entry starting at a free cluster", n88([](TestDisk& d) { sector(d, 37, 1)[10] = 50; })},
        {"N88: table sector missing", n88([](TestDisk& d) { d.dropSector(37, 16); })},
        {"N88: on head 0 of cylinder 18", n88([](TestDisk& d) {
             d.tracks[36] = d.tracks[37];
             for (Sector& s : d.tracks[36]) s.h = 0;
             d.tracks[37] = plainDisk(40, 2, 16, 1, 0xFF).tracks[37];
         })},

        {"F-BASIC: ID sector \"SX \"", fb([](TestDisk& d) { sector(d, 0, 3)[1] = 'X'; })},
        {"F-BASIC: table starts 01", fb([](TestDisk& d) { sector(d, 2, 1)[0] = 0x01; })},
        {"F-BASIC: table's 4th byte 0xfe", fb([](TestDisk& d) { sector(d, 2, 1)[3] = 0xFE; })},
        {"F-BASIC: last cluster 0xc8", fb([](TestDisk& d) { sector(d, 2, 1)[9] = 0xC8; })},
        {"F-BASIC: chain into a free cluster", fb([](TestDisk& d) { sector(d, 2, 1)[5] = 0x02; })},
        {"F-BASIC: value 0xfd", fb([](TestDisk& d) { sector(d, 2, 1)[5] = 0xFD; })},
        {"F-BASIC: table on head 1", fb([](TestDisk& d) {
             sector(d, 3, 1) = sector(d, 2, 1);
             sector(d, 2, 1).assign(256, 0xE5);
         })},

        {"formatted: one sector of another fill",
         fmt([](TestDisk& d) { sector(d, 50, 7).assign(256, 0xFF); })},
        {"formatted: one byte written", fmt([](TestDisk& d) { sector(d, 79, 16)[255] = 0x00; })},
        {"formatted: a sector without data", fmt([](TestDisk& d) { sector(d, 3, 3).clear(); })},
        {"formatted: nothing past track 0", plainDisk(1, 1, 16, 1, 0xE5)},
    };
    expectNoHint(cases);
}

// This file system's disks, with files and without, show no signature.
TEST_F(FormatHintTest, ThisFileSystemShowsNoSignature) {
    FsDisk withFiles("FILES");
    withFiles.writeRun(0, 1, pattern(4096, 3));  // a boot program
    withFiles.addFile(0, "MAIN", "BAS", 2, 1, 0, pattern(700, 1));
    withFiles.addFile(1, "DATA", "", 5, 3, 0x8000, pattern(3000, 2));
    withFiles.addFile(2, "TABLES", "DAT", 37, 1, 0x4000, Bytes(4096, 0xFF));
    FsDisk blank("BLANK");
    FsDisk zeros("ZEROS");  // as a new blank disk of d88put's has it
    for (auto& [t, sectors] : zeros.disk.tracks)
        for (Sector& s : sectors) s.data.assign(256, t == 1 && s.r <= 15 ? 0xFF : 0x00);
    expectNoHint({{"with files", withFiles.disk},
                         {"blank", blank.disk},
                         {"blank, zeros past the directory", zeros.disk}});
}

// The hint is for the disk asked about; a disk showing two signatures gets
// the first in order.
TEST_F(FormatHintTest, DiskSelectionAndOrder) {
    // A Hu-BASIC disk whose sector 1 of track 0 also reads as a FAT12 boot
    // sector, with sector 2 as its FAT.
    TestDisk both = changed(huBasicDisk(), [](TestDisk& d) {
        put(sector(d, 0, 1), 0, {0xEB, 0x3C, 0x90});
        put(sector(d, 0, 1), 0x0B, {0x00, 0x01, 0x01, 0x01, 0x00, 0x01, 0x40, 0x00, 0x00, 0x05,
                                    0xFD, 0x01, 0x00, 0x10, 0x00, 0x02, 0x00});
        put(sector(d, 0, 2), 0, {0xFD, 0xFF, 0xFF});
    });
    TestDisk second = fBasicDisk();
    second.name = "SECOND";
    load({FsDisk("OWN").disk, second, both, n88Disk()});
    const char* expected[] = {nullptr, "f_basic", "hu_basic", "n88_basic"};
    for (int disk = 0; disk < 4; disk++) {
        SCOPED_TRACE(disk);
        FormatHint hint;
        EXPECT_EQ(findFormatHint(image.disk(disk), &hint), expected[disk] != nullptr);
        EXPECT_STREQ(hint.key == nullptr ? "" : hint.key, expected[disk] ? expected[disk] : "");
    }
    char evidence[192];
    EXPECT_TRUE(probeFat12(image.disk(2), evidence, sizeof evidence)) << "FAT12 too";

    FormatHint hint;
    EXPECT_FALSE(findFormatHint(image.disk(4), &hint));
    EXPECT_FALSE(findFormatHint(image.disk(-1), &hint));
    EXPECT_EQ(hint.key, nullptr);
}

}  // namespace
