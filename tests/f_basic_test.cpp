// SPDX-License-Identifier: MIT
// Tests of the F-BASIC reader: its files, their bytes and attributes, the
// sector map it gives, and what it says of damaged chains, entries and
// system sectors, on disks built here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fs/f_basic/f_basic.h"
#include "fs/f_basic/machine_code.h"
#include "fs/mount.h"
#include "fs/sector_map.h"
#include "image/d88_image.h"
#include "tests/d88_builder.h"
#include "tests/memory_image.h"
#include "tests/f_basic_builder.h"
#include "tests/test_util.h"

using namespace d88;
using namespace d88test;

namespace {

// Fixture whose members live across helper calls: mount builds a one-disk image into `image` and
// fills `mounted`, and file, bytesOf and roleOf read both, so each needs a mount before it.
class FBasicTest : public ::testing::Test {
protected:
    // Mounts `disk`: what mountFBasic returned.
    bool mount(const TestDisk& disk) {
        // The open's failure is recorded but not fatal, so mountFBasic still runs on whatever disk
        // 0 then holds.
        EXPECT_TRUE(memory.open(image, buildImage({disk})));
        return mountFBasic(image.disk(0), &mounted);
    }

    // Returns the first file listed under `name`; when none matches it records a non-fatal failure
    // and returns null, so callers ASSERT_NE before using it.
    const MountedFile* file(const std::string& name) const {
        for (const MountedFile& f : mounted.files)
            if (f.name == name) return &f;
        ADD_FAILURE() << "no file " << name;
        return nullptr;
    }

    Bytes bytesOf(const MountedFile& f, FileRead* read) {
        std::vector<unsigned char> bytes;
        // Reads through the file's claimed sectors on disk 0; `read` gets the faults met and the
        // count of bytes delivered.
        readMountedFile(image.disk(0), f, &bytes, read);
        return bytes;
    }

    SectorRole roleOf(const SectorMap& map, int track, int r) {
        const MapCell* cell = map.cell(SectorRef{track, r});
        EXPECT_NE(cell, nullptr) << "track " << track << " sector " << r;
        return cell != nullptr ? cell->role : SectorRole::Missing;
    }

    MemoryImage memory;
    D88Image image;
    Mount mounted;
};

// `bytes` as its sectors hold it: padded to whole sectors with the fill the
// builder formats with.
Bytes inSectors(Bytes bytes, uint8_t fill = 0xE5) {
    // Rounds up to whole 256-byte sectors: 200 bytes become 256, 4096 stay 4096, and an empty
    // input stays empty.
    bytes.resize((bytes.size() + 255) / 256 * 256, fill);
    return bytes;
}

// Only the characters themselves, with no terminator; "\x1a" ends the listing as the last byte.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A disk with a file of each kind: a program in 1 sector, its listing, a
// data file of 2 whole clusters, and a machine-code program whose chain
// goes back and forth (3, 10, 4); a deleted entry among them, and an entry
// after the directory's end.
FBasicDisk filesDisk() {
    FBasicDisk d;
    // Cluster n lies on track 4 + n / 2, in sectors 1 to 8 for even n and 9 to 16 for odd: cluster
    // 0 is track 4, sectors 1 to 8.
    d.addFile(0, "PROG", 0, 0x00, {0}, pattern(200, 1));
    d.setEntry(1, FBasicDisk::entry("OLD", 0, 0x00, 7));
    // Offset 32 is slot 1 in the directory's first sector, sector 4 of track 2; cluster 7 stays
    // free in the table, so the map shows it as free.
    d.sector(1, 0, 4)[32] = 0x00;  // deleted: its first byte 0
    // Type 0 with flag 0xFF is read as an ASCII listing, type 0 with flag 0x00 as a BASIC program.
    d.addFile(2, "LIST", 0, 0xFF, {1}, text("\r\n10 PRINT \"HI\"\r\n\x1a"));
    // 4096 bytes fill clusters 2 and 5 exactly, 8 sectors of 256 each, so no padding is expected.
    d.addFile(3, "TABLE", 1, 0xFF, {2, 5}, pattern(16 * 256, 2));
    d.addFile(4, "GAME M", 2, 0x00, {3, 10, 4}, machineCodeFile(0x1800, 0x1A00, pattern(4200, 3)));
    d.setEntry(5, FBasicDisk::entry("ONEDISK", 0, 0x00, 6));
    // Bytes 8 to 10 of an entry are read as the extension, so the listed name is "ONEDISK.BAS".
    std::memcpy(d.sector(1, 0, 4).data() + 5 * 32 + 8, "BAS", 3);
    // A code of 0xC0 + k marks a chain's last cluster with k + 1 sectors used: 0xC0 gives ONEDISK
    // 256 bytes, and 0xC1 gives 512.
    d.setCode(6, 0xC0);
    // A first byte of 0xFF in slot 6 ends the directory, so AFTER in slot 7 is not listed, and its
    // cluster 8, marked in use, maps as unreached.
    d.sector(1, 0, 4)[6 * 32] = 0xFF;  // the end
    d.setEntry(7, FBasicDisk::entry("AFTER", 0, 0x00, 8));
    d.setCode(8, 0xC0);
    return d;
}

TEST_F(FBasicTest, ReadsEachKindOfFile) {
    FBasicDisk d = filesDisk();
    ASSERT_TRUE(mount(d.disk));
    EXPECT_TRUE(mounted.filesKnown);
    EXPECT_TRUE(mounted.freeByTable);
    EXPECT_EQ(mounted.evidence, "");
    struct Expected {
        const char* name;
        int slot;
        const char* type;
        const char* raw;
        int firstCluster;
        Bytes bytes;
        int load, exec;
    };
    Bytes game = inSectors(machineCodeFile(0x1800, 0x1A00, pattern(4200, 3)));
    // raw holds entry bytes 11 to 13 in hex: the type, the ASCII flag and the byte after it.
    const Expected expected[] = {
        {"PROG", 0, "basic", "00 00 00", 0, inSectors(pattern(200, 1)), -1, -1},
        {"LIST", 2, "ascii", "00 ff 00", 1, inSectors(text("\r\n10 PRINT \"HI\"\r\n\x1a")), -1, -1},
        {"TABLE", 3, "data", "01 ff 00", 2, pattern(16 * 256, 2), -1, -1},
        {"GAME M", 4, "machine_code", "02 00 00", 3, game, 0x1800, 0x1A00},
        {"ONEDISK.BAS", 5, "basic", "00 00 00", 6, inSectors({}), -1, -1},
    };
    // Five files: the deleted OLD and AFTER, past the end, are not listed.
    ASSERT_EQ(mounted.files.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        const Expected& e = expected[i];
        const MountedFile& f = mounted.files[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(f.name, e.name);
        EXPECT_EQ(f.path, e.name);
        EXPECT_EQ(f.slot, e.slot);
        EXPECT_EQ(f.parent, -1);
        EXPECT_FALSE(f.folder);
        EXPECT_STREQ(f.attributes.type, e.type);
        EXPECT_EQ(f.attributes.raw, e.raw);
        EXPECT_EQ(f.attributes.firstCluster, e.firstCluster);
        EXPECT_EQ(f.attributes.loadAddress, e.load);
        EXPECT_EQ(f.attributes.execAddress, e.exec);
        EXPECT_EQ(f.attributes.date, "");
        EXPECT_EQ(f.faults, 0u) << f.evidence;
        // An empty expectation marks ONEDISK, whose bytes were never written; its size still comes
        // from its code 0xC0, one sector.
        EXPECT_EQ(f.size, int64_t(e.bytes.empty() ? 256 : e.bytes.size()));
        FileRead read;
        Bytes bytes = bytesOf(f, &read);
        if (!e.bytes.empty()) {
            EXPECT_EQ(bytes, e.bytes);
        }
        EXPECT_EQ(read.faults, 0u);
        EXPECT_EQ(read.delivered, f.size);
    }
    // The machine-code file's sectors: cluster 3 (track 5, sectors 9 to
    // 16), cluster 10 (track 9, 1 to 8), then 1 sector of cluster 4 and the
    // rest of that cluster, which holds none of its bytes.
    const MountedFile* g = file("GAME M");
    ASSERT_NE(g, nullptr);
    // Three clusters of 8 sectors each, though only 17 of them hold the file's bytes.
    ASSERT_EQ(g->sectors.size(), 24u);
    EXPECT_EQ(g->size, 16 * 256 + 256);
    // One entry per cluster of the chain 3, 10, 4; index i / 8 picks the cluster and i % 8 the
    // sector within it.
    const int tracks[] = {5, 9, 6}, firstR[] = {9, 1, 1};
    for (size_t i = 0; i < 24; i++) {
        const ClaimedSector& s = g->sectors[i];
        EXPECT_EQ(s.at.track, tracks[i / 8]);
        EXPECT_EQ(s.at.sector, firstR[i / 8] + int(i % 8));
        // Track t is cylinder t / 2, head t % 2: track 5 is C 2, H 1; size code 1 means 256-byte
        // sectors.
        EXPECT_EQ(s.id.c, s.at.track / 2);
        EXPECT_EQ(s.id.h, s.at.track % 2);
        EXPECT_EQ(s.id.r, s.at.sector);
        EXPECT_EQ(s.id.n, 1);
        EXPECT_EQ(s.bytes, i < 17 ? 256 : 0);
        EXPECT_EQ(s.fileSector, int(i));
    }
}

// The map: the system's sectors by role, the files' sectors, what the table
// calls free, reserved clusters, and a cluster in use that no file reaches.
TEST_F(FBasicTest, MapsSystemAreasFilesAndFreeSpace) {
    FBasicDisk d = filesDisk();
    // 0xFE reserves cluster 40, which the map counts as system area on track 24, sectors 1 to 8.
    d.setCode(40, 0xFE);  // reserved
    d.setCode(41, 0xC3);  // in use, but no entry leads to it
    // Track 80 copies track 79, but its IDs are relabelled cylinder 40; the F-BASIC shape has no
    // such track, so every cell there is foreign and none is addressed.
    d.disk.tracks[80] = d.disk.tracks[79];  // a 41st cylinder, past the disk
    for (Sector& s : d.disk.tracks[80]) s.c = 40, s.h = 0;
    ASSERT_TRUE(mount(d.disk));
    SectorMap map;
    mapMount(image.disk(0), mounted, &map);
    struct Expected {
        int track, r;
        SectorRole role;
    };
    // Tracks 0 to 3 are the system's: boot at sector 1 of track 0, ID at sector 3, table at sector
    // 1 of track 2, and the directory from sector 4 of track 2 through track 3.
    const Expected expected[] = {
        {0, 1, SectorRole::Boot},        {0, 2, SectorRole::SystemArea},
        {0, 3, SectorRole::IdSector},    {0, 16, SectorRole::SystemArea},
        {1, 1, SectorRole::SystemArea},  {1, 16, SectorRole::SystemArea},
        {2, 1, SectorRole::Table},       {2, 2, SectorRole::SystemArea},
        {2, 3, SectorRole::SystemArea},  {2, 4, SectorRole::Directory},
        {2, 16, SectorRole::Directory},  {3, 1, SectorRole::Directory},
        {3, 16, SectorRole::Directory},  {4, 1, SectorRole::File},   // PROG
        {4, 2, SectorRole::File},        {4, 9, SectorRole::File},   // LIST, its cluster's rest
        {6, 1, SectorRole::File},        {6, 8, SectorRole::File},   // GAME M's last cluster
        {6, 9, SectorRole::File},        {6, 16, SectorRole::File},  // TABLE's second cluster
        {7, 9, SectorRole::Free},        {79, 16, SectorRole::Free}, // "OLD"'s cluster 7, 151
        {24, 1, SectorRole::SystemArea}, {24, 8, SectorRole::SystemArea},  // cluster 40
        {24, 9, SectorRole::Unreached},  {24, 16, SectorRole::Unreached},  // cluster 41
        {8, 1, SectorRole::Unreached},   {8, 8, SectorRole::Unreached},    // cluster 8, "AFTER"'s
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(testing::Message() << "track " << e.track << " sector " << e.r);
        EXPECT_EQ(sectorRoleKey(roleOf(map, e.track, e.r)), sectorRoleKey(e.role));
    }
    const MapTrack& past = map.tracks().back();
    EXPECT_EQ(past.track, 80);
    EXPECT_EQ(past.addressed, 0);
    for (const MapCell& cell : past.cells) EXPECT_EQ(cell.role, SectorRole::Foreign);
    // The shape maps track 79 to cylinder 39, head 1, and gives track 80 no sectors at all.
    EXPECT_EQ(fBasicTrackShape(79).c, 39);
    EXPECT_EQ(fBasicTrackShape(79).h, 1);
    EXPECT_EQ(fBasicTrackShape(80).count(), 0);
}

// Chains the table breaks, sectors the disk lacks, entries F-BASIC never
// writes: each file says what is wrong, keeps what its chain reached, and
// the others are untouched.
TEST_F(FBasicTest, NamesWhatIsWrongWithAFile) {
    // `size` is the size the mount gives after the damage, which is how far the chain was
    // followed.
    struct Case {
        const char* what;
        void (*damage)(FBasicDisk& d);
        unsigned faults;
        const char* evidence;
        int64_t size;
    };
    // The file under test is "VICTIM" in slot 1, in clusters 20, 21, 22;
    // "OTHER" in slot 0 takes cluster 30.
    const Case cases[] = {
        {"whole", [](FBasicDisk&) {}, 0, "", 3 * 2048},
        {"a loop", [](FBasicDisk& d) { d.setCode(22, 20); }, FaultChainLoops,
         "cluster 22 leads back to cluster 20", 3 * 2048},
        {"a chain into itself", [](FBasicDisk& d) { d.setCode(20, 20); }, FaultChainLoops,
         "cluster 20 leads back to cluster 20", 2048},
        {"a next cluster past the disk", [](FBasicDisk& d) { d.setCode(21, 152); },
         FaultChainLeavesDisk, "cluster 21 leads to cluster 152, past the disk's 152", 2 * 2048},
        {"a start past the disk",
         [](FBasicDisk& d) { d.setEntry(1, FBasicDisk::entry("VICTIM", 2, 0, 200)); },
         FaultChainLeavesDisk, "it starts at cluster 200, past the disk's 152", 0},
        {"into a free cluster", [](FBasicDisk& d) { d.setCode(22, 0xFF); }, FaultChainBroken,
         "cluster 21 leads to cluster 22, which the table marks free", 2 * 2048},
        {"starting at a reserved cluster", [](FBasicDisk& d) { d.setCode(20, 0xFE); },
         FaultChainBroken, "it starts at cluster 20, which the table marks reserved", 0},
        {"into a value the table never holds", [](FBasicDisk& d) { d.setCode(21, 0xD0); },
         FaultChainBroken,
         "cluster 20 leads to cluster 21, which the table marks 0xd0, a value it never holds",
         2048},
        {"into another file's cluster", [](FBasicDisk& d) { d.setCode(21, 30); },
         FaultSharesClusters, "shares cluster 30 with OTHER", 2 * 2048 + 256},
        {"a sector missing", [](FBasicDisk& d) { d.disk.dropSector(FBasicDisk::trackOf(21), 11); },
         FaultSectorMissing, "sector 11 of track 14 (cluster 21) is missing", 3 * 2048},
        {"a missing sector past its bytes",
         [](FBasicDisk& d) {
             // Code 0xC1 ends the chain at cluster 22 after 2 sectors, so the dropped sector 3
             // lies past the file's bytes: no fault, and size 2 * 2048 + 512.
             d.setCode(22, 0xC1);
             d.disk.dropSector(FBasicDisk::trackOf(22), 3);
         },
         0, "", 2 * 2048 + 512},
        {"a sector with a CRC error",
         [](FBasicDisk& d) {
             // Status 0xB0 is the one the expected evidence calls a data CRC error.
             for (Sector& s : d.disk.tracks[FBasicDisk::trackOf(22)])
                 if (s.r == 2) s.status = 0xB0;
         },
         FaultErrorSector, "sector 2 of track 15 (cluster 22) has an error (data CRC error)",
         3 * 2048},
        {"a sector stored short",
         [](FBasicDisk& d) {
             for (Sector& s : d.disk.tracks[FBasicDisk::trackOf(20)])
                 if (s.r == 8) s.data.resize(100);
         },
         FaultSectorMissing, "sector 8 of track 14 (cluster 20) holds 100 of its 256 bytes",
         3 * 2048},
        {"file type 3", [](FBasicDisk& d) { d.sector(1, 0, 4)[32 + 11] = 3; }, FaultBadEntry,
         "file type 3, which F-BASIC never writes", 3 * 2048},
        {"an ASCII flag of 0x01", [](FBasicDisk& d) { d.sector(1, 0, 4)[32 + 12] = 1; },
         FaultBadEntry, "a flag of 0x01, where F-BASIC writes 0x00 or 0xff", 3 * 2048},
        {"a blank name",
         [](FBasicDisk& d) { std::memset(d.sector(1, 0, 4).data() + 32, ' ', 8); },
         FaultBadEntry, "its name is blank", 3 * 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FBasicDisk d;
        // OTHER's one sector in cluster 30 is what the "another file's cluster" case adds to
        // VICTIM: 20, 21, then 30 gives 2 * 2048 + 256.
        d.addFile(0, "OTHER", 1, 0xFF, {30}, pattern(256, 9));
        d.addFile(1, "VICTIM", 2, 0x00, {20, 21, 22}, pattern(3 * 2048, 8));
        c.damage(d);
        // Each case mounts a disk built afresh, so no damage carries into the next.
        ASSERT_TRUE(mount(d.disk));
        ASSERT_EQ(mounted.files.size(), 2u);
        const MountedFile& victim = mounted.files[1];
        EXPECT_EQ(victim.faults, c.faults);
        EXPECT_EQ(victim.evidence, c.evidence);
        EXPECT_EQ(victim.size, c.size);
        const MountedFile& other = mounted.files[0];
        EXPECT_EQ(other.size, 256);
        // Shared clusters are named on both files, each with the other's name.
        if (c.faults == FaultSharesClusters) {
            EXPECT_EQ(other.faults, FaultSharesClusters);
            EXPECT_EQ(other.evidence, "shares cluster 30 with " + victim.name);
        } else {
            EXPECT_EQ(other.faults, 0u) << other.evidence;
        }
        // What it reached reads as its chain holds it.
        FileRead read;
        Bytes bytes = bytesOf(victim, &read);
        Bytes expected = pattern(3 * 2048, 8);
        // Only the first cluster is compared, as every chain that reaches anything reaches cluster
        // 20 whole; a size of 0 compares nothing.
        size_t good = size_t(std::min<int64_t>(victim.size, 2048));
        // The short-sector case damages sector 8 of cluster 20, inside those first 2048 bytes, so
        // its bytes cannot match.
        if (c.faults != FaultSectorMissing) {
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + long(good), expected.begin()));
        }
    }
}

// Without the allocation table or the directory's first sector nothing is
// known; a later directory sector missing leaves the entries before it, and
// sectors read with an error are used and named.
TEST_F(FBasicTest, NamesWhatIsWrongWithTheSystemSectors) {
    struct Case {
        const char* what;
        void (*damage)(FBasicDisk& d);
        bool known;
        size_t files;
        const char* evidence;
    };
    const Case cases[] = {
        {"the table missing", [](FBasicDisk& d) { d.disk.dropSector(2, 1); }, false, 0,
         "the allocation table, sector 1 of track 2, is missing"},
        {"the table short",
         [](FBasicDisk& d) { d.table().resize(128); }, false, 0,
         "the allocation table, sector 1 of track 2, holds 128 of its 256 bytes"},
        {"one side stored without gaps",
         [](FBasicDisk& d) {
             // Track c takes track 2c, so cylinder 1's table, with ID C 1, H 0, R 1, now sits on
             // track 1 and track 2 lacks it.
             for (int c = 0; c < 40; c++) d.disk.tracks[c] = d.disk.tracks[2 * c];
             for (int t = 40; t < 80; t++) d.disk.tracks.erase(t);
         },
         false, 0,
         "the allocation table, sector 1 of track 2, is missing; a sector with its ID is on "
         "track 1: the disk is stored one side only, which F-BASIC's 2D layout does not fit"},
        {"the table of another size",
         [](FBasicDisk& d) { d.disk.tracks[2][0].n = 2; }, false, 0,
         "the allocation table, sector 1 of track 2, is missing"},
        {"the directory's first sector missing",
         [](FBasicDisk& d) { d.disk.dropSector(2, 4); }, false, 0,
         "the directory, sector 4 of track 2, is missing"},
        {"a later directory sector missing", [](FBasicDisk& d) { d.disk.dropSector(3, 1); },
         true, 2, "the directory, sector 1 of track 3, is missing; entries from slot 104 on are "
         "not known"},
        {"a directory sector stored short",
         [](FBasicDisk& d) { d.sector(1, 0, 4).resize(40); }, true, 1,
         "the directory, sector 4 of track 2, holds 40 of its 256 bytes; entries from slot 1 on "
         "are not known"},
        {"the table with a CRC error",
         [](FBasicDisk& d) { d.disk.tracks[2][0].status = 0xB0; }, true, 3,
         "the allocation table, sector 1 of track 2, was read with an error (data CRC error)"},
        {"the table's start overwritten", [](FBasicDisk& d) { d.table()[2] = 0x12; }, true, 3,
         "the allocation table starts 00 ff 12 ff ff, not 00 ff ff ff ff"},
        {"the directory's end never written",
         [](FBasicDisk& d) {
             // Zeroes every directory byte after SECOND, from slot 3 of the first sector on, so no
             // 0xFF end is left; slot 2 is already deleted, and the walk still lists 2 files with
             // no evidence.
             for (int r = 1; r <= 16; r++) {
                 std::fill(d.sector(1, 1, r).begin(), d.sector(1, 1, r).end(), 0x00);
                 if (r >= 4) std::fill(d.sector(1, 0, r).begin() + (r == 4 ? 96 : 0),
                                       d.sector(1, 0, r).end(), 0x00);
             }
         },
         true, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Track 2 holds the directory in sectors 4 to 16, 13 sectors of 8 slots, so slot 104 is
        // the first of track 3.
        FBasicDisk d;
        d.addFile(0, "FIRST", 1, 0xFF, {0}, pattern(256, 1));
        d.addFile(1, "SECOND", 1, 0xFF, {1}, pattern(256, 2));
        d.addFile(104, "LATER", 1, 0xFF, {2}, pattern(256, 3));
        // Slots 2 to 103 start with 0x00, so the entries between SECOND and LATER are deleted.
        for (int slot = 2; slot < 104; slot++) d.setEntry(slot, Bytes(1, 0x00));  // deleted
        c.damage(d);
        // The mount's result is whether the files are known, even when evidence is given.
        EXPECT_EQ(mount(d.disk), c.known);
        EXPECT_EQ(mounted.filesKnown, c.known);
        EXPECT_EQ(mounted.files.size(), c.files);
        EXPECT_EQ(mounted.evidence, c.evidence);
        // The shape and system sectors are set even when nothing could be read, so the map can
        // still be drawn.
        EXPECT_EQ(mounted.shape, &fBasicTrackShape);
        EXPECT_FALSE(mounted.system.empty());
    }
}

// Every walk ends on a table whose every cluster leads to the next and the
// directory full of machine-code entries that all start at cluster 0: each
// file holds all 152 clusters once, and shares them.
TEST_F(FBasicTest, EveryWalkEndsOnAFullDisk) {
    FBasicDisk d;
    // Clusters 0 to 150 each lead to the next, and 0xC7 ends 151 with all 8 sectors: 152 * 2048
    // bytes in one chain.
    for (int cluster = 0; cluster < 151; cluster++) d.setCode(cluster, uint8_t(cluster + 1));
    d.setCode(151, 0xC7);
    // 232 slots fill the directory: 29 sectors of 8 entries each.
    for (int slot = 0; slot < 232; slot++)
        d.setEntry(slot, FBasicDisk::entry("F" + std::to_string(slot), 2, 0x00, 0));
    ASSERT_TRUE(mount(d.disk));
    ASSERT_EQ(mounted.files.size(), 232u);
    for (const MountedFile& f : mounted.files) {
        EXPECT_EQ(f.size, 152 * 2048);
        EXPECT_EQ(f.faults, FaultSharesClusters);
    }
    // Each file names the first other file it shares cluster 0 with: F0 names F1, and every later
    // file names F0.
    EXPECT_EQ(mounted.files[0].evidence, "shares cluster 0 with F1");
    EXPECT_EQ(mounted.files[231].evidence, "shares cluster 0 with F0");
    EXPECT_TRUE(mounted.freeSectors.empty());
}

// SAVEM's blocks: the addresses when they close within the file, none
// otherwise.
TEST(FBasicMachineCode, ReadsTheBlocksSavemWrites) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool read;
        int load, exec;
    };
    Bytes one = machineCodeFile(0x1800, 0x1A00, pattern(300, 1));
    // Each block is a kind byte 0x00, a 2-byte length and a 2-byte address, high byte first, then
    // its data; 0xFF with length 0 ends the blocks and gives the exec address 0x1001.
    Bytes two = {0x00, 0x00, 0x02, 0x10, 0x00, 0xAA, 0xBB,  // 2 bytes at 0x1000
                 0x00, 0x00, 0x01, 0x20, 0x00, 0xCC,        // 1 byte at 0x2000
                 0xFF, 0x00, 0x00, 0x10, 0x01};
    Bytes noEnd(one.begin(), one.end() - 6);
    Bytes endLength = one;
    // Sets one byte inside the trailing end block, which is then no longer accepted.
    endLength[one.size() - 5] = 0x01;
    Bytes cut(one.begin(), one.end() - 3);
    Bytes otherKind = one;
    otherKind[0] = 0x01;
    const Case cases[] = {
        {"one block", one, true, 0x1800, 0x1A00},
        {"two blocks", two, true, 0x1000, 0x1001},
        {"with the sector's rest", inSectors(one, 0x00), true, 0x1800, 0x1A00},
        {"no end block", noEnd, false, -1, -1},
        {"an end block with a length", endLength, false, -1, -1},
        {"cut inside the end block", cut, false, -1, -1},
        {"a block of another kind", otherKind, false, -1, -1},
        {"the end block alone", {0xFF, 0x00, 0x00, 0x10, 0x00}, false, -1, -1},
        {"zeros", Bytes(2048, 0x00), false, -1, -1},
        {"nothing", {}, false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MachineCodeHeader header;
        // On failure the header's addresses are expected at -1, so none is reported.
        EXPECT_EQ(readMachineCodeHeader(c.bytes.data(), int64_t(c.bytes.size()), &header), c.read);
        EXPECT_EQ(header.loadAddress, c.load);
        EXPECT_EQ(header.execAddress, c.exec);
    }
}

}  // namespace
