// SPDX-License-Identifier: MIT
// Tests of the Hu-BASIC reader: a disk of each kind of file, folders inside
// folders, chains of several clusters, and every way a chain, a folder or
// the system's sectors can be damaged, each on a disk built here.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fs/hu_basic/hu_basic.h"
#include "fs/hu_basic/hu_entry.h"
#include "fs/hu_basic/hu_layout.h"
#include "fs/mount.h"
#include "image/d88_image.h"
#include "tests/hu_basic_builder.h"
#include "tests/memory_image.h"
#include "tests/test_util.h"

using namespace d88;
using namespace d88test;

namespace {

const Bytes Stamp = {0x22, 0x23, 0x02, 0x21, 0x33, 0x00};  // 2022-02-02 (a Wednesday) 21:33:00

// A disk with a file of each kind, a folder holding a file and a folder,
// a deleted entry, and a cluster the table calls used that no file takes:
//   cluster  2      MAIN.BAS   BASIC, 700 bytes (3 sectors)
//   clusters 4 5 7  PROG.BIN   binary, 2 clusters and 4 sectors less 100 bytes
//   cluster  8      LIST.ASC   ASCII, size field 0, 2 sectors
//   cluster  10     SUB        folder: INNER.TXT (cluster 11), DEEP (cluster 12)
//   cluster  12     DEEP       folder: X (cluster 13)
//   cluster  30     used, no file
HuDisk sampleDisk() {
    HuDisk d;
    d.writeChain({2}, pattern(700, 1));
    d.setEntry(0, HuDisk::entry(0x02, "MAIN", "BAS", 2, 700, 0, 0, Stamp));
    d.setEntry(1, HuDisk::entry(0x00, "GONE", "BAS", 3, 100));
    d.writeChain({4, 5, 7}, pattern(2 * 4096 + 4 * 256 - 100, 2));
    d.setEntry(2, HuDisk::entry(0x01, "PROG", "BIN", 4, 2 * 4096 + 4 * 256 - 100, 0xC000, 0xC003));
    d.writeChain({8}, pattern(512, 3));
    d.setEntry(3, HuDisk::entry(0x04, "LIST", "ASC", 8));
    d.makeFolderCluster(10);
    d.setEntry(4, HuDisk::entry(0x80, "SUB", "", 10));
    d.writeChain({11}, pattern(300, 4));
    d.setEntry(0, HuDisk::entry(0x04 | 0x10 | 0x40, "INNER", "TXT", 11), 10 * 16);
    d.makeFolderCluster(12);
    d.setEntry(1, HuDisk::entry(0x80, "DEEP", "", 12), 10 * 16);
    d.writeChain({13}, pattern(40, 5));
    d.setEntry(0, HuDisk::entry(0x01, "X", "", 13, 40, 0x1234, 0x1234), 12 * 16);
    d.setTable(30, 0x8F);
    return d;
}

class HuBasicTest : public ::testing::Test {
protected:
    Disk load(const TestDisk& built) {
        EXPECT_TRUE(memory.open(image, buildImage({built})));
        return image.disk(0);
    }

    // Mounts `d`; the file at `path` (null when there is none).
    const MountedFile* mountAndFind(const HuDisk& d, const std::string& path) {
        disk = load(d.disk);
        mounted = mountHuBasic(disk, &mount);
        for (const MountedFile& file : mount.files)
            if (file.path == path) return &file;
        return nullptr;
    }

    Bytes bytesOf(const MountedFile& file, FileRead* read = nullptr) {
        std::vector<unsigned char> bytes;
        FileRead ignored;
        readMountedFile(disk, file, &bytes, read ? read : &ignored);
        return bytes;
    }

    SectorRole roleOf(const SectorMap& map, int ls) {
        const MapCell* cell = map.cell(SectorRef{ls / 16, ls % 16 + 1});
        EXPECT_NE(cell, nullptr) << ls;
        return cell ? cell->role : SectorRole::Missing;
    }

    MemoryImage memory;
    D88Image image;
    Disk disk;
    Mount mount;
    bool mounted = false;
};

// Names, paths, kinds, sizes, addresses and bytes of every file, folders
// included; what the map makes of the system's sectors, the files' and the
// free ones.
TEST_F(HuBasicTest, ReadsEveryKindOfFileAndFolder) {
    HuDisk d = sampleDisk();
    ASSERT_NE(mountAndFind(d, "MAIN.BAS"), nullptr);
    ASSERT_TRUE(mounted);
    EXPECT_TRUE(mount.filesKnown);
    EXPECT_TRUE(mount.freeByTable);
    EXPECT_EQ(mount.evidence, "");

    struct Expected {
        const char* path;
        const char* name;
        int parent, slot;
        bool folder;
        const char* type;
        int64_t size;
        Bytes bytes;
        int load, exec;
        const char* raw;
        int firstCluster;
    };
    const Expected expected[] = {
        {"MAIN.BAS", "MAIN.BAS", -1, 0, false, "basic", 700, pattern(700, 1), -1, -1, "02", 2},
        {"PROG.BIN", "PROG.BIN", -1, 2, false, "binary", 9116, pattern(9116, 2), 0xC000, 0xC003,
         "01", 4},
        {"LIST.ASC", "LIST.ASC", -1, 3, false, "ascii", 512, pattern(512, 3), -1, -1, "04", 8},
        {"SUB", "SUB", -1, 4, true, nullptr, 0, {}, -1, -1, "80", 10},
        {"SUB/INNER.TXT", "INNER.TXT", 3, 0, false, "ascii", 512, {}, -1, -1, "54", 11},
        {"SUB/DEEP", "DEEP", 3, 1, true, nullptr, 0, {}, -1, -1, "80", 12},
        {"SUB/DEEP/X", "X", 5, 0, false, "binary", 40, pattern(40, 5), 0x1234, 0x1234, "01", 13},
    };
    ASSERT_EQ(mount.files.size(), std::size(expected));
    for (size_t i = 0; i < mount.files.size(); i++) {
        const MountedFile& file = mount.files[i];
        const Expected& want = expected[i];
        SCOPED_TRACE(want.path);
        EXPECT_EQ(file.path, want.path);
        EXPECT_EQ(file.name, want.name);
        EXPECT_EQ(file.parent, want.parent);
        EXPECT_EQ(file.slot, want.slot);
        EXPECT_EQ(file.folder, want.folder);
        EXPECT_STREQ(file.attributes.type ? file.attributes.type : "", want.type ? want.type : "");
        EXPECT_EQ(file.size, want.size);
        EXPECT_EQ(file.attributes.loadAddress, want.load);
        EXPECT_EQ(file.attributes.execAddress, want.exec);
        EXPECT_EQ(file.attributes.raw, want.raw);
        EXPECT_EQ(file.attributes.firstCluster, want.firstCluster);
        EXPECT_EQ(file.faults, 0u) << file.evidence;
        if (!want.bytes.empty()) {
            EXPECT_EQ(bytesOf(file), want.bytes);
        }
    }
    // An ASCII file is every byte of the sectors its chain uses: its text
    // and what the rest of its last sector holds.
    Bytes inner = pattern(300, 4);
    inner.resize(512, 0x00);
    EXPECT_EQ(bytesOf(mount.files[4]), inner);
    EXPECT_TRUE(mount.files[4].attributes.hidden);
    EXPECT_TRUE(mount.files[4].attributes.readOnly);
    EXPECT_FALSE(mount.files[0].attributes.hidden);
    EXPECT_EQ(mount.files[0].attributes.date, "2022-02-02 21:33:00");
    EXPECT_EQ(mount.files[1].attributes.date, "");

    SectorMap map;
    mapMount(disk, mount, &map);
    EXPECT_EQ(roleOf(map, 0), SectorRole::Boot);
    EXPECT_EQ(roleOf(map, 1), SectorRole::SystemArea);
    EXPECT_EQ(roleOf(map, 14), SectorRole::Table);
    EXPECT_EQ(roleOf(map, 15), SectorRole::SystemArea);
    for (int ls = 16; ls < 32; ls++) EXPECT_EQ(roleOf(map, ls), SectorRole::Directory) << ls;
    // A file's last cluster is all its own, past its last sector too.
    for (int ls = 32; ls < 48; ls++) EXPECT_EQ(roleOf(map, ls), SectorRole::File) << ls;
    EXPECT_EQ(map.cell(SectorRef{7, 4})->fileSector, 35);  // PROG.BIN's third cluster
    EXPECT_EQ(map.cell(SectorRef{10, 5})->file, 3);         // SUB's directory
    EXPECT_EQ(roleOf(map, 3 * 16), SectorRole::Free);       // cluster 3: free, deleted GONE.BAS
    EXPECT_EQ(roleOf(map, 6 * 16 + 9), SectorRole::Free);
    EXPECT_EQ(roleOf(map, 30 * 16 + 15), SectorRole::Unreached);
    // Free: every cluster the table gives 0x00, the 80th the last.
    EXPECT_EQ(mount.freeSectors.size(), size_t(80 - 2 - 9 - 1) * 16);
    EXPECT_EQ(mount.freeSectors.back().track, 79);
}

// Each walk that cannot go on as the table says ends there, names the
// cluster and why, and keeps what the file's sectors hold up to there.
TEST_F(HuBasicTest, DamagedChainsAreNamed) {
    struct Case {
        const char* what;
        std::function<void(HuDisk&)> damage;
        unsigned faults;
        const char* evidence;
        size_t sectors;  // claimed
        int64_t size;
    };
    // The file: MAIN.BAS, BASIC, clusters 2, 3, 4, 1000 bytes past two clusters.
    const int size = 2 * 4096 + 1000;
    const std::vector<Case> cases = {
        {"whole", [](HuDisk&) {}, 0, "", 48, size},
        {"loop", [](HuDisk& d) { d.setTable(4, 0x03); }, FaultChainLoops,
         "cluster 4 leads back to cluster 3", 48, size},
        {"loop onto itself", [](HuDisk& d) { d.setTable(3, 0x03); },
         FaultChainLoops | FaultSizePastChain,
         "cluster 3 leads back to cluster 3; size 9192 but the chain holds 8192 bytes", 32, size},
        {"past the disk", [](HuDisk& d) { d.setTable(3, 0x50); },
         FaultChainLeavesDisk | FaultSizePastChain,
         "cluster 3 holds 0x50: no cluster of the disk's 80; size 9192 but the chain holds 8192 "
         "bytes", 32, size},
        {"not a code", [](HuDisk& d) { d.setTable(3, 0x93); },
         FaultChainLeavesDisk | FaultSizePastChain,
         "cluster 3 holds 0x93: no cluster of the disk's 80; size 9192 but the chain holds 8192 "
         "bytes", 32, size},
        {"into a free cluster", [](HuDisk& d) { d.setTable(4, 0x00); },
         FaultChainBroken | FaultSizePastChain,
         "cluster 3 leads to cluster 4, which the table calls free; size 9192 but the chain "
         "holds 8192 bytes", 32, size},
        {"into the system", [](HuDisk& d) { d.setTable(3, 0x01); },
         FaultChainBroken | FaultSizePastChain,
         "cluster 3 leads to cluster 1, the system's; size 9192 but the chain holds 8192 bytes",
         32, size},
        {"starts free", [](HuDisk& d) { d.setTable(2, 0x00); },
         FaultChainBroken | FaultSizePastChain,
         "starts at cluster 2, which the table calls free; size 9192 but the chain holds 0 bytes",
         0, size},
        {"starts past the disk",
         [](HuDisk& d) { d.setEntry(0, HuDisk::entry(0x02, "MAIN", "BAS", 0x150, size)); },
         FaultChainLeavesDisk | FaultSizePastChain,
         "starts at cluster 336, past the disk's 80; size 9192 but the chain holds 0 bytes", 0,
         size},
        {"starts in the system",
         [](HuDisk& d) { d.setEntry(0, HuDisk::entry(0x02, "MAIN", "BAS", 0, size)); },
         FaultChainBroken | FaultSizePastChain,
         "starts at cluster 0, the system's; size 9192 but the chain holds 0 bytes", 0, size},
        {"ends early", [](HuDisk& d) { d.setTable(4, 0x80); }, FaultSizePastChain,
         "size 9192 but the chain holds 8448 bytes", 48, size},
        {"sector missing", [](HuDisk& d) { d.dropSector(3 * 16 + 5); }, FaultSectorMissing,
         "sector 6 of track 3 is missing", 48, size},
        {"sector with a CRC error", [](HuDisk& d) { d.record(4 * 16).status = 0xB0; },
         FaultErrorSector, "sector 1 of track 4 reads with an error status", 48, size},
        {"sector past the size in error", [](HuDisk& d) { d.record(4 * 16 + 5).status = 0xB0; },
         0, "", 48, size},
        {"blank name",
         [](HuDisk& d) { d.setEntry(0, HuDisk::entry(0x02, "", "", 2, size)); }, FaultBadEntry,
         "its name is blank", 48, size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HuDisk d;
        d.writeChain({2, 3, 4}, pattern(size, 9));
        d.setEntry(0, HuDisk::entry(0x02, "MAIN", "BAS", 2, size));
        c.damage(d);
        const MountedFile* file = mountAndFind(d, c.faults == FaultBadEntry ? "" : "MAIN.BAS");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(mounted);
        EXPECT_EQ(file->faults, c.faults);
        EXPECT_EQ(file->evidence, c.evidence);
        EXPECT_EQ(file->sectors.size(), c.sectors);
        EXPECT_EQ(file->size, c.size);
        // The bytes the chain reaches are the file's own (a missing sector's
        // read as zeros), and what it does not reach is zeros.
        Bytes expected = pattern(size, 9);
        size_t reached = 0;
        for (const ClaimedSector& sector : file->sectors) reached += size_t(sector.bytes);
        if (reached < expected.size()) std::fill(expected.begin() + long(reached), expected.end(), 0);
        if (c.faults & FaultSectorMissing) std::fill_n(expected.begin() + 21 * 256, 256, 0);
        EXPECT_EQ(bytesOf(*file), expected);
    }
}

// Two files that take the same cluster each name the other; the bytes of
// both are read all the same.
TEST_F(HuBasicTest, SharedClustersNameBothFiles) {
    HuDisk d;
    d.writeChain({2, 3}, pattern(5000, 1));
    d.setEntry(0, HuDisk::entry(0x01, "A", "BIN", 2, 5000));
    d.setEntry(1, HuDisk::entry(0x01, "B", "BIN", 3, 904));
    d.setEntry(2, HuDisk::entry(0x01, "C", "BIN", 3, 904));
    ASSERT_NE(mountAndFind(d, "A.BIN"), nullptr);
    ASSERT_EQ(mount.files.size(), 3u);
    EXPECT_EQ(mount.files[0].faults, unsigned(FaultSharesClusters));
    EXPECT_EQ(mount.files[0].evidence, "shares cluster 3 with B.BIN");
    EXPECT_EQ(mount.files[1].evidence, "shares cluster 3 with A.BIN");
    EXPECT_EQ(mount.files[2].evidence, "shares cluster 3 with A.BIN");
    Bytes whole = pattern(5000, 1);
    Bytes tail(whole.begin() + 4096, whole.end());
    EXPECT_EQ(bytesOf(mount.files[2]), tail);
    SectorMap map;
    mapMount(disk, mount, &map);
    EXPECT_EQ(roleOf(map, 3 * 16), SectorRole::Crosslinked);
    EXPECT_EQ(roleOf(map, 2 * 16), SectorRole::File);
}

// Folders: a link back named "." or ".." is no file; a folder that holds
// itself or the disk's directory is named and not read again; a folder
// whose cluster another folder was read from is not read twice; folders
// nested as deep as the disk allows are all read.
TEST_F(HuBasicTest, FoldersThatHoldThemselvesAreNamed) {
    HuDisk d;
    d.makeFolderCluster(10);
    d.setEntry(0, HuDisk::entry(0x80, "SUB", "", 10));
    d.setEntry(1, HuDisk::entry(0x80, "ALSO", "", 10));  // the same cluster as SUB
    d.setEntry(0, HuDisk::entry(0x80, ".", "", 10), 160);
    d.setEntry(1, HuDisk::entry(0x80, "..", "", 1), 160);
    d.setEntry(2, HuDisk::entry(0x80, "SELF", "", 10), 160);
    d.setEntry(3, HuDisk::entry(0x80, "TOP", "", 1), 160);
    d.writeChain({11}, pattern(10, 1));
    d.setEntry(4, HuDisk::entry(0x01, "F", "", 11, 10), 160);
    ASSERT_NE(mountAndFind(d, "SUB/F"), nullptr);
    std::vector<std::string> paths;
    for (const MountedFile& file : mount.files) paths.push_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"SUB", "SUB/SELF", "SUB/TOP", "SUB/F", "ALSO"}));
    EXPECT_EQ(mount.files[1].faults, unsigned(FaultChainLoops));
    EXPECT_EQ(mount.files[1].evidence, "holds itself: its cluster 10 is folder SUB's");
    EXPECT_TRUE(mount.files[1].sectors.empty());
    EXPECT_EQ(mount.files[2].evidence, "holds itself: its cluster 1 is the disk's directory's");
    EXPECT_EQ(mount.files[4].faults, unsigned(FaultSharesClusters));
    EXPECT_EQ(mount.files[4].evidence, "shares cluster 10 with SUB");
    EXPECT_EQ(mount.evidence,
              "folder SUB/SELF holds itself (cluster 10); folder SUB/TOP holds itself (cluster 1)");

    // Each folder in the one before, from cluster 2 to 79, each of its
    // directory's sectors but the first blank: 78 folders deep, all read.
    HuDisk deep;
    for (int cluster = 2; cluster < 80; cluster++) {
        deep.makeFolderCluster(cluster);
        int first = cluster == 2 ? 16 : (cluster - 1) * 16;
        deep.setEntry(0, HuDisk::entry(0x80, "D", "", cluster), first);
    }
    deep.setEntry(0, HuDisk::entry(0x80, "UP", "", 2), 79 * 16);  // back to the first
    std::string path = "D";
    for (int i = 1; i < 78; i++) path += "/D";
    const MountedFile* last = mountAndFind(deep, path);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(mount.files.size(), 79u);
    EXPECT_EQ(mount.files.back().path, path + "/UP");
    EXPECT_EQ(mount.files.back().faults, unsigned(FaultChainLoops));

    // However many folders hold themselves, the disk's evidence names four.
    HuDisk many;
    many.makeFolderCluster(10);
    many.setEntry(0, HuDisk::entry(0x80, "SUB", "", 10));
    for (int k = 0; k < 100; k++)
        many.setEntry(k, HuDisk::entry(0x80, "S" + std::to_string(k), "", 10), 160);
    ASSERT_NE(mountAndFind(many, "SUB/S99"), nullptr);
    EXPECT_EQ(mount.files.size(), 101u);
    EXPECT_EQ(mount.evidence,
              "folder SUB/S0 holds itself (cluster 10); folder SUB/S1 holds itself (cluster 10); "
              "folder SUB/S2 holds itself (cluster 10); folder SUB/S3 holds itself (cluster 10); "
              "96 more folders hold themselves");
}

// What is wrong with the table or the directory is said for the disk; the
// files are read from what is left, or not at all when nothing is.
TEST_F(HuBasicTest, SystemSectorsMissingOrInError) {
    struct Case {
        const char* what;
        std::function<void(HuDisk&)> damage;
        bool mounted;
        size_t files;
        const char* evidence;
    };
    const std::vector<Case> cases = {
        {"table missing", [](HuDisk& d) { d.dropSector(14); }, false, 0,
         "the allocation table (sector 15 of track 0) is missing"},
        {"table of 512 bytes",
         [](HuDisk& d) {
             d.record(14).n = 2;
             d.record(14).data.resize(512, 0);
         },
         false, 0, "the allocation table (sector 15 of track 0) is missing"},
        {"table with a CRC error", [](HuDisk& d) { d.record(14).status = 0xB0; }, true, 9,
         "the allocation table (sector 15 of track 0) reads with an error status"},
        {"directory sector missing", [](HuDisk& d) { d.dropSector(16); }, true, 1,
         "directory sector 1 of track 1 is missing: entries 0 to 7 unknown"},
        {"directory sector in error", [](HuDisk& d) { d.record(17).status = 0xB0; }, true, 9,
         "directory sector 2 of track 1 reads with an error status"},
        {"directory gone",
         [](HuDisk& d) {
             for (int ls = 16; ls < 32; ls++) d.dropSector(ls);
         },
         false, 0, "no sector of the directory (sector 1 of track 1 and the 15 after it) can be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HuDisk d;
        for (int k = 0; k < 9; k++) {
            d.writeChain({2 + k}, pattern(100, unsigned(k)));
            d.setEntry(k, HuDisk::entry(0x01, "F" + std::to_string(k), "", 2 + k, 100));
        }
        c.damage(d);
        mountAndFind(d, "");
        EXPECT_EQ(mounted, c.mounted);
        EXPECT_EQ(mount.filesKnown, c.mounted);
        EXPECT_EQ(mount.files.size(), c.files);
        EXPECT_EQ(mount.evidence, c.evidence);
        EXPECT_FALSE(mount.system.empty());
    }
}

// However many entries name one long chain, the files claim a bounded
// number of sectors, and those cut short say so.
TEST_F(HuBasicTest, ClaimsAreBoundedByTheDisk) {
    HuDisk d;
    std::vector<int> chain;
    for (int cluster = 2; cluster < 80; cluster++) chain.push_back(cluster);
    d.writeChain(chain, pattern(78 * 4096, 3));
    for (int k = 0; k < 128; k++)
        d.setEntry(k, HuDisk::entry(0x04, "F" + std::to_string(k), "", 2));
    ASSERT_NE(mountAndFind(d, "F0"), nullptr);
    ASSERT_EQ(mount.files.size(), 128u);
    size_t claims = 0;
    for (const MountedFile& file : mount.files) claims += file.sectors.size();
    EXPECT_LE(claims, size_t(8 * 80 * 16));
    EXPECT_EQ(mount.files[0].faults, unsigned(FaultSharesClusters));
    EXPECT_EQ(mount.files[0].sectors.size(), 78u * 16);
    const MountedFile& cut = mount.files.back();
    EXPECT_EQ(cut.faults, unsigned(FaultSharesClusters));
    EXPECT_NE(cut.evidence.find("not followed past cluster 2: the disk's files already claim 8 "
                                "times its sectors"),
              std::string::npos)
        << cut.evidence;
}

// Dates as the disks store them, and what is not one.
TEST(HuDate, DecodesTheStoredPacking) {
    const struct {
        Bytes stamp;
        const char* date;
    } cases[] = {
        {{0x22, 0x23, 0x02, 0x21, 0x33, 0x00}, "2022-02-02 21:33:00"},  // Wednesday: the 2000s
        {{0x86, 0xB5, 0x21, 0x09, 0x05, 0x59}, "1986-11-21 09:05:59"},  // Friday: the 1900s
        {{0x22, 0x25, 0x02, 0x21, 0x33, 0x00}, "2022-02-02 21:33:00"},  // no weekday agrees
        {{0x85, 0x10, 0x01, 0x00, 0x00, 0x00}, "1985-01-01 00:00:00"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, ""},
        {{0x8A, 0x23, 0x02, 0x21, 0x33, 0x00}, ""},  // not BCD
        {{0x22, 0xD3, 0x02, 0x21, 0x33, 0x00}, ""},  // month 13
        {{0x22, 0x27, 0x02, 0x21, 0x33, 0x00}, ""},  // weekday 7
        {{0x23, 0x22, 0x29, 0x21, 0x33, 0x00}, ""},  // 29 February in a common year
        {{0x22, 0x23, 0x02, 0x24, 0x33, 0x00}, ""},  // hour 24
        {{0x22, 0x23, 0x02, 0x21, 0x60, 0x00}, ""},  // minute 60
    };
    for (const auto& c : cases) EXPECT_EQ(huDate(c.stamp.data()), c.date) << int(c.stamp[1]);
}

// A 2HD disk: the table's second sector counts a next cluster's 128s, an
// entry's byte 31 the first cluster's; the directory runs on from sector 17
// of track 0 into track 1. The probe names it, and no 2D reading of it
// passes.
TEST_F(HuBasicTest, Reads2HDDisks) {
    HuDisk d(80, true);
    d.writeChain({2, 130, 249}, pattern(2 * 4096 + 100, 1));
    d.setEntry(0, HuDisk::entry(0x01, "LONG", "BIN", 2, 2 * 4096 + 100));
    d.writeChain({200}, pattern(300, 2));
    d.setEntry(8, HuDisk::entry2HD(0x04, "HIGH", "ASC", 200));  // in LS 17: sector 18 of track 0
    d.setEntry(1, HuDisk::entry(0x00, "GONE", "", 3));
    for (int k = 2; k < 80; k++)
        if (k != 8) d.setEntry(k, HuDisk::entry(0x00, "GONE", "", 3));
    d.setEntry(80, HuDisk::entry(0x02, "LATE", "BAS", 4, 10));  // LS 26: sector 1 of track 1
    d.writeChain({4}, pattern(10, 3));
    const MountedFile* longFile = mountAndFind(d, "LONG.BIN");
    ASSERT_NE(longFile, nullptr);
    EXPECT_TRUE(mounted);
    EXPECT_EQ(mount.evidence, "");
    EXPECT_EQ(longFile->faults, 0u) << longFile->evidence;
    EXPECT_EQ(bytesOf(*longFile), pattern(2 * 4096 + 100, 1));
    // Cluster 130 is LS 2080: sector 1 of track 80.
    EXPECT_EQ(longFile->sectors[16].at.track, 80);
    EXPECT_EQ(longFile->sectors[16].at.sector, 1);
    const MountedFile* high = mountAndFind(d, "HIGH.ASC");
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->attributes.firstCluster, 200);
    Bytes text = pattern(300, 2);
    text.resize(512, 0x00);
    EXPECT_EQ(bytesOf(*high), text);
    ASSERT_NE(mountAndFind(d, "LATE.BAS"), nullptr);
    EXPECT_EQ(mount.files.size(), 3u);

    SectorMap map;
    mapMount(disk, mount, &map);
    auto role = [&](int track, int r) { return map.cell(SectorRef{track, r})->role; };
    EXPECT_EQ(role(0, 15), SectorRole::Table);
    EXPECT_EQ(role(0, 16), SectorRole::Table);
    EXPECT_EQ(role(0, 17), SectorRole::Directory);
    EXPECT_EQ(role(1, 6), SectorRole::Directory);
    EXPECT_EQ(role(0, 2), SectorRole::SystemArea);
    EXPECT_EQ(role(1, 7), SectorRole::File);  // LS 32: cluster 2
    EXPECT_EQ(role(153, 26), SectorRole::Reserved);  // LS 4003, past cluster 249
    EXPECT_EQ(role(153, 22), SectorRole::File);       // LS 3999, cluster 249's last
    EXPECT_EQ(mount.freeSectors.size(), size_t(250 - 2 - 5) * 16);

    char evidence[192];
    EXPECT_TRUE(probeHuBasic(disk, evidence, sizeof evidence));
    EXPECT_STREQ(evidence,
                 "sectors 15 and 16 of track 0 (2HD) start 01 8f and 00 00: an allocation table "
                 "of 250 clusters, 7 in use; the next 16 sectors hold 3 entries of 32 bytes, each "
                 "starting at a cluster in use");

    // Past the disk: a high part that names cluster 300; a last cluster
    // with a high part.
    HuDisk past = d;
    past.setTable(130, 0x2C, 0x02);
    mountAndFind(past, "");
    EXPECT_EQ(mount.files[0].evidence,
              "cluster 130 holds 0x2c and 0x02: no cluster of the disk's 250; size 8292 but the "
              "chain holds 8192 bytes");
    EXPECT_FALSE(probeHuBasic(disk, evidence, sizeof evidence));
    HuDisk lastWithHigh = d;
    lastWithHigh.setTable(249, 0x80, 0x01);
    mountAndFind(lastWithHigh, "");
    EXPECT_EQ(mount.files[0].faults, unsigned(FaultChainLeavesDisk));
    EXPECT_FALSE(probeHuBasic(disk, evidence, sizeof evidence));
}

// The table's values, 2D and 2HD; entries' first clusters.
TEST(HuLink, DecodesTheTablesValues) {
    const struct {
        int low, high, clusters;
        HuLinkKind kind;
        int next, sectors;
    } cases[] = {
        {0x00, 0, 80, HuLinkKind::Free, -1, 0},    {0x80, 0, 80, HuLinkKind::Last, -1, 1},
        {0x8F, 0, 80, HuLinkKind::Last, -1, 16},   {0x4F, 0, 80, HuLinkKind::Next, 79, 0},
        {0x50, 0, 80, HuLinkKind::Invalid, 80, 0}, {0x90, 0, 80, HuLinkKind::Invalid, -1, 0},
        {0xFF, 0, 80, HuLinkKind::Invalid, -1, 0}, {0x00, 1, 250, HuLinkKind::Next, 128, 0},
        {0x79, 1, 250, HuLinkKind::Next, 249, 0},  {0x7A, 1, 250, HuLinkKind::Invalid, 250, 0},
        {0x85, 1, 250, HuLinkKind::Invalid, -1, 0}, {0x85, 0, 250, HuLinkKind::Last, -1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.low + 256 * c.high);
        HuLink link = huLink(c.low, c.high, c.clusters);
        EXPECT_EQ(link.kind, c.kind);
        EXPECT_EQ(link.next, c.next);
        EXPECT_EQ(link.sectors, c.sectors);
    }
    EXPECT_EQ(huStartCluster(Hu2D, 0x05, 0x00), 5);
    EXPECT_EQ(huStartCluster(Hu2D, 0x05, 0x01), 261);
    EXPECT_EQ(huStartCluster(Hu2HD, 0xC8, 0x00), 200);
    EXPECT_EQ(huStartCluster(Hu2HD, 0x48, 0x01), 200);
    EXPECT_EQ(huStartCluster(Hu2HD, 0x7F, 0x01), 0x17F);  // 255 is no cluster either
}

}  // namespace
