// SPDX-License-Identifier: MIT
// Tests of the N88-BASIC reader: files of each kind on each layout of disk,
// chains that loop, leave the disk or lead nowhere, clusters two files
// share, damaged tables and directories, on disks built here.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fs/format.h"
#include "fs/mount.h"
#include "fs/n88_basic/n88_basic.h"
#include "image/d88_image.h"
#include "tests/d88_builder.h"
#include "tests/memory_image.h"
#include "tests/n88_basic_builder.h"
#include "tests/test_util.h"

using namespace d88;
using namespace d88test;

namespace {

// Keeps the memory image and the D88 image as fixture members, so a disk returned by load() is
// read from them for the rest of the test.
class N88BasicTest : public ::testing::Test {
protected:
    // Builds a one-disk D88 image from the TestDisk and opens it in memory, then returns disk 0. A
    // failed open is recorded by EXPECT_TRUE, but the test goes on and still reads disk 0.
    Disk load(const TestDisk& disk) {
        EXPECT_TRUE(memory.open(image, buildImage({disk})));
        return image.disk(0);
    }

    MemoryImage memory;
    D88Image image;
};

// Reads the whole mounted file through readMountedFile, which also fills the FileRead counters. It
// returns the result as Bytes so it compares directly with the builder's patterns.
Bytes bytesOf(const Disk& disk, const MountedFile& file, FileRead* read) {
    std::vector<unsigned char> bytes;
    readMountedFile(disk, file, &bytes, read);
    return Bytes(bytes.begin(), bytes.end());
}

// Tallies every cell of every mapped track by its role. The vector has SectorRoleCount entries, so
// count() can look up any role, including roles that never occur.
std::vector<int> roleCounts(const SectorMap& map) {
    std::vector<int> counts(SectorRoleCount, 0);
    for (const MapTrack& track : map.tracks())
        for (const MapCell& cell : track.cells) counts[size_t(cell.role)]++;
    return counts;
}

int count(const std::vector<int>& counts, SectorRole role) { return counts[size_t(role)]; }

// A text file whose end mark stands well before the end of its last
// sector, with the sector's remaining bytes after it.
Bytes asciiText(size_t size) {
    // Turns the pattern into letters A to Z, so the only 0x1A byte in the text is the end mark set
    // below.
    Bytes text = pattern(size, 4);
    for (uint8_t& b : text) b = uint8_t('A' + b % 26);
    // For 19 * 256 = 4864 bytes the mark lands at byte 4564, inside the eighteenth of nineteen
    // sectors. The expected size of LIST is still 4864, so the reader must deliver the bytes past
    // the mark.
    text[size - 300] = 0x1A;
    return text;
}

// A PC-8801 system disk as the real ones are: the boot tracks' clusters 0
// to 3 reserved; a BASIC program of one sector, an ASCII file of three
// clusters, a write-protected machine-code file filling its cluster, a
// deleted entry, and a file after an unused slot; cluster 120 in use by
// no file.
N88Builder systemDisk() {
    N88Builder b(n88Kind2D());
    // Clusters 0 to 3 are tracks 0 and 1, eight sectors each; the map below counts their 32
    // sectors as boot and system area.
    for (int k = 0; k < 4; k++) b.setTable(k, 0xFE);
    b.addFile(0, "HELLO", "BAS", 0x80, {72}, pattern(200, 1));
    // A NUL first byte: this slot must not appear among the mounted files, and its cluster 90 must
    // not be counted as a file's.
    b.setEntry(1, N88Builder::entry(std::string("\0LD", 3), "BAS", 0x80, 90));
    // 19 sectors over three clusters: 10 and 11 take 16 sectors and cluster 40 takes the last 3.
    b.addFile(2, "LIST", "", 0x00, {10, 11, 40}, asciiText(19 * 256));
    // Attribute 0x11 is expected to read back as a read-only binary file.
    b.addFile(3, "GAME", "BIN", 0x11, {100}, pattern(8 * 256, 2));
    // Slot 20 lies past the unused slots 4 to 19, so the directory walk must not stop at the first
    // empty slot.
    b.addFile(20, "LATE", "DAT", 0x00, {5}, pattern(256, 3));
    // A table value for cluster 120 with no directory entry leading to it; the map reports its
    // eight sectors as unreached.
    b.setTable(120, 0xC2);
    return b;
}

TEST_F(N88BasicTest, ReadsTheFilesOfATwoSidedDisk) {
    N88Builder b = systemDisk();
    Disk disk = load(b.disk);
    Mount mount;
    ASSERT_TRUE(mountN88Basic(disk, &mount)) << mount.evidence;
    EXPECT_TRUE(mount.filesKnown);
    EXPECT_TRUE(mount.freeByTable);
    // A clean disk leaves the mount's evidence empty; any text here means something was found
    // wrong.
    EXPECT_EQ(mount.evidence, "");
    EXPECT_EQ(mount.parameters,
              "2D: 40 cylinders, 2 sides, 16 sectors of 256 bytes; system track at cylinder 18 "
              "side 1; 160 clusters of 8 sectors");

    Bytes hello = pattern(200, 1);
    hello.resize(256, 0xE5);  // the rest of its one sector is the file's too
    struct Expected {
        int slot;
        const char* name;
        int64_t size;
        const char* type;
        const char* raw;
        bool readOnly;
        int firstCluster;
        Bytes bytes;
    };
    // The files are in slot order, and slot 1 (the deleted entry) is absent. HELLO.BAS is a whole
    // sector (256 bytes), not the 200 bytes written.
    const std::vector<Expected> expected = {
        {0, "HELLO.BAS", 256, "basic", "80", false, 72, hello},
        {2, "LIST", 19 * 256, "ascii", "00", false, 10, asciiText(19 * 256)},
        {3, "GAME.BIN", 8 * 256, "binary", "11", true, 100, pattern(8 * 256, 2)},
        {20, "LATE.DAT", 256, "ascii", "00", false, 5, pattern(256, 3)},
    };
    ASSERT_EQ(mount.files.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        const MountedFile& file = mount.files[i];
        const Expected& want = expected[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(file.slot, want.slot);
        EXPECT_EQ(file.name, want.name);
        EXPECT_EQ(file.path, want.name);
        // The format has no folders: every file sits at the top, with parent -1 and a path equal
        // to its name.
        EXPECT_EQ(file.parent, -1);
        EXPECT_FALSE(file.folder);
        EXPECT_EQ(file.size, want.size);
        EXPECT_STREQ(file.attributes.type, want.type);
        EXPECT_EQ(file.attributes.raw, want.raw);
        EXPECT_EQ(file.attributes.readOnly, want.readOnly);
        EXPECT_EQ(file.attributes.firstCluster, want.firstCluster);
        // The entries carry no load address or date, so the mount reports -1 and an empty string.
        EXPECT_EQ(file.attributes.loadAddress, -1);
        EXPECT_EQ(file.attributes.date, "");
        EXPECT_EQ(file.faults, 0u) << file.evidence;
        FileRead read;
        EXPECT_EQ(bytesOf(disk, file, &read), want.bytes);
        EXPECT_EQ(read.faults, 0u);
        EXPECT_EQ(read.delivered, want.size);
    }
    // LIST's chain: cluster 10 (track 5, sectors 1 to 8), 11 (track 5, 9 to
    // 16), 40 (track 20, sectors 1 to 3 used, the rest of the cluster its own).
    const MountedFile& list = mount.files[1];
    // Three whole clusters of 8 sectors are listed, although only 19 of the 24 sectors hold file
    // bytes.
    ASSERT_EQ(list.sectors.size(), 24u);
    // Index 8 is the first sector of cluster 11. Cluster k lies on track k / 2, starting at sector
    // 1 + 8 * (k % 2), so cluster 11 starts at track 5, sector 9.
    EXPECT_EQ(list.sectors[8].at.track, 5);
    EXPECT_EQ(list.sectors[8].at.sector, 9);
    EXPECT_EQ(list.sectors[16].at.track, 20);
    // Track 20 of a two-sided disk is cylinder 10, side 0. An ID size code of 1 means 128 << 1 =
    // 256 bytes.
    EXPECT_EQ(list.sectors[16].id.c, 10);
    EXPECT_EQ(list.sectors[16].id.h, 0);
    EXPECT_EQ(list.sectors[16].id.n, 1);
    // Sector index 18 is the last one with file bytes. Index 19 and the rest of cluster 40 belong
    // to the file but deliver nothing.
    EXPECT_EQ(list.sectors[18].bytes, 256);
    EXPECT_EQ(list.sectors[19].bytes, 0);

    SectorMap map;
    mapMount(disk, mount, &map);
    std::vector<int> roles = roleCounts(map);
    // Sectors 1 to 12 of the system track 37 are the directory, sector 13 is the ID sector, and
    // sectors 14 to 16 are the three tables.
    EXPECT_EQ(count(roles, SectorRole::Directory), 12);
    EXPECT_EQ(count(roles, SectorRole::IdSector), 1);
    EXPECT_EQ(count(roles, SectorRole::Table), 3);
    // Tracks 0 and 1 give 32 sectors: one boot sector (track 0, sector 1) plus 31 system-area
    // sectors.
    EXPECT_EQ(count(roles, SectorRole::Boot), 1);
    EXPECT_EQ(count(roles, SectorRole::SystemArea), 31);
    // One cluster for HELLO.BAS, three for LIST, and one each for GAME.BIN and LATE.DAT, at 8
    // sectors a cluster.
    EXPECT_EQ(count(roles, SectorRole::File), 8 + 24 + 8 + 8);
    EXPECT_EQ(count(roles, SectorRole::Unreached), 8);
    // 80 tracks of 16 sectors is 1280. Removing the system track (16), the boot tracks (32), the
    // files (48) and cluster 120 (8) leaves 1176 free.
    EXPECT_EQ(count(roles, SectorRole::Free), 1280 - 16 - 32 - 48 - 8);
    EXPECT_EQ(count(roles, SectorRole::Missing), 0);
    EXPECT_EQ(count(roles, SectorRole::Foreign), 0);
    EXPECT_EQ(map.cell(SectorRef{37, 13})->role, SectorRole::IdSector);
    EXPECT_EQ(map.cell(SectorRef{0, 1})->role, SectorRole::Boot);
    // Cluster 120 is track 60, sectors 1 to 8, so sector 8 is its last and sector 9 belongs to
    // cluster 121.
    EXPECT_EQ(map.cell(SectorRef{60, 8})->role, SectorRole::Unreached);  // cluster 120
    EXPECT_EQ(map.cell(SectorRef{60, 9})->role, SectorRole::Free);       // cluster 121
    // Cluster 72 is track 36, sectors 1 to 8. Sector 2 lies past HELLO.BAS's one sector, yet it is
    // still mapped as that file's sector 1.
    const MapCell* slack = map.cell(SectorRef{36, 2});  // HELLO.BAS's cluster, past its sector
    EXPECT_EQ(slack->role, SectorRole::File);
    EXPECT_EQ(slack->file, 0);
    EXPECT_EQ(slack->fileSector, 1);
}

// One layout to check: the probe's evidence and the mount's parameters as exact strings, plus how
// many tracks the map should show.
struct LayoutCase {
    const char* what;
    N88Kind kind;
    std::string evidence;
    std::string parameters;
    int tracks;  // present
};

// Every layout of the table, each named by its own tables, its file read
// over two clusters, the map following its geometry.
TEST_F(N88BasicTest, ReadsEachLayout) {
    // Each system track holds the layout's reserved clusters. For 2D, cylinder 18 side 1 is track
    // 37, which is clusters 74 and 75. On 1D, cylinder c is stored at track 2c, or at track c when
    // there are no gaps. The 2DD and 2HD clusters fill a whole track.
    const std::vector<LayoutCase> cases = {
        {"2D", n88Kind2D(),
         "sectors 14 to 16 of track 37 hold three identical allocation tables of 160 clusters: "
         "2 in use, 2 reserved (this track's 74 and 75 among them); 1 entry in sectors 1 to 12",
         "2D: 40 cylinders, 2 sides, 16 sectors of 256 bytes; system track at cylinder 18 side 1; "
         "160 clusters of 8 sectors",
         80},
        {"1D, every other slot", n88Kind1D(),
         "1D, sectors 14 to 16 of track 36 hold three identical allocation tables of 80 clusters: "
         "2 in use, 2 reserved (this track's 36 and 37 among them); 1 entry in sectors 1 to 12",
         "1D: 40 cylinders, 1 side, 16 sectors of 256 bytes; system track at cylinder 18 side 0; "
         "80 clusters of 8 sectors",
         40},
        {"1D, without gaps", n88Kind1D(true),
         "1D, sectors 14 to 16 of track 18 hold three identical allocation tables of 80 clusters: "
         "2 in use, 2 reserved (this track's 36 and 37 among them); 1 entry in sectors 1 to 12",
         "1D: 40 cylinders, 1 side, 16 sectors of 256 bytes; system track at cylinder 18 side 0; "
         "80 clusters of 8 sectors; one side stored without gaps",
         40},
        {"2DD", n88Kind2DD(),
         "2DD, sectors 14 to 16 of track 80 hold three identical allocation tables of 160 "
         "clusters: 2 in use, 1 reserved (this track's 80 among them); 1 entry in sectors 1 to 12",
         "2DD: 80 cylinders, 2 sides, 16 sectors of 256 bytes; system track at cylinder 40 side 0; "
         "160 clusters of 16 sectors",
         160},
        {"2HD", n88Kind2HD(),
         "2HD, sectors 24 to 26 of track 70 hold three identical allocation tables of 154 "
         "clusters: 2 in use, 1 reserved (this track's 70 among them); 1 entry in sectors 1 to 22",
         "2HD: 77 cylinders, 2 sides, 26 sectors of 256 bytes; system track at cylinder 35 side 0; "
         "154 clusters of 26 sectors",
         154},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        N88Builder b(c.kind);
        int spc = c.kind.sectorsPerCluster;
        // One whole cluster plus two sectors, so the chain must follow the table from cluster 3 to
        // cluster 7.
        Bytes data = pattern(size_t(spc + 2) * 256, 9);
        b.addFile(17, "TWO", "BAS", 0x80, {3, 7}, data);  // the directory's second sector
        Disk disk = load(b.disk);
        FormatHint hint;
        ASSERT_TRUE(findFormatHint(disk, &hint));
        EXPECT_STREQ(hint.key, "n88_basic");
        EXPECT_EQ(std::string(hint.evidence), c.evidence);

        Mount mount;
        ASSERT_TRUE(mountN88Basic(disk, &mount)) << mount.evidence;
        EXPECT_EQ(mount.parameters, c.parameters);
        EXPECT_EQ(mount.evidence, "");
        ASSERT_EQ(mount.files.size(), 1u);
        EXPECT_EQ(mount.files[0].slot, 17);
        EXPECT_EQ(mount.files[0].name, "TWO.BAS");
        EXPECT_EQ(mount.files[0].size, int64_t(spc + 2) * 256);
        FileRead read;
        EXPECT_EQ(bytesOf(disk, mount.files[0], &read), data);
        EXPECT_EQ(read.faults, 0u);
        // Sector index spc is the first sector of the second cluster, so its place must match
        // where the builder puts cluster 7.
        EXPECT_EQ(mount.files[0].sectors[size_t(spc)].at.track, b.trackOfCluster(7));
        EXPECT_EQ(mount.files[0].sectors[size_t(spc)].at.sector, b.firstSectorOf(7));

        SectorMap map;
        mapMount(disk, mount, &map);
        std::vector<int> roles = roleCounts(map);
        EXPECT_EQ(int(map.tracks().size()), c.tracks);
        // The directory takes sectors 1 to directoryLast of the system track, which is 12 or 22 in
        // the cases above.
        EXPECT_EQ(count(roles, SectorRole::Directory), c.kind.directoryLast);
        EXPECT_EQ(count(roles, SectorRole::Table), 3);
        EXPECT_EQ(count(roles, SectorRole::File), 2 * spc);
        EXPECT_EQ(count(roles, SectorRole::Missing), 0);
        EXPECT_EQ(count(roles, SectorRole::Foreign), 0);
        EXPECT_EQ(count(roles, SectorRole::Unreached), 0);
        // Every cluster is free except the file's two and the system track's reserved ones. For 2D
        // that gives (160 - 2) * 8 - 16 = 1248 sectors.
        EXPECT_EQ(int(mount.freeSectors.size()), (c.kind.clusters - 2) * spc - c.kind.sectors);
    }
}

// A PC-6001 disk as its BASIC formats it: one side, cylinder c at track 2c,
// nothing in use but the system track.
TEST_F(N88BasicTest, ABlankOneSidedDiskIsNamed) {
    N88Builder b(n88Kind1D(), 0xFF);
    Disk disk = load(b.disk);
    FormatHint hint;
    ASSERT_TRUE(findFormatHint(disk, &hint));
    EXPECT_STREQ(hint.key, "n88_basic");
    EXPECT_STREQ(hint.evidence,
                 "1D, sectors 14 to 16 of track 36 hold three identical allocation tables of 80 "
                 "clusters: 0 in use, 2 reserved (this track's 36 and 37 among them); 0 entries in "
                 "sectors 1 to 12");
    Mount mount;
    ASSERT_TRUE(mountN88Basic(disk, &mount));
    EXPECT_TRUE(mount.files.empty());
    SectorMap map;
    mapMount(disk, mount, &map);
    // Of the 80 clusters, only 36 and 37 (the system track) are reserved, which leaves 78 * 8 =
    // 624 free sectors.
    EXPECT_EQ(count(roleCounts(map), SectorRole::Free), 78 * 8);
}

// A PC-9801 2HD disk keeps 128-byte sectors on cylinder 0 side 0: they are
// the boot track's, not missing sectors.
TEST_F(N88BasicTest, TwoHdBootTrackOfAnotherSize) {
    N88Builder b(n88Kind2HD());
    // Replaces track 0 with 26 sectors of 128 bytes (size code 0), so its sector size differs from
    // the 256 bytes the rest of the disk uses.
    b.disk.tracks[0].clear();
    for (int r = 1; r <= 26; r++) {
        Sector s;
        s.r = uint8_t(r);
        s.n = 0;
        s.density = 0x40;
        s.data.assign(128, 0xE5);
        b.disk.tracks[0].push_back(s);
    }
    // On 2HD, cluster 0 is the whole of track 0, 26 sectors.
    b.setTable(0, 0xFE);
    Disk disk = load(b.disk);
    Mount mount;
    ASSERT_TRUE(mountN88Basic(disk, &mount));
    SectorMap map;
    mapMount(disk, mount, &map);
    std::vector<int> roles = roleCounts(map);
    EXPECT_EQ(count(roles, SectorRole::Boot), 1);
    // One boot sector plus 25 system-area sectors covers all 26 of track 0. None of them may be
    // called missing for their odd size.
    EXPECT_EQ(count(roles, SectorRole::SystemArea), 25);
    EXPECT_EQ(count(roles, SectorRole::Missing), 0);
    EXPECT_EQ(count(roles, SectorRole::Foreign), 0);
}

// Disks of the other layouts one structure away from their signature.
TEST_F(N88BasicTest, NearMissesOfEachLayoutGetNoName) {
    using Change = std::function<void(N88Builder&)>;
    struct Miss {
        const char* what;
        N88Kind kind;
        Change change;
    };
    const std::vector<Miss> cases = {
        {"1D: one table differs", n88Kind1D(), [](N88Builder& b) { b.systemSector(15)[3] = 0xC1; }},
        {"1D: its own clusters free", n88Kind1D(), [](N88Builder& b) { b.setTable(37, 0xFF); }},
        {"1D: next cluster 80", n88Kind1D(),
         [](N88Builder& b) {
             b.addFile(0, "A", "", 0, {1, 2}, pattern(9 * 256, 1));
             // A 1D disk has clusters 0 to 79, so a next cluster of 80 is out of range and the
             // probe must refuse the disk.
             b.setTable(1, 80);
         }},
        {"2HD: tables on sectors 14 to 16", n88Kind2HD(), [](N88Builder& b) {
             // Moves the 2HD tables to where a 2D disk keeps them, and blanks the real 2HD table
             // sectors.
             for (int r = 14; r <= 16; r++) b.systemSector(r) = b.table;
             for (int r = 24; r <= 26; r++) b.systemSector(r).assign(256, 0xE5);
         }},
        {"2DD: last cluster 0xd1", n88Kind2DD(),
         [](N88Builder& b) {
             b.addFile(0, "A", "", 0, {1}, pattern(256, 1));
             b.setTable(1, 0xD1);
         }},
    };
    for (const Miss& c : cases) {
        SCOPED_TRACE(c.what);
        N88Builder b(c.kind);
        c.change(b);
        Disk disk = load(b.disk);
        // A zeroed buffer keeps the failure message printable even when the probe writes no
        // evidence.
        char evidence[192] = {};
        EXPECT_FALSE(probeN88Basic(disk, evidence, sizeof evidence)) << evidence;
    }
}

struct ChainCase {
    const char* what;
    std::function<void(N88Builder&)> change;
    // The single fault bit the mounted file must carry, and the size kept up to the point the walk
    // stopped.
    unsigned faults;
    std::string evidence;
    int64_t size;
};

// File A takes clusters 10 and 11 (track 5), all sixteen sectors; each
// case breaks it one way. Every walk ends, and says why.
TEST_F(N88BasicTest, DamagedChainsAreCutAndNamed) {
    // The size shows where each walk stops. A loop or a step into a free cluster keeps both
    // clusters (16 sectors). A step to reserved cluster 74 keeps only cluster 10. A bad start
    // keeps nothing.
    const std::vector<ChainCase> cases = {
        {"loop", [](N88Builder& b) { b.setTable(11, 10); }, FaultChainLoops,
         "cluster 11 leads back to cluster 10", 16 * 256},
        {"into a free cluster", [](N88Builder& b) { b.setTable(11, 12); }, FaultChainBroken,
         "cluster 11 leads to cluster 12, which the table calls free", 16 * 256},
        {"into a reserved cluster", [](N88Builder& b) { b.setTable(10, 74); }, FaultChainBroken,
         "cluster 10 leads to cluster 74, which the table calls reserved", 8 * 256},
        {"a value never written", [](N88Builder& b) { b.setTable(11, 0xB0); }, FaultChainBroken,
         "cluster 11 holds 0xb0, neither a next cluster nor a last one", 16 * 256},
        {"a last cluster of no sectors", [](N88Builder& b) { b.setTable(11, 0xC0); },
         FaultChainBroken, "cluster 11 holds 0xc0, neither a next cluster nor a last one",
         16 * 256},
        {"start past the disk",
         [](N88Builder& b) { b.setEntry(0, N88Builder::entry("A", "", 0, 200)); },
         FaultChainLeavesDisk, "it starts at cluster 200, past the disk's 160", 0},
        {"start at a free cluster",
         [](N88Builder& b) { b.setEntry(0, N88Builder::entry("A", "", 0, 50)); },
         FaultChainBroken, "it starts at cluster 50, which the table calls free", 0},
        {"a sector missing", [](N88Builder& b) { b.disk.dropSector(5, 3); }, FaultSectorMissing,
         "sector 3 of track 5 is missing", 16 * 256},
        {"a sector stored short", [](N88Builder& b) { b.sectorData(2, 1, 12).resize(100); },
         FaultSectorMissing, "sector 12 of track 5 is stored short", 16 * 256},
        {"an error sector", [](N88Builder& b) {
             // Two sectors get an error status, but the evidence names only sector 2, the first
             // one the walk reads.
             for (Sector& s : b.disk.tracks[5])
                 if (s.r == 2 || s.r == 4) s.status = 0xB0;
         },
         FaultErrorSector, "it reads through sector 2 of track 5, stored with an error status",
         16 * 256},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.what);
        N88Builder b(n88Kind2D());
        b.addFile(0, "A", "", 0x01, {10, 11}, pattern(16 * 256, 5));
        c.change(b);
        Disk disk = load(b.disk);
        Mount mount;
        ASSERT_TRUE(mountN88Basic(disk, &mount)) << mount.evidence;
        ASSERT_EQ(mount.files.size(), 1u);
        const MountedFile& file = mount.files[0];
        EXPECT_EQ(file.faults, c.faults);
        EXPECT_EQ(file.evidence, c.evidence);
        EXPECT_EQ(file.size, c.size);
        FileRead read;
        Bytes bytes = bytesOf(disk, file, &read);
        EXPECT_EQ(int64_t(bytes.size()), c.size);
        // A read reports only sector-level faults. Chain faults belong to the mount, so they are
        // masked out of the expected read faults.
        EXPECT_EQ(read.faults, c.faults & (FaultSectorMissing | FaultErrorSector));
    }
}

// A 1D disk has 80 clusters: a chain to cluster 96 leaves it.
TEST_F(N88BasicTest, AChainLeavingAOneSidedDisk) {
    N88Builder b(n88Kind1D());
    b.addFile(0, "A", "", 0, {10, 11}, pattern(16 * 256, 5));
    // 0x60 is cluster 96, past the 80 clusters of a 1D disk. The file keeps both of its clusters,
    // and the mount separately reports the odd table value.
    b.setTable(11, 0x60);
    Disk disk = load(b.disk);
    Mount mount;
    ASSERT_TRUE(mountN88Basic(disk, &mount));
    ASSERT_EQ(mount.files.size(), 1u);
    EXPECT_EQ(mount.files[0].faults, FaultChainLeavesDisk);
    EXPECT_EQ(mount.files[0].evidence, "cluster 11 leads to cluster 96, past the disk's 80");
    EXPECT_EQ(mount.files[0].size, 16 * 256);
    EXPECT_EQ(mount.evidence, "cluster 11 holds 0x60 in the table, a value the format never writes");
}

// Two files reaching one cluster: each names the other; the map calls the
// cluster's sectors crosslinked.
TEST_F(N88BasicTest, SharedClustersAreNamedOnBothFiles) {
    N88Builder b(n88Kind2D());
    // 20 sectors: clusters 10 and 11 in full, plus four sectors of cluster 12.
    b.addFile(0, "MAIN", "BAS", 0x80, {10, 11, 12}, pattern(20 * 256, 5));
    // DATA starts inside MAIN's chain, so it shares clusters 11 and 12. Its size, 12 * 256, is
    // cluster 11 plus MAIN's four sectors of cluster 12.
    b.setEntry(1, N88Builder::entry("DATA", "", 0, 11));
    b.setEntry(2, N88Builder::entry("MORE", "", 0, 12));
    Disk disk = load(b.disk);
    Mount mount;
    ASSERT_TRUE(mountN88Basic(disk, &mount));
    ASSERT_EQ(mount.files.size(), 3u);
    for (const MountedFile& file : mount.files) EXPECT_EQ(file.faults, FaultSharesClusters) << file.name;
    // Each file names one sharer, at the first cluster they share. MAIN meets DATA at cluster 11
    // first, and MORE only later at cluster 12.
    EXPECT_EQ(mount.files[0].evidence, "it shares cluster 11 with DATA");
    EXPECT_EQ(mount.files[1].evidence, "it shares cluster 11 with MAIN.BAS");
    EXPECT_EQ(mount.files[2].evidence, "it shares cluster 12 with MAIN.BAS");
    EXPECT_EQ(mount.files[1].size, 12 * 256);
    SectorMap map;
    mapMount(disk, mount, &map);
    // Cluster 11 is track 5, sectors 9 to 16, and cluster 12 is track 6, sectors 1 to 8. Cluster
    // 10 (track 5, sectors 1 to 8) is MAIN's alone.
    EXPECT_EQ(map.cell(SectorRef{5, 9})->role, SectorRole::Crosslinked);
    EXPECT_EQ(map.cell(SectorRef{6, 1})->role, SectorRole::Crosslinked);
    EXPECT_EQ(map.cell(SectorRef{5, 1})->role, SectorRole::File);
}

struct VolumeCase {
    const char* what;
    std::function<void(N88Builder&)> change;
    bool probed;   // the probe still names the disk
    bool mounted;
    std::string evidence;
    size_t files;
};

// The tables and directory damaged: two agreeing copies of the table are
// enough to read the disk, and a lost directory sector loses only its own
// entries; each is said.
TEST_F(N88BasicTest, DamagedTablesAndDirectory) {
    const std::string noLayout =
        "no system track of a 2D, 1D, 2DD or 2HD disk holds two agreeing allocation tables "
        "that reserve it";
    // The probe is stricter than the mount. A differing or missing table copy stops the probe, but
    // the mount reads on with two agreeing copies. The leftover bytes at offset 200 lie past the
    // 160 table entries and are not compared.
    const std::vector<VolumeCase> cases = {
        {"as built", [](N88Builder&) {}, true, true, "", 2},
        {"one copy differs", [](N88Builder& b) { b.systemSector(16)[40] = 0xC1; }, false, true,
         "the table in sector 16 of track 37 differs from the one read", 2},
        {"the first copy differs", [](N88Builder& b) { b.systemSector(14)[10] = 0xFF; }, false,
         true, "the table in sector 14 of track 37 differs from the one read", 2},
        {"leftover bytes past the entries differ",
         [](N88Builder& b) { b.systemSector(15)[200] = 0x12; }, true, true, "", 2},
        {"one copy missing", [](N88Builder& b) { b.disk.dropSector(37, 15); }, false, true,
         "table sector 15 of track 37 is missing", 2},
        {"one copy with an error status",
         [](N88Builder& b) { b.disk.tracks[37][13].status = 0xB0; }, true, true,
         "table sector 14 of track 37 is stored with an error status", 2},
        {"all three copies differ", [](N88Builder& b) {
             // Together with the untouched first copy, all three copies now differ, so no two
             // agree and no layout is found.
             b.systemSector(15)[40] = 0xC1;
             b.systemSector(16)[41] = 0xC1;
         },
         false, false, noLayout, 0},
        {"its own clusters free", [](N88Builder& b) { b.setTable(75, 0xFF); }, false, false,
         noLayout, 0},
        {"a directory sector missing", [](N88Builder& b) { b.disk.dropSector(37, 1); }, false,
         true, "directory sector 1 of track 37 missing or not of 256 bytes", 1},
        {"a directory sector of 512 bytes", [](N88Builder& b) {
             // Sector index 0 of track 37 is directory sector 1. Size code 2 with 512 bytes of
             // data makes it unreadable as a directory sector.
             b.disk.tracks[37][0].n = 2;
             b.disk.tracks[37][0].data.resize(512);
         },
         false, true, "directory sector 1 of track 37 missing or not of 256 bytes", 1},
        {"a directory sector with an error status",
         [](N88Builder& b) { b.disk.tracks[37][1].status = 0xB0; }, true, true,
         "directory sector 2 of track 37 is stored with an error status", 2},
        {"no directory", [](N88Builder& b) {
             for (int r = 1; r <= 12; r++) b.disk.dropSector(37, r);
         },
         false, false, "directory sectors 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 of track 37 missing or not of 256 bytes", 0},
        {"a name of control bytes",
         [](N88Builder& b) { b.setEntry(1, N88Builder::entry("A\x01", "", 0, 20)); }, false, true,
         "", 3},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.what);
        N88Builder b(n88Kind2D());
        b.addFile(0, "FIRST", "", 0, {10}, pattern(256, 1));
        // Slot 16 is in directory sector 2. Losing sector 1 drops FIRST but keeps SECOND, so one
        // file remains.
        b.addFile(16, "SECOND", "", 0, {20}, pattern(256, 2));  // in directory sector 2
        c.change(b);
        Disk disk = load(b.disk);
        char evidence[192] = {};
        EXPECT_EQ(probeN88Basic(disk, evidence, sizeof evidence), c.probed) << evidence;
        Mount mount;
        EXPECT_EQ(mountN88Basic(disk, &mount), c.mounted);
        // The files are known exactly when the mount succeeds.
        EXPECT_EQ(mount.filesKnown, c.mounted);
        EXPECT_EQ(mount.evidence, c.evidence);
        EXPECT_EQ(mount.files.size(), c.files);
        // Even a failed mount leaves a shape, which mapMount needs below.
        EXPECT_NE(mount.shape, nullptr);
        SectorMap map;
        mapMount(disk, mount, &map);  // a map of what is known, even when nothing is
        // SECOND has the highest slot in every case, so whenever the disk mounts it is the last
        // file listed.
        if (c.mounted) {
            EXPECT_EQ(mount.files.back().name, "SECOND");
            EXPECT_EQ(mount.files.back().slot, 16);
        }
    }
}

// Names as bytes: padding removed, no dot for a blank extension, Shift_JIS
// kana kept; a name the format never writes is a bad entry.
TEST_F(N88BasicTest, NamesAndBadEntries) {
    struct NameCase {
        std::string name, extension;
        const char* expected;
        unsigned faults;
        const char* evidence;
    };
    const std::vector<NameCase> cases = {
        {"ABCDEF", "XYZ", "ABCDEF.XYZ", 0, ""},
        {"A B", " C", "A B. C", 0, ""},
        {"\xB6\xDE\xD2", "", "\xB6\xDE\xD2", 0, ""},  // half-width kana
        {"", "BAS", ".BAS", FaultBadEntry, "its name is blank"},
        {"AB\x1A", "TXT", "AB\x1A.TXT", FaultBadEntry, "its name holds control bytes"},
        {std::string("AB\0CD", 5), "X", "AB.X", FaultBadEntry, "its name holds control bytes"},
    };
    N88Builder b(n88Kind2D());
    for (size_t i = 0; i < cases.size(); i++) {
        // Each entry starts at its own cluster, 30 + i. The expected faults show these chains read
        // without fault, so only the names are under test.
        b.setTable(30 + int(i), 0xC1);
        Bytes entry = N88Builder::entry(cases[i].name, cases[i].extension, 0, 30 + int(i));
        // Sets the first name byte to a space, so this entry is not led by a NUL like systemDisk's
        // deleted slot 1 and stays listed with a blank name.
        if (cases[i].name.empty()) entry[0] = ' ';
        b.setEntry(int(i), entry);
    }
    Disk disk = load(b.disk);
    Mount mount;
    ASSERT_TRUE(mountN88Basic(disk, &mount));
    ASSERT_EQ(mount.files.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].expected);
        const MountedFile& file = mount.files[i];
        // A NUL inside the name cuts it there, so "AB\0CD" with extension X reads as "AB.X" and is
        // still flagged as control bytes.
        EXPECT_EQ(file.name, cases[i].expected);
        EXPECT_EQ(file.faults, cases[i].faults);
        EXPECT_EQ(file.evidence, cases[i].evidence);
    }
}

// A disk of another format, or of none, is no N88-BASIC disk.
TEST_F(N88BasicTest, OtherDisksDoNotMount) {
    // A disk built for another format, which the N88-BASIC mount must refuse.
    FsDisk own("OWN");
    Disk disk = load(own.disk);
    Mount mount;
    EXPECT_FALSE(mountN88Basic(disk, &mount));
    EXPECT_FALSE(mount.filesKnown);
    EXPECT_TRUE(mount.files.empty());
    EXPECT_NE(mount.shape, nullptr);
    // A refused disk still says why, in the mount's evidence.
    EXPECT_NE(mount.evidence, "");
}

}  // namespace
