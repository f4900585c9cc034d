// SPDX-License-Identifier: MIT
// Tests of the FAT12 reader: disks of each layout it reads, built here, and
// the same disks damaged: chains, sizes, sectors, tables, folders and
// parameter blocks that a walk must survive and name.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fs/fat12/fat12.h"
#include "fs/format.h"
#include "fs/mount.h"
#include "image/d88_image.h"
#include "tests/fat12_builder.h"
#include "tests/memory_image.h"
#include "tests/test_util.h"

using namespace d88;
using namespace d88test;

namespace {

// Every cluster of the sample holds 1024 bytes on the 2DD, 2D and 2HD
// layouts, so that one set of files fits them all.
const Bytes ReadmeBytes = pattern(300, 1);
const Bytes BigBytes = pattern(5000, 2);
const Bytes InnerBytes = pattern(700, 3);

// A root with a volume label, a deleted entry and a long name's piece that
// are no files; a file of one cluster, one of five clusters out of order, a
// Shift_JIS name starting with 0xe5 (stored as 0x05); a folder with a file
// and a folder holding an empty file without extension.
Fat12Disk sampleDisk(const Fat12Geometry& g) {
    Fat12Disk d(g);
    d.putEntry(0, 0, Fat12Disk::entry("SAMPLE", "", 0x08, 0, 0));
    d.addFile(0, 1, "README", "TXT", {2}, ReadmeBytes);
    Bytes deleted = Fat12Disk::entry("OLD", "TXT", 0x20, 6, 100);
    deleted[0] = 0xE5;
    d.putEntry(0, 2, deleted);
    Bytes longName = Fat12Disk::entry("\x41\x62\x00\x69\x00\x67", "", 0x0F, 0, 0);
    d.putEntry(0, 3, longName);
    d.addFile(0, 4, "BIG", "BIN", {3, 4, 7, 8, 5}, BigBytes);
    d.addFolder(0, 5, "SUB", 10);
    d.addFile(10, 2, "INNER", "DAT", {11}, InnerBytes);
    d.addFolder(10, 3, "DEEP", 12);
    d.putEntry(12, 2, Fat12Disk::entry("NOEXT", "", 0x07, 0, 0, 0, 0));
    d.addFile(0, 6, "\x05\x82\xA0", "TXT", {9}, pattern(10, 4), 0x21);
    return d;
}

Fat12Geometry withoutBlock(Fat12Geometry g) {
    g.parameterBlock = false;
    return g;
}

class Fat12Test : public ::testing::Test {
protected:
    Disk load(const TestDisk& d) {
        EXPECT_TRUE(memory.open(image, buildImage({d})));
        return image.disk(0);
    }

    bool mount(const TestDisk& d, Mount* m) {
        disk = load(d);
        return mountFat12(disk, m);
    }

    static const MountedFile* find(const Mount& m, const std::string& path) {
        for (const MountedFile& f : m.files)
            if (f.path == path) return &f;
        return nullptr;
    }

    Bytes bytesOf(const MountedFile& f, FileRead* read = nullptr) {
        std::vector<unsigned char> bytes;
        FileRead ignored;
        readMountedFile(disk, f, &bytes, read ? read : &ignored);
        return bytes;
    }

    static std::vector<std::string> paths(const Mount& m) {
        std::vector<std::string> all;
        for (const MountedFile& f : m.files) all.push_back(f.path);
        return all;
    }

    MemoryImage memory;
    D88Image image;
    Disk disk;
};

// Each folder followed by what it holds.
const std::vector<std::string> SamplePaths = {"README.TXT",    "BIG.BIN",  "SUB",
                                              "SUB/INNER.DAT", "SUB/DEEP", "SUB/DEEP/NOEXT",
                                              "\xE5\x82\xA0.TXT"};

struct LayoutCase {
    const char* what;
    Fat12Geometry geometry;
    const char* parameters;  // a piece of what the mount says it chose; "" for a block
};

// Each layout the reader knows, with a parameter block and without: the
// same files, byte for byte, and a map that calls no present sector missing.
TEST_F(Fat12Test, ReadsEveryLayout) {
    Fat12Geometry x1 = withoutBlock(geometry2d());
    x1.x1Boot = true;
    Fat12Geometry oneSide;  // 1DD, one side stored without gaps
    oneSide.heads = 1;
    oneSide.sectorsPerFat = 2;
    oneSide.media = 0xF8;
    oneSide.compact = true;
    Fat12Geometry oneSideGaps = oneSide;  // the same with a block, cylinder c at track 2c
    oneSideGaps.compact = false;
    Fat12Geometry hd144;
    hd144.sectorsPerTrack = 18;
    hd144.sectorsPerFat = 9;
    hd144.rootEntries = 224;
    hd144.media = 0xF0;
    Fat12Geometry small;  // 256-byte sectors, 4 to a cluster
    small.sizeCode = 1;
    small.sectorsPerTrack = 16;
    small.cylinders = 40;
    small.sectorsPerCluster = 4;
    small.sectorsPerFat = 2;
    small.rootEntries = 64;
    small.media = 0xFD;
    Fat12Geometry ipl4 = geometry2hd1024();
    ipl4.ipl4 = true;
    const std::vector<LayoutCase> cases = {
        {"2DD, a jump and a parameter block", geometry2dd(), ""},
        {"2HD 8 x 1024, IPL4", ipl4, ""},
        {"1.44 MB", hd144, ""},
        {"256-byte sectors", small, ""},
        {"one side at every other track, a block", oneSideGaps, ""},
        {"2D without a block, X1 boot sectors of 256 bytes",
         x1, "no parameter block: media byte 0xfd in the FAT, so 2D, 40 x 2 x 9 x 512 (360 KB), "
             "2 sectors per cluster, 2 FATs of 2 sectors, 112 root entries; sector 1 of track 0 "
             "holds 256 bytes: logical sector 0 all the same (the boot); sector 10 of track 0 "
             "holds 256 bytes: past the track's logical sectors: the boot's"},
        {"2HD 8 x 1024 without a block", withoutBlock(geometry2hd1024()),
         "media byte 0xfe in the FAT, so 2HD, 77 x 2 x 8 x 1024 (PC-98, FM TOWNS)"},
        {"1DD without a block, one side stored without gaps", withoutBlock(oneSide),
         "media byte 0xf8 in the FAT, so 1DD, 80 x 1 x 9 x 512"},
        {"720 KB without a block", withoutBlock(geometry2dd()),
         "media byte 0xf9 in the FAT, so 2DD, 80 x 2 x 9 x 512 (720 KB)"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fat12Disk d = sampleDisk(c.geometry);
        Mount m;
        ASSERT_TRUE(mount(d.disk, &m)) << m.evidence;
        EXPECT_TRUE(m.filesKnown);
        EXPECT_TRUE(m.freeByTable);
        EXPECT_EQ(m.evidence, "");
        EXPECT_NE(m.parameters.find(c.parameters), std::string::npos) << m.parameters;
        EXPECT_EQ(m.parameters.empty(), *c.parameters == '\0');
        EXPECT_EQ(paths(m), SamplePaths);
        for (const MountedFile& f : m.files) {
            EXPECT_EQ(f.faults, 0u) << f.path << ": " << f.evidence;
        }
        EXPECT_EQ(bytesOf(*find(m, "README.TXT")), ReadmeBytes);
        EXPECT_EQ(bytesOf(*find(m, "BIG.BIN")), BigBytes);
        EXPECT_EQ(bytesOf(*find(m, "SUB/INNER.DAT")), InnerBytes);
        EXPECT_EQ(bytesOf(*find(m, "\xE5\x82\xA0.TXT")), pattern(10, 4));
        EXPECT_TRUE(bytesOf(*find(m, "SUB/DEEP/NOEXT")).empty());

        SectorMap map;
        mapMount(disk, m, &map);
        int count[SectorRoleCount] = {};
        for (const MapTrack& track : map.tracks())
            for (const MapCell& cell : track.cells) count[int(cell.role)]++;
        EXPECT_EQ(count[int(SectorRole::Missing)], 0);
        EXPECT_EQ(count[int(SectorRole::Foreign)], 0);
        EXPECT_EQ(count[int(SectorRole::Unreached)], 0);
        EXPECT_EQ(count[int(SectorRole::Boot)], c.geometry.x1Boot ? 2 : 1);
        EXPECT_EQ(count[int(SectorRole::Table)], c.geometry.fats * c.geometry.sectorsPerFat);
        const Fat12Geometry& g = c.geometry;
        int folderSectors = 2 * g.sectorsPerCluster;
        EXPECT_EQ(count[int(SectorRole::Directory)], g.dataStart() - g.rootStart() + folderSectors);
        int fileClusters = 1 + 5 + 1 + 1;
        EXPECT_EQ(count[int(SectorRole::File)], fileClusters * g.sectorsPerCluster);
        const MapCell* boot = map.cell(SectorRef{0, 1});
        ASSERT_NE(boot, nullptr);
        EXPECT_EQ(boot->role, SectorRole::Boot);
        auto [track, r] = d.place(d.firstSectorOf(7));
        const MapCell* big = map.cell(SectorRef{track, r});
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(big->role, SectorRole::File);
        EXPECT_EQ(big->fileSector, 2 * g.sectorsPerCluster);
    }
}

// Names, paths, folders and attributes as the entries store them.
TEST_F(Fat12Test, EntriesGiveNamesAttributesAndDates) {
    Fat12Disk d = sampleDisk(geometry2dd());
    d.putEntry(0, 7, Fat12Disk::entry("BADDATE", "", 0x20, 0, 0, 0x01A0, 0xFFFF));
    d.putEntry(0, 8, Fat12Disk::entry("NOTIME", "A", 0x20, 0, 0, 0x5A21, 0xFFFF));
    d.putEntry(0, 9, Fat12Disk::entry("A/B", "\x01", 0x20, 0, 0));
    d.putEntry(0, 10, Fat12Disk::entry(" ", "C", 0x20, 0, 0));
    Mount m;
    ASSERT_TRUE(mount(d.disk, &m));
    const MountedFile* readme = find(m, "README.TXT");
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->slot, 1);
    EXPECT_EQ(readme->parent, -1);
    EXPECT_EQ(readme->name, "README.TXT");
    EXPECT_EQ(readme->size, 300);
    EXPECT_EQ(readme->attributes.date, "2025-01-01 12:00:00");
    EXPECT_EQ(readme->attributes.firstCluster, 2);
    EXPECT_EQ(readme->attributes.raw, "20");
    EXPECT_TRUE(readme->attributes.archive);
    EXPECT_FALSE(readme->attributes.readOnly);
    EXPECT_EQ(readme->attributes.type, nullptr);

    const MountedFile* sub = find(m, "SUB");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->folder);
    EXPECT_EQ(sub->size, 0);
    EXPECT_EQ(sub->attributes.raw, "10");
    EXPECT_EQ(sub->sectors.size(), 2u);
    const MountedFile* noext = find(m, "SUB/DEEP/NOEXT");
    ASSERT_NE(noext, nullptr);
    EXPECT_EQ(noext->name, "NOEXT");
    EXPECT_EQ(noext->slot, 2);
    EXPECT_EQ(m.files[size_t(noext->parent)].path, "SUB/DEEP");
    EXPECT_EQ(m.files[size_t(m.files[size_t(noext->parent)].parent)].path, "SUB");
    EXPECT_TRUE(noext->attributes.readOnly);
    EXPECT_TRUE(noext->attributes.hidden);
    EXPECT_TRUE(noext->attributes.system);
    EXPECT_FALSE(noext->attributes.archive);
    EXPECT_EQ(noext->attributes.date, "");
    EXPECT_TRUE(noext->sectors.empty());
    const MountedFile* kana = find(m, "\xE5\x82\xA0.TXT");
    ASSERT_NE(kana, nullptr);
    EXPECT_EQ(kana->attributes.raw, "21");
    EXPECT_TRUE(kana->attributes.readOnly);
    EXPECT_EQ(find(m, "BADDATE")->attributes.date, "");  // month 13
    EXPECT_EQ(find(m, "NOTIME.A")->attributes.date, "2025-01-01");
    // Names the system never writes are listed, and said to be so.
    for (const char* odd : {"A/B.\x01", ".C"}) {
        const MountedFile* bad = find(m, odd);
        ASSERT_NE(bad, nullptr) << odd;
        EXPECT_EQ(bad->faults, unsigned(FaultBadEntry));
        EXPECT_EQ(bad->evidence, "its name holds a control byte or a '/', or starts with a space");
    }
    EXPECT_EQ(find(m, "README.TXT")->faults, 0u);
}

struct ChainCase {
    const char* what;
    void (*damage)(Fat12Disk& d);
    unsigned faults;
    const char* evidence;
    int64_t size;       // the size the mount gives
    int64_t delivered;  // bytes its sectors deliver
    unsigned readFaults;
    size_t intact;      // leading bytes that are the file's as written
};

// CHAIN.BIN: 3000 bytes in clusters 2, 3, 4; OTHER.BIN: 1500 in 5, 6.
Fat12Disk chainDisk() {
    Fat12Disk d(geometry2dd());
    d.addFile(0, 0, "CHAIN", "BIN", {2, 3, 4}, pattern(3000, 5));
    d.addFile(0, 1, "OTHER", "BIN", {5, 6}, pattern(1500, 6));
    return d;
}

void setSize(Fat12Disk& d, uint32_t size) {
    TestDisk::put32(d.logical(d.geometry().rootStart()).data() + 28, size);
}

// Each damage to a chain or a size is named, with its cluster, and bounded.
TEST_F(Fat12Test, DamagedChainsAreNamed) {
    const std::vector<ChainCase> cases = {
        {"loop", [](Fat12Disk& d) { d.setFat(4, 3); }, FaultChainLoops,
         "cluster 4 leads back to cluster 3", 3000, 3000, 0, 3000},
        {"leaves the disk", [](Fat12Disk& d) { d.setFat(3, 0xF00); },
         FaultChainLeavesDisk | FaultShorterThanSize,
         "cluster 3 leads to cluster 3840, past the disk's last cluster 714; size 3000 but the "
         "chain holds 2048 bytes", 3000, 2048, 0, 2048},
        {"into a free cluster", [](Fat12Disk& d) { d.setFat(3, 9); }, FaultChainBroken,
         "cluster 3 leads to cluster 9, which the FAT calls free", 3000, 3000, 0, 2048},
        {"into a bad cluster", [](Fat12Disk& d) { d.setFat(3, 9); d.setFat(9, 0xFF7); },
         FaultChainBroken, "cluster 9 is marked bad (0xff7)", 3000, 3000, 0, 2048},
        {"a reserved value", [](Fat12Disk& d) { d.setFat(3, 0xFF2); },
         FaultChainBroken | FaultShorterThanSize, "cluster 3 holds the reserved value 0xff2",
         3000, 2048, 0, 2048},
        {"first cluster free", [](Fat12Disk& d) { d.setFat(2, 0); },
         FaultChainBroken | FaultShorterThanSize, "its first cluster 2 is free in the FAT", 3000,
         1024, 0, 1024},
        {"first cluster past the disk", [](Fat12Disk& d) {
             TestDisk::put16(d.logical(d.geometry().rootStart()).data() + 26, 0x800);
         },
         FaultChainLeavesDisk | FaultShorterThanSize,
         "its first cluster 2048 is not one of the disk's 2 to 714", 3000, 0, 0, 0},
        {"no first cluster", [](Fat12Disk& d) {
             TestDisk::put16(d.logical(d.geometry().rootStart()).data() + 26, 0);
         },
         FaultBadEntry | FaultShorterThanSize,
         "size 3000 but no first cluster; size 3000 but the chain holds 0 bytes", 3000, 0, 0, 0},
        {"size past the chain", [](Fat12Disk& d) { setSize(d, 5000); }, FaultShorterThanSize,
         "size 5000 but the chain holds 3072 bytes", 5000, 3072, 0, 3000},
        {"chain past the size", [](Fat12Disk& d) { setSize(d, 1000); }, FaultBadEntry,
         "size 1000 fills 1 of the chain's 3 clusters", 1000, 1000, 0, 1000},
        {"size past the disk", [](Fat12Disk& d) { setSize(d, 0xFFFFFFFF); },
         FaultBadEntry | FaultShorterThanSize,
         "size 4294967295 is more than the disk's 730112 bytes of clusters: read as the chain's "
         "3072", 3072, 3072, 0, 3000},
        {"a sector missing", [](Fat12Disk& d) {
             auto [track, r] = d.place(d.firstSectorOf(3) + 1);
             d.disk.dropSector(track, r);
         },
         FaultSectorMissing, "sector 9 of track 1 is missing", 3000, 2488, FaultSectorMissing,
         1536},
        {"an error sector", [](Fat12Disk& d) {
             auto [track, r] = d.place(d.firstSectorOf(3));
             d.sector(track, r).status = 0xB0;
         },
         FaultErrorSector, "sector 8 of track 1 has an error (status 0xb0)", 3000, 3000,
         FaultErrorSector, 3000},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fat12Disk d = chainDisk();
        c.damage(d);
        Mount m;
        ASSERT_TRUE(mount(d.disk, &m));
        EXPECT_EQ(m.evidence, "");
        ASSERT_EQ(m.files.size(), 2u);
        const MountedFile& file = m.files[0];
        EXPECT_EQ(file.faults, c.faults) << file.evidence;
        EXPECT_NE(file.evidence.find(c.evidence), std::string::npos) << file.evidence;
        EXPECT_EQ(file.size, c.size);
        FileRead read;
        Bytes bytes = bytesOf(file, &read);
        EXPECT_EQ(read.delivered, c.delivered);
        EXPECT_EQ(read.faults, c.readFaults);
        Bytes expected = pattern(3000, 5);
        ASSERT_EQ(bytes.size(), size_t(c.size));
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + long(c.intact), bytes.begin()));
        if (c.intact < 3000 && c.intact < bytes.size()) {
            EXPECT_NE(bytes[c.intact], expected[c.intact]);
        }
        EXPECT_EQ(m.files[1].faults, 0u) << m.files[1].evidence;
        EXPECT_EQ(bytesOf(m.files[1]), pattern(1500, 6));
    }
}

// Clusters two chains take: both files say so and with whom, and the map
// calls the cluster crosslinked.
TEST_F(Fat12Test, SharedClustersAreNamedOnBothFiles) {
    Fat12Disk d = chainDisk();
    d.setFat(5, 4);  // OTHER.BIN: 5, then CHAIN.BIN's 4
    Mount m;
    ASSERT_TRUE(mount(d.disk, &m));
    EXPECT_EQ(m.files[0].faults, unsigned(FaultSharesClusters));
    EXPECT_EQ(m.files[0].evidence, "shares cluster 4 with OTHER.BIN");
    EXPECT_EQ(m.files[1].faults, unsigned(FaultSharesClusters));
    EXPECT_EQ(m.files[1].evidence, "shares cluster 4 with CHAIN.BIN");
    SectorMap map;
    mapMount(disk, m, &map);
    auto [track, r] = d.place(d.firstSectorOf(4));
    EXPECT_EQ(map.cell(SectorRef{track, r})->role, SectorRole::Crosslinked);
}

// Free space is what the FAT calls free: a cluster it marks used that no
// file takes (a lost chain, a bad cluster) is unreached.
TEST_F(Fat12Test, FreeSpaceFollowsTheFat) {
    Fat12Disk d = chainDisk();
    d.setFat(20, 0xFFF);  // lost
    d.setFat(21, 0xFF7);  // bad
    Mount m;
    ASSERT_TRUE(mount(d.disk, &m));
    SectorMap map;
    mapMount(disk, m, &map);
    auto roleOf = [&](int cluster, int s) {
        auto [track, r] = d.place(d.firstSectorOf(cluster) + s);
        return map.cell(SectorRef{track, r})->role;
    };
    EXPECT_EQ(roleOf(20, 1), SectorRole::Unreached);
    EXPECT_EQ(roleOf(21, 0), SectorRole::Unreached);
    EXPECT_EQ(roleOf(22, 0), SectorRole::Free);
    d.logical(d.firstSectorOf(22))[7] = 0x00;  // a deleted file's bytes
    ASSERT_TRUE(mount(d.disk, &m));
    mapMount(disk, m, &map);
    EXPECT_EQ(roleOf(22, 0), SectorRole::FreeData);
    EXPECT_EQ(roleOf(6, 1), SectorRole::File);
}

struct VolumeCase {
    const char* what;
    void (*damage)(Fat12Disk& d);
    const char* evidence;      // the volume's
    bool chainWhole;           // CHAIN.BIN still reads whole
};

// What is wrong with the tables or the root directory is the volume's
// finding; what can still be read is.
TEST_F(Fat12Test, DamagedTablesAndDirectoryAreNamed) {
    const std::vector<VolumeCase> cases = {
        {"the copies differ", [](Fat12Disk& d) { d.setFat(20, 0xFFF, 1); },
         "the FAT copies differ from cluster 20 on: the first is read", true},
        {"the first copy's sector missing", [](Fat12Disk& d) { d.disk.dropSector(0, 2); },
         "FAT 1 lacks its sector 1: read from FAT 2", true},
        {"a FAT sector in no copy", [](Fat12Disk& d) {
             d.disk.dropSector(0, 2);
             d.disk.dropSector(0, 5);
         },
         "FAT sector 1 is missing in every copy: clusters 0 to 341 unknown", false},
        {"a FAT sector with an error", [](Fat12Disk& d) { d.sector(0, 2).status = 0xB0; },
         "FAT 1 read through an error in sector 2 of track 0", true},
        {"a root sector missing", [](Fat12Disk& d) { d.disk.dropSector(0, 9); },
         "the root directory: sector 9 of track 0 is missing: its entries are unknown", true},
        {"a root sector with an error", [](Fat12Disk& d) { d.sector(1, 1).status = 0xB0; },
         "the root directory: sector 1 of track 1 is read through an error", true},
    };
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fat12Disk d = chainDisk();
        // A third file in the root's second sector, after deleted entries.
        Bytes deleted = Fat12Disk::entry("\xE5OLD", "", 0x20, 0, 0);
        for (int slot = 2; slot < 16; slot++) d.putEntry(0, slot, deleted);
        d.addFile(0, 16, "THIRD", "BIN", {30}, pattern(100, 7));
        c.damage(d);
        Mount m;
        ASSERT_TRUE(mount(d.disk, &m));
        EXPECT_EQ(m.evidence, c.evidence);
        const MountedFile* chain = find(m, "CHAIN.BIN");
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->faults == 0, c.chainWhole) << chain->evidence;
        EXPECT_EQ(find(m, "THIRD.BIN") != nullptr, std::string(c.what) != "a root sector missing");
    }
    Fat12Disk d = chainDisk();
    for (int r = 8; r <= 9; r++) d.disk.dropSector(0, r);
    for (int r = 1; r <= 5; r++) d.disk.dropSector(1, r);
    Mount m;
    EXPECT_FALSE(mount(d.disk, &m));
    EXPECT_FALSE(m.filesKnown);
    EXPECT_TRUE(m.files.empty());
    EXPECT_NE(m.evidence.find("no sector of the root directory is on the disk"),
              std::string::npos) << m.evidence;
}

struct BlockCase {
    const char* what;
    int offset;
    Bytes value;
    const char* evidence;
};

// A parameter block with a zero or absurd field is refused, saying which;
// with no usual layout for the disk's media byte either, nothing is read,
// and the map still has a shape.
TEST_F(Fat12Test, AbsurdParameterBlocksAreRefused) {
    const std::vector<BlockCase> cases = {
        {"0 bytes per sector", 0x0B, {0x00, 0x00}, "0 bytes per sector"},
        {"256 bytes said, 512 stored", 0x0B, {0x00, 0x01},
         "256 bytes per sector, but sector 1 of track 0 holds 512"},
        {"0 sectors per cluster", 0x0D, {0x00}, "0 sectors per cluster"},
        {"3 sectors per cluster", 0x0D, {0x03}, "3 sectors per cluster"},
        {"no reserved sector", 0x0E, {0x00, 0x00}, "no reserved sector"},
        {"3 FATs", 0x10, {0x03}, "3 FATs"},
        {"no root entry", 0x11, {0x00, 0x00}, "no root directory entry"},
        {"0 sectors", 0x13, {0x00, 0x00}, "0 sectors in all"},
        {"0 sectors per FAT", 0x16, {0x00, 0x00}, "0 sectors per FAT"},
        {"0 sectors per track", 0x18, {0x00, 0x00}, "0 sectors per track"},
        {"200 sectors per track", 0x18, {0xC8, 0x00}, "200 sectors per track"},
        {"3 heads", 0x1A, {0x03, 0x00}, "3 heads"},
        {"a FAT too short", 0x16, {0x01, 0x00},
         "sectors per FAT 1: 341 entries, fewer than the 715 clusters need"},
        {"the data area past the end", 0x13, {0x05, 0x00},
         "the data area starts at sector 7, past the disk's 5"},
        {"more clusters than 12 bits count", 0x13, {0xFF, 0xFF},
         "65528 clusters, more than 12-bit entries count"},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fat12Geometry g = geometry2dd();
        g.media = 0xF0;  // no usual layout has 0xf0 on 9 sectors of 512
        g.sectorsPerCluster = 1;
        g.sectorsPerFat = 1;
        g.rootEntries = 64;
        g.cylinders = 40;
        Fat12Disk d(g);
        d.addFile(0, 0, "A", "", {2}, pattern(10, 1));
        std::copy(c.value.begin(), c.value.end(), d.logical(0).begin() + c.offset);
        Mount m;
        EXPECT_FALSE(mount(d.disk, &m));
        EXPECT_FALSE(m.filesKnown);
        EXPECT_TRUE(m.files.empty());
        EXPECT_NE(m.shape, nullptr);
        EXPECT_EQ(m.evidence, std::string("parameter block refused: ") + c.evidence +
                                  "; media byte 0xf0 with 512-byte sectors, 9 per track on two "
                                  "sides: no usual layout");
        SectorMap map;
        mapMount(disk, m, &map);
        EXPECT_EQ(map.tracks().size(), d.disk.tracks.size());
    }
}

// A sector whose size code is past 7 has no size: the refusals say the
// code, and never shift by it.
TEST_F(Fat12Test, SizeCodesPastSevenAreSaidAsCodes) {
    Fat12Geometry g = geometry2dd();
    g.media = 0xF0;
    Fat12Disk d(g);
    d.addFile(0, 0, "A", "", {2}, pattern(10, 1));
    for (auto& [track, sectors] : d.disk.tracks)
        for (auto& sector : sectors) sector.n = 255;
    Mount m;
    EXPECT_FALSE(mount(d.disk, &m));
    EXPECT_NE(m.evidence.find("sector 1 of track 0 has size code 255"), std::string::npos)
        << m.evidence;
    EXPECT_NE(m.evidence.find("sectors of size code 255"), std::string::npos) << m.evidence;
}

// A refused block on a disk of a usual layout that reads in full: read by
// its media byte, and the refusal said.
TEST_F(Fat12Test, RefusedBlockFallsBackToTheMediaByte) {
    Fat12Disk d = sampleDisk(geometry2dd());
    d.logical(0)[0x18] = 0x00;  // 0 sectors per track
    Mount m;
    ASSERT_TRUE(mount(d.disk, &m)) << m.evidence;
    EXPECT_EQ(m.evidence, "parameter block refused: 0 sectors per track");
    EXPECT_NE(m.parameters.find("media byte 0xf9"), std::string::npos);
    EXPECT_EQ(paths(m), SamplePaths);

    // A block saying another layout than the media byte's usual one: that
    // one does not read in full, and is not taken.
    Fat12Geometry own = geometry2dd();
    own.sectorsPerCluster = 1;
    own.sectorsPerFat = 1;
    own.rootEntries = 32;
    Fat12Disk unusual = sampleDisk(own);
    unusual.logical(0)[0x18] = 0x00;
    EXPECT_FALSE(mount(unusual.disk, &m));
    EXPECT_EQ(m.evidence, "parameter block refused: 0 sectors per track; media byte 0xf9's usual "
                          "layout, 2DD, 80 x 2 x 9 x 512 (720 KB), does not read in full");

    Fat12Disk other(geometry2dd());
    other.logical(1)[0] = 0xEE;
    other.logical(0)[0x18] = 0x00;
    EXPECT_FALSE(mount(other.disk, &m));
    EXPECT_EQ(m.evidence, "parameter block refused: 0 sectors per track; sector 2 of track 0 "
                          "starts ee ff ff, not a media byte and ff ff");
}

// Folders that hold themselves, run into another, are no folder, or nest
// without end: each is named, read once, and the walk ends.
TEST_F(Fat12Test, HostileFoldersEnd) {
    Fat12Disk d = sampleDisk(geometry2dd());
    d.putEntry(10, 4, Fat12Disk::entry("LOOP", "", 0x10, 10, 0));   // SUB inside SUB
    d.putEntry(10, 5, Fat12Disk::entry("ROOT", "", 0x10, 0, 0));    // no cluster
    d.addFolder(0, 7, "MERGE", 20);
    d.setFat(20, 12);                                               // into DEEP's cluster
    d.putEntry(0, 8, Fat12Disk::entry("NOTDIR", "", 0x10, 2, 0));   // README's cluster
    Mount m;
    ASSERT_TRUE(mount(d.disk, &m));
    const MountedFile* loop = find(m, "SUB/LOOP");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->faults, unsigned(FaultChainLoops));
    EXPECT_EQ(loop->evidence, "its first cluster 10 is folder SUB's: not read again");
    EXPECT_EQ(find(m, "SUB/ROOT")->evidence, "a folder without a first cluster");
    const MountedFile* merge = find(m, "MERGE");
    EXPECT_EQ(merge->faults, unsigned(FaultChainBroken));
    EXPECT_EQ(merge->evidence, "its chain runs into cluster 12 of folder SUB/DEEP");
    const MountedFile* notDir = find(m, "NOTDIR");
    EXPECT_EQ(notDir->faults, unsigned(FaultBadEntry));
    EXPECT_EQ(notDir->evidence, "its cluster 2 does not start with the \".\" entry: not read as "
                                "a folder");
    EXPECT_EQ(find(m, "README.TXT")->faults, 0u);
    EXPECT_EQ(m.evidence, "folder SUB/LOOP holds itself or one of the folders it is in");
    EXPECT_EQ(m.files.size(), SamplePaths.size() + 4);

    // 40 folders, each in the one before: read 32 deep.
    Fat12Disk deep(geometry2dd());
    deep.addFolder(0, 0, "D", 2);
    for (int level = 1; level < 40; level++) deep.addFolder(level + 1, 2, "D", level + 2);
    ASSERT_TRUE(mount(deep.disk, &m));
    ASSERT_EQ(m.files.size(), 33u);
    EXPECT_EQ(m.files.back().faults, unsigned(FaultBadEntry));
    EXPECT_EQ(m.files.back().evidence, "not read: deeper than 32 folders");
    EXPECT_EQ(std::count(m.files.back().path.begin(), m.files.back().path.end(), '/'), 32);
}

// Every entry of a full root pointing into one chain through all clusters:
// the chains together are cut at four times the disk's clusters.
TEST_F(Fat12Test, ChainsTogetherAreBounded) {
    Fat12Geometry g = geometry2dd();
    Fat12Disk d(g);
    std::vector<int> all;
    for (int c = 2; c <= g.lastCluster(); c++) all.push_back(c);
    d.chain(all);
    for (int slot = 0; slot < g.rootEntries; slot++)
        d.putEntry(0, slot, Fat12Disk::entry("F" + std::to_string(slot), "", 0x20, 2, 1024));
    Mount m;
    ASSERT_TRUE(mount(d.disk, &m));
    ASSERT_EQ(m.files.size(), size_t(g.rootEntries));
    size_t claimed = 0;
    for (const MountedFile& f : m.files) claimed += f.sectors.size();
    size_t budget = 4 * size_t(g.lastCluster() + 1) * size_t(g.sectorsPerCluster);
    EXPECT_LE(claimed, budget);
    EXPECT_GE(claimed, budget - 2 * size_t(g.lastCluster()) * size_t(g.sectorsPerCluster));
    const MountedFile& last = m.files.back();
    EXPECT_TRUE(last.faults & FaultChainBroken);
    EXPECT_NE(last.evidence.find("the disk's chains together already take several times its "
                                 "clusters"), std::string::npos) << last.evidence;
    EXPECT_EQ(bytesOf(m.files.front()), Bytes(1024, 0xE5));
}

// A disk without a parameter block is named only when its FATs, their
// copies and its root directory all read as the system writes them.
TEST_F(Fat12Test, ProbeWithoutBlockNeedsEveryStructure) {
    Fat12Geometry x1 = withoutBlock(geometry2d());
    x1.x1Boot = true;
    char evidence[192];
    Disk named = load(sampleDisk(x1).disk);
    ASSERT_TRUE(probeFat12(named, evidence, sizeof evidence));
    EXPECT_STREQ(evidence, "no parameter block; sector 2 of track 0 starts fd ff ff and 2 FATs of "
                           "2 sectors agree: media 0xfd, 2D, 40 x 2 x 9 x 512 (360 KB); 4 root "
                           "entries, each at a cluster in use");
    FormatHint hint;
    ASSERT_TRUE(findFormatHint(named, &hint));
    EXPECT_STREQ(hint.key, "fat12");

    struct Miss {
        const char* what;
        void (*change)(Fat12Disk& d);
    };
    const std::vector<Miss> misses = {
        {"the copies differ", [](Fat12Disk& d) { d.setFat(30, 0xFFF, 1); }},
        {"a FAT value no chain has", [](Fat12Disk& d) { d.setFat(30, 0xFF3); }},
        {"an entry at a free cluster", [](Fat12Disk& d) { d.setFat(2, 0); }},
        {"a control byte in a name", [](Fat12Disk& d) { d.logical(5)[32 + 2] = 0x01; }},
        {"two volume labels", [](Fat12Disk& d) {
             d.putEntry(0, 2, Fat12Disk::entry("LABEL2", "", 0x08, 0, 0));
         }},
        {"a second FAT sector missing", [](Fat12Disk& d) { d.disk.dropSector(0, 5); }},
        {"8 sectors per track", [](Fat12Disk& d) { d.disk.dropSector(1, 9); }},
        {"a root sector missing", [](Fat12Disk& d) { d.disk.dropSector(0, 6); }},
    };
    for (const Miss& miss : misses) {
        SCOPED_TRACE(miss.what);
        Fat12Disk d = sampleDisk(x1);
        miss.change(d);
        EXPECT_FALSE(probeFat12(load(d.disk), evidence, sizeof evidence)) << evidence;
    }

    // Formatted 2D disks of 8 x 512 whose every byte is 0xff, or 0x00 but for
    // sector 2: no FAT12.
    Fat12Geometry blank = withoutBlock(geometry2d());
    blank.sectorsPerTrack = 8;
    Fat12Disk ff(blank, 0xFF);
    for (auto& [t, sectors] : ff.disk.tracks)
        for (Sector& s : sectors) s.data.assign(512, 0xFF);
    EXPECT_FALSE(probeFat12(load(ff.disk), evidence, sizeof evidence)) << evidence;
    ASSERT_TRUE(findFormatHint(load(ff.disk), &hint));
    EXPECT_STREQ(hint.key, "formatted");
}

}  // namespace
