// SPDX-License-Identifier: MIT
// Tests of the CP/M reader: disks built here under each parameter set, the
// choice of the set, the signature and its near misses, and the findings
// on damaged directories, each walk bounded.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fs/cpm/cpm.h"
#include "fs/format.h"
#include "fs/mount.h"
#include "image/d88_image.h"
#include "tests/cpm_builder.h"
#include "tests/memory_image.h"
#include "tests/test_util.h"

using namespace d88;
using namespace d88test;

namespace {

// Rounds the data up to whole 128-byte records with 0x1A, as CpmDisk::addFile pads before writing,
// so it gives the bytes a mounted file reads back; for example 300 bytes become 3 records, 384
// bytes.
Bytes padded(Bytes data) {
    data.resize((data.size() + 127) / 128 * 128, 0x1A);
    return data;
}

// Linear search by full path; when nothing matches it records a non-fatal failure and returns
// null, so the test goes on and the caller must check the pointer before use.
const MountedFile* byPath(const Mount& mount, const std::string& path) {
    for (const MountedFile& file : mount.files)
        if (file.path == path) return &file;
    ADD_FAILURE() << "no file " << path;
    return nullptr;
}

// Reads the file through the mount's own reader and hands back its bytes; the fault bits of the
// read go to `faults` only when the caller asks for them.
Bytes read(const Disk& disk, const MountedFile& file, unsigned* faults = nullptr) {
    std::vector<unsigned char> bytes;
    FileRead result;
    readMountedFile(disk, file, &bytes, &result);
    if (faults != nullptr) *faults = result.faults;
    return bytes;
}

// Maps every sector of the disk under the mount and tallies the cells by role. A role never seen
// reads as 0 through std::map's operator[], so the tests may ask for any role.
std::map<SectorRole, int> roleCounts(const Disk& disk, const Mount& mount) {
    SectorMap map;
    mapMount(disk, mount, &map);
    std::map<SectorRole, int> counts;
    for (const MapTrack& track : map.tracks())
        for (const MapCell& cell : track.cells) counts[cell.role]++;
    return counts;
}

using Change = std::function<void(CpmDisk&)>;

class CpmTest : public ::testing::Test {
protected:
    // Each call builds a one-disk image of the test disk into memory and opens it; a failure to
    // open is recorded without stopping the test.
    Disk load(const TestDisk& disk) {
        EXPECT_TRUE(memory.open(image, buildImage({disk})));
        return image.disk(0);
    }

    // Mounts the disk and checks that both the return value and filesKnown match `expectKnown`,
    // with the mount's evidence printed on a mismatch, then hands the mount back for further
    // checks.
    Mount mounted(const TestDisk& disk, bool expectKnown = true) {
        Disk d = load(disk);
        Mount mount;
        EXPECT_EQ(mountCpm(d, &mount), expectKnown) << mount.evidence;
        EXPECT_EQ(mount.filesKnown, expectKnown);
        return mount;
    }

    MemoryImage memory;
    D88Image image;
};

// An X1turbo disk: files of user 0, a folder of user 3's, attributes in the
// names' high bits, a file of two entries, an empty one, a deleted entry.
struct X1Fixture {
    // 40 x 2 x 16 sectors of 256 bytes with four reserved sides leave 1216 data sectors: 152
    // blocks of 8 sectors, block 0 holding the 64-entry directory.
    CpmDisk cpm{x1turbo2D()};
    // At 16 records a block: hello is 3 records (one block), big 313 (20 blocks, in two entries of
    // 256 and 57 records), data 17 (two blocks), notes exactly one record, so it needs no padding.
    Bytes hello = pattern(300, 1), big = pattern(40000, 2), data = pattern(2100, 3),
          notes = pattern(128, 4);

    X1Fixture() {
        int block;
        // An entry's extents together cover (extentMask + 1) * 128 = 256 records, so BIG takes
        // slots 1 and 2 and EMPTY slot 3; `block` comes back as 22 for the files that follow.
        int slot = cpm.addFile(0, 0, "HELLO", "TXT", hello, 1);                 // block 1
        slot = cpm.addFile(slot, 0, "BIG", "COM", big, 2, &block);              // blocks 2 to 21
        // With no records, the loop in addFile still runs once and writes an entry with record
        // count 0 and no block pointers.
        slot = cpm.addFile(slot, 0, "EMPTY", "", {}, 0);                        // no block
        // User byte 0xE5 marks the entry deleted; it names block 40, which is filled with a
        // pattern so the block is not left blank.
        Bytes deleted = cpm.entry(0xE5, "OLD", "TXT", 0, 8, {40});
        cpm.setEntry(slot++, deleted);
        cpm.writeBlock(40, pattern(2048, 5));
        slot = cpm.addFile(slot, 3, "DATA", "", data, block, &block);           // blocks 22, 23
        // The NOTES entry's slot is kept so its attribute bits can be set after all entries are
        // written.
        int notesSlot = slot;
        slot = cpm.addFile(slot, 3, "NOTES", "DOC", notes, block, &block);      // block 24
        cpm.addFile(slot, 15, "Z", "Z", pattern(1, 6), block);                  // block 25
        // F1' on the name, T1' T2' T3' on the extension: read-only, system, archive.
        Bytes& sector = cpm.blockSector(0, notesSlot / 8).data;
        // A 256-byte sector holds 8 entries of 32 bytes, so slot 6 sits at offset 192 of the
        // directory's first sector; byte 1 is the name's first character and bytes 9 to 11 are the
        // extension.
        for (int i : {1, 9, 10, 11}) sector[size_t(notesSlot % 8) * 32 + size_t(i)] |= 0x80;
    }
};

TEST_F(CpmTest, ReadsFilesFoldersAndAttributes) {
    X1Fixture x1;
    Disk disk = load(x1.cpm.disk);
    Mount mount;
    ASSERT_TRUE(mountCpm(disk, &mount)) << mount.evidence;
    EXPECT_EQ(mount.parameters, "X1turbo 2D: 2048-byte blocks, 64 entries");
    EXPECT_EQ(mount.evidence, "");
    struct Expect {
        const char* path;
        int slot, parent;
        bool folder;
        Bytes bytes;
        int firstBlock;
    };
    // `parent` is an index into mount.files: u3 stands at index 3 and u15 at index 6. Folders
    // carry slot -1, and files with no block carry firstBlock -1.
    const std::vector<Expect> expected = {
        {"HELLO.TXT", 0, -1, false, padded(x1.hello), 1},
        {"BIG.COM", 1, -1, false, padded(x1.big), 2},
        {"EMPTY", 3, -1, false, {}, -1},
        {"u3", -1, -1, true, {}, -1},
        {"u3/DATA", 5, 3, false, padded(x1.data), 22},
        {"u3/NOTES.DOC", 6, 3, false, x1.notes, 24},
        {"u15", -1, -1, true, {}, -1},
        {"u15/Z.Z", 7, 6, false, padded(pattern(1, 6)), 25},
    };
    // The deleted entry in slot 4 yields no file, so the eight results are six files and two user
    // folders in this order.
    ASSERT_EQ(mount.files.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        const Expect& e = expected[i];
        const MountedFile& file = mount.files[i];
        SCOPED_TRACE(e.path);
        EXPECT_EQ(file.path, e.path);
        // For a path with no '/' rfind gives npos, and npos + 1 wraps to 0, so the whole path is
        // taken as the name.
        EXPECT_EQ(file.name, std::string(e.path).substr(std::string(e.path).rfind('/') + 1));
        EXPECT_EQ(file.slot, e.slot);
        EXPECT_EQ(file.parent, e.parent);
        EXPECT_EQ(file.folder, e.folder);
        EXPECT_EQ(file.faults, 0u) << file.evidence;
        EXPECT_EQ(file.size, int64_t(e.bytes.size()));
        EXPECT_EQ(file.attributes.firstCluster, e.firstBlock);
        EXPECT_EQ(file.attributes.date, "");
        unsigned faults;
        EXPECT_EQ(read(disk, file, &faults), e.bytes);
        EXPECT_EQ(faults, 0u);
    }
    // Index 5 in the expected list is u3/NOTES.DOC, whose entry had its high bits set.
    const MountedFile& notes = mount.files[5];
    EXPECT_TRUE(notes.attributes.readOnly && notes.attributes.system && notes.attributes.archive);
    EXPECT_EQ(notes.attributes.raw, "80e0");
    EXPECT_FALSE(mount.files[0].attributes.readOnly || mount.files[0].attributes.system);
    EXPECT_EQ(mount.files[0].attributes.raw, "0000");

    // Boot tracks 0 to 3, the directory in block 0, the files' whole blocks
    // (1 to 25); the rest free, the deleted entry's block 40 among it.
    EXPECT_TRUE(mount.freeByTable);
    // 152 blocks less the directory block and the files' blocks 1 to 25 leave 126 free blocks,
    // 1008 sectors.
    EXPECT_EQ(mount.freeSectors.size(), size_t(152 - 26) * 8);
    std::map<SectorRole, int> roles = roleCounts(disk, mount);
    // Four reserved sides of 16 sectors each.
    EXPECT_EQ(roles[SectorRole::Boot], 64);
    EXPECT_EQ(roles[SectorRole::Directory], 8);
    EXPECT_EQ(roles[SectorRole::File], 25 * 8);
    // Of the 126 free blocks, block 40 is counted apart: it is the one free block not left at
    // 0xE5, and the one the deleted entry names.
    EXPECT_EQ(roles[SectorRole::Free], (152 - 26 - 1) * 8);
    EXPECT_EQ(roles[SectorRole::FreeData], 8) << "the deleted file's block";
    EXPECT_EQ(roles[SectorRole::Unreached], 0);
    EXPECT_EQ(roles[SectorRole::Foreign] + roles[SectorRole::Missing], 0);
}

// Each disk is read under the one set whose directory parses; where two
// read the same entries, the first is taken and the other named.
TEST_F(CpmTest, ChoosesTheParameterSetWhoseDirectoryParses) {
    // Two directory blocks of 2048 bytes give 128 entries; 70 entries run past the 64 of one
    // block, into block 1. Each file of 100 to 169 bytes takes one or two records, so one block
    // each: blocks 2 to 71, in slots 0 to 69.
    CpmDisk manyFiles(pc8801With2D());
    std::vector<Bytes> many;
    for (int k = 0; k < 70; k++) {
        many.push_back(pattern(size_t(100 + k), unsigned(k)));
        manyFiles.addFile(k, 0, "F" + std::to_string(k), "DAT", many.back(), 2 + k);
    }
    // One entry in block 0 and block 1 left at 0xE5: both sets read the same directory, so the
    // expected result is the first set, with PC-8801 named as an alternative.
    CpmDisk fewFiles(pc8801With2D());
    fewFiles.addFile(0, 0, "ONLY", "BAS", pattern(5000, 9), 2);
    // With one head, an unpacked disk keeps cylinder c at track 2c and leaves odd tracks empty;
    // the packed one stores cylinder c at track c. The directory is two 1024-byte blocks, 64
    // entries, and 3000 bytes take 24 records, three blocks.
    CpmDisk skewed(eightInch()), skewedPacked(eightInch(true));
    Bytes text = pattern(3000, 10);
    for (CpmDisk* d : {&skewed, &skewedPacked}) d->addFile(0, 0, "SKEW", "TXT", text, 2);

    struct Case {
        const char* what;
        TestDisk disk;
        std::string parameters;
        size_t files;
    };
    const std::vector<Case> cases = {
        {"X1turbo, a file in block 1", X1Fixture().cpm.disk,
         "X1turbo 2D: 2048-byte blocks, 64 entries", 8},
        {"PC-8801, 70 entries", manyFiles.disk, "PC-8801 2D: 2048-byte blocks, 128 entries", 70},
        {"PC-8801, one file: block 1 blank either way", fewFiles.disk,
         "X1turbo 2D: 2048-byte blocks, 64 entries; the directory reads alike as PC-8801 2D", 1},
        {"8-inch, skewed", skewed.disk, "8-inch single density: 1024-byte blocks, 64 entries", 1},
        {"8-inch, one side stored without gaps", skewedPacked.disk,
         "8-inch single density: 1024-byte blocks, 64 entries", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk disk = load(c.disk);
        Mount mount;
        ASSERT_TRUE(mountCpm(disk, &mount)) << mount.evidence;
        EXPECT_EQ(mount.parameters, c.parameters);
        EXPECT_EQ(mount.files.size(), c.files);
        for (const MountedFile& file : mount.files) EXPECT_EQ(file.faults, 0u) << file.evidence;
        // A Foreign or Unreached sector here would mean the chosen set maps the disk's sectors
        // other than the builder laid them out.
        EXPECT_EQ(roleCounts(disk, mount)[SectorRole::Foreign], 0);
        EXPECT_EQ(roleCounts(disk, mount)[SectorRole::Unreached], 0);
    }
    Disk disk = load(manyFiles.disk);
    Mount mount;
    ASSERT_TRUE(mountCpm(disk, &mount));
    // Files come back in slot order, so file k is the one written in slot k.
    for (int k = 0; k < 70; k++) EXPECT_EQ(read(disk, mount.files[size_t(k)]), padded(many[size_t(k)]));
    for (const TestDisk* d : {&skewed.disk, &skewedPacked.disk}) {
        disk = load(*d);
        ASSERT_TRUE(mountCpm(disk, &mount));
        ASSERT_EQ(mount.files.size(), 1u);
        EXPECT_EQ(read(disk, mount.files[0]), padded(text));
        // Block 2 starts at the data area's 17th logical sector: on the
        // first data track (C 2), skewed from 16 to 19 (from 0).
        EXPECT_EQ(mount.files[0].sectors[0].id.c, 2);
        // Logical sector 16 of the data area falls on side 2 + 16 / 26 = 2, which is cylinder 2
        // with one head; skew[16] is 19, so R is 20. The next sector, logical 17, has skew[17] =
        // 25, so R is 26.
        EXPECT_EQ(mount.files[0].sectors[0].id.r, 1 + 19);
        EXPECT_EQ(mount.files[0].sectors[1].id.r, 1 + 25);
    }
}

// 16-bit block pointers, on a disk of more than 256 blocks, under a set the
// caller gives.
TrackShape shape2HD(int track) { return cpmTrackShape(track, 77, 2, false, 1, 8, 3); }

TEST_F(CpmTest, ReadsSixteenBitPointersUnderAGivenSet) {
    // The disk holds (154 - 2) * 8 = 1216 data sectors of 1024 bytes: 608 blocks of 2048, past
    // what 8-bit pointers reach. Two directory blocks give 128 entries.
    const CpmParameters set2HD = {"test 2HD", 77, 2, 8, 3, 1, 2, 2048, 608, 128, 2, 0, 2,
                                  nullptr, shape2HD, shape2HD};
    // extentMask 0 and wide pointers give each entry 8 pointers and 128 records.
    CpmDisk cpm({77, 2, 8, 3, 2, 2048, 2, 0, true, {}});
    Bytes big = pattern(40000, 12), small = pattern(700, 13);
    // 40000 bytes are 313 records, 16 to a block: entries of 128, 128 and 57 records over blocks
    // 300 to 307, 308 to 315 and 316 to 319. SMALL's 6 records then go in block 2, slot 3.
    int slot = cpm.addFile(0, 0, "BIG", "BIN", big, 300);  // three entries of 8 pointers
    cpm.addFile(slot, 0, "SMALL", "", small, 2);
    Disk disk = load(cpm.disk);
    Mount mount;
    EXPECT_FALSE(mountCpm(disk, &mount)) << "no set of the table fits 8 x 1024";
    // The set is given as an array of length one, so nothing else is tried.
    ASSERT_TRUE(mountCpmWith(disk, &set2HD, 1, &mount)) << mount.evidence;
    EXPECT_EQ(mount.parameters, "test 2HD: 2048-byte blocks, 128 entries");
    ASSERT_EQ(mount.files.size(), 2u);
    EXPECT_EQ(read(disk, mount.files[0]), padded(big));
    EXPECT_EQ(mount.files[0].attributes.firstCluster, 300);
    EXPECT_EQ(read(disk, mount.files[1]), padded(small));
    EXPECT_EQ(mount.files[0].faults | mount.files[1].faults, 0u);
    std::map<SectorRole, int> roles = roleCounts(disk, mount);
    // Two reserved sides of 8 sectors; the directory is two blocks of two sectors; the files use
    // 20 + 1 blocks of two sectors.
    EXPECT_EQ(roles[SectorRole::Boot], 16);
    EXPECT_EQ(roles[SectorRole::Directory], 4);
    EXPECT_EQ(roles[SectorRole::File], (20 + 1) * 2);
    EXPECT_EQ(roles[SectorRole::Unreached], 0);
}

// The probe names a disk CP/M's only when its directory parses and holds a
// file's entry; other formats' probes do not take a CP/M disk.
TEST_F(CpmTest, SignatureAndNearMisses) {
    // Builds a disk with one HELLO.TXT (3 records, block 1) in slot 0, then applies the case's
    // change.
    auto x1 = [](const Change& change) {
        CpmDisk cpm(x1turbo2D());
        cpm.addFile(0, 0, "HELLO", "TXT", pattern(300, 1), 1);
        change(cpm);
        return cpm.disk;
    };
    // Overwrites one byte of slot 0, the first 32 bytes of the directory's first sector.
    auto entryByte = [](int offset, uint8_t value) {
        return [=](CpmDisk& c) { c.blockSector(0, 0).data[size_t(offset)] = value; };
    };
    struct Case {
        const char* what;
        TestDisk disk;
        const char* key;  // the hint findFormatHint gives
        const char* evidence;
    };
    // Each near miss puts a single field just outside what an entry may hold. A user past 15 that
    // is not 0xE5, extent byte 32 (it takes 0 to 31), a record count above 0x80 and block 152
    // (blocks are 0 to 151) are out of range. HELLO's 3 records need one block, so a second
    // pointer set to 9 lists a block no record needs.
    const std::vector<Case> cases = {
        {"a file", x1([](CpmDisk&) {}), "cpm",
         "X1turbo 2D parameters: a directory of 64 entries from sector 1 of track 4 holds 1 file "
         "in 1 entry, every block inside the disk's 152; boot tracks: 0 of 64 sectors hold data"},
        {"deleted files only", x1(entryByte(0, 0xE5)), "cpm",
         "X1turbo 2D parameters: a directory of 64 entries from sector 1 of track 4 holds no "
         "file, 1 deleted entry, every block inside the disk's 152; boot tracks: 0 of 64 sectors "
         "hold data"},
        {"formatted, nothing written", CpmDisk(x1turbo2D()).disk, "formatted", nullptr},
        {"user number 16", x1(entryByte(0, 16)), nullptr, nullptr},
        {"control byte in the name", x1(entryByte(3, 0x0A)), nullptr, nullptr},
        {"name starting blank", x1(entryByte(1, ' ')), nullptr, nullptr},
        {"space inside the name", x1(entryByte(3, ' ')), nullptr, nullptr},
        {"dot in the name", x1(entryByte(2, '.')), nullptr, nullptr},
        {"extent number 32", x1(entryByte(12, 32)), nullptr, nullptr},
        {"record count 0x81", x1(entryByte(15, 0x81)), nullptr, nullptr},
        {"block past the disk's 152", x1(entryByte(16, 152)), nullptr, nullptr},
        {"a block past its records", x1(entryByte(17, 9)), nullptr, nullptr},
        {"directory's first sector missing",
         x1([](CpmDisk& c) { c.disk.dropSector(4, 1); }), nullptr, nullptr},
        {"directory's first sector of 512 bytes", x1([](CpmDisk& c) {
             // Makes the first directory sector's size code say 512 bytes and lengthens its data
             // to match.
             Sector& s = c.blockSector(0, 0);
             s.n = 2;
             s.data.resize(512, 0xE5);
         }),
         nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk disk = load(c.disk);
        FormatHint hint;
        findFormatHint(disk, &hint);
        EXPECT_STREQ(hint.key, c.key);
        // A buffer for the probe's evidence text; the same buffer is reused for each other
        // format's probe below.
        char evidence[192] = {};
        // Only cases whose hint key is "cpm" are expected to probe and mount as CP/M; "formatted"
        // and null both count as not CP/M.
        bool cpm = c.key != nullptr && std::strcmp(c.key, "cpm") == 0;
        EXPECT_EQ(probeCpm(disk, evidence, sizeof evidence), cpm);
        if (c.evidence != nullptr) {
            EXPECT_STREQ(hint.name, "CP/M");
            EXPECT_STREQ(hint.evidence, c.evidence);
        }
        Mount mount;
        EXPECT_EQ(mountCpm(disk, &mount), cpm);
        EXPECT_EQ(mount.filesKnown, cpm);
        // Every rejected case must fail with the message that no directory parses, and is then
        // done.
        if (!cpm) {
            EXPECT_NE(mount.evidence.find("no CP/M directory parses"), std::string::npos);
            continue;
        }
        // On a disk taken as CP/M, every other registered format's probe must decline it.
        for (const FileSystemFormat& format : FileSystemFormats) {
            if (std::strcmp(format.key, "cpm") == 0) continue;
            EXPECT_FALSE(format.probe(disk, evidence, sizeof evidence)) << format.key;
        }
    }
}

// A damaged directory: each finding on its file, with its evidence; the
// bytes as far as the blocks hold them.
TEST_F(CpmTest, FindingsOnDamagedDirectories) {
    // BIG.BIN: 80000 bytes, 625 records in entries of extents 1, 3 and 4
    // (slots 0 to 2, blocks 2 to 41); A.TXT (block 42) and B.TXT (43).
    Bytes big = pattern(80000, 20);
    // BIG.BIN is 625 records; at 256 records a group its entries hold 256, 256 and 113 records
    // with extent bytes 1, 3 and 4. It takes 16, 16 and 8 blocks, 2 to 41, so A.TXT lands in slot
    // 3 and block 42, and B.TXT in slot 4 and block 43.
    auto disk = [&](const Change& change) {
        CpmDisk cpm(x1turbo2D());
        int block;
        int slot = cpm.addFile(0, 0, "BIG", "BIN", big, 2, &block);
        slot = cpm.addFile(slot, 0, "A", "TXT", pattern(500, 21), block, &block);
        cpm.addFile(slot, 0, "B", "TXT", pattern(500, 22), block);
        change(cpm);
        return cpm.disk;
    };
    // Points at slot `slot` of directory block 0, 8 entries to each 256-byte sector, so the case's
    // change can edit it in place.
    auto entry = [](CpmDisk& c, int slot) -> unsigned char* {
        return c.blockSector(0, slot / 8).data.data() + (slot % 8) * 32;
    };
    Bytes full = padded(big);
    // The expected bytes when a run of the file is lost: the padded file with `count` bytes cut at
    // `from`.
    auto without = [&](size_t from, size_t count) {
        Bytes b = full;
        b.erase(b.begin() + long(from), b.begin() + long(from + count));
        return b;
    };
    struct Case {
        const char* what;
        TestDisk disk;
        const char* path;
        unsigned faults;
        std::string evidence;
        Bytes bytes;  // empty: not checked
        int unreached = 0;
    };
    // Worked sizes: dropping slot 1 loses 256 records, 32768 bytes at 32768, leaving 47232. Extent
    // 0 cut to 100 records keeps 7 blocks and 12800 bytes, so 19968 are lost before extent 3,
    // leaving 60032. A zero fourth pointer in slot 0 loses bytes 6144 to 8191, leaving 77952.
    const std::vector<Case> cases = {
        {"an extent missing", disk([&](CpmDisk& c) { entry(c, 1)[0] = 0xE5; }), "BIG.BIN",
         FaultChainBroken | FaultSizePastChain,
         "extent 2 is missing; its extents say 80000 bytes, its blocks hold 47232",
         without(32768, 32768)},
        {"an extent listed twice", disk([&](CpmDisk& c) {
             // Slot 5 lies past B.TXT, so this copy of slot 1's entry is a second extent 3 after
             // the first.
             std::memcpy(entry(c, 5), entry(c, 1), 32);
         }),
         "BIG.BIN", FaultBadEntry,
         "extent 3 is listed twice (entries 1 and 5); the first is read; its entries stand out "
         "of extent order (read in extent order)",
         full},
        {"entries out of extent order", disk([&](CpmDisk& c) {
             unsigned char first[32];
             std::memcpy(first, entry(c, 0), 32);
             std::memcpy(entry(c, 0), entry(c, 2), 32);
             std::memcpy(entry(c, 2), first, 32);
         }),
         "BIG.BIN", 0, "its entries stand out of extent order (read in extent order)", full},
        {"an extent short of full, another after it", disk([&](CpmDisk& c) {
             // Byte 12 set to 0 and byte 15 to 100 make slot 0 a lone extent 0 of 100 records; 100
             // / 16 rounds up to 7 blocks, so the 9 pointers after the seventh are zeroed.
             unsigned char* e = entry(c, 0);
             e[12] = 0;   // extent 0 alone
             e[15] = 100;  // of 100 records: 7 blocks
             std::memset(e + 16 + 7, 0, 9);
         }),
         "BIG.BIN", FaultChainBroken | FaultSizePastChain,
         "extent 0 holds 100 records, short of the full extent, yet extent 3 follows; its "
         "extents say 80000 bytes, its blocks hold 60032",
         without(12800, 32768 - 12800)},
        {"no block where records need one", disk([&](CpmDisk& c) { entry(c, 0)[16 + 3] = 0; }),
         "BIG.BIN", FaultChainBroken | FaultSizePastChain,
         "extent 1 lists no block for bytes 6144 to 8191; its extents say 80000 bytes, its "
         "blocks hold 77952",
         without(6144, 2048)},
        {"a block of another file", disk([&](CpmDisk& c) { entry(c, 4)[16] = 42; }), "B.TXT",
         FaultSharesClusters, "shares block 42 with A.TXT", {}},
        {"a block listed twice", disk([&](CpmDisk& c) { entry(c, 0)[16 + 1] = 2; }), "BIG.BIN",
         FaultChainLoops, "block 2 is listed twice", {}},
        {"a sector missing", disk([&](CpmDisk& c) {
             // Block 42 is data sector 42 * 8 = 336, and its sector 1 is 337: side 4 + 337 / 16 =
             // 25 and R 2. Unpacked, the track is 2 * cyl + head, so track 25.
             int cyl, head, r;
             c.blockSector(42, 1, &cyl, &head, &r);
             c.disk.dropSector(2 * cyl + head, r);
         }),
         "A.TXT", FaultSectorMissing, "block 42: sector 2 of track 25 is missing", {}},
        {"a sector read with an error", disk([&](CpmDisk& c) { c.blockSector(42, 0).status = 0xB0; }),
         "A.TXT", FaultErrorSector, "block 42: sector 1 of track 25 has error status 0xb0",
         padded(pattern(500, 21))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Disk d = load(c.disk);
        Mount mount;
        ASSERT_TRUE(mountCpm(d, &mount)) << mount.evidence;
        const MountedFile* file = byPath(mount, c.path);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->faults, c.faults);
        EXPECT_EQ(file->evidence, c.evidence);
        if (!c.bytes.empty()) {
            EXPECT_EQ(read(d, *file), c.bytes);
        }
        std::map<SectorRole, int> roles = roleCounts(d, mount);
        EXPECT_EQ(roles[SectorRole::Unreached], c.unreached);
        // Sharing is found from both sides, so A.TXT carries the mirror finding, and block 42's 8
        // sectors are counted as crosslinked.
        if (c.faults & FaultSharesClusters) {
            EXPECT_EQ(byPath(mount, "A.TXT")->faults, FaultSharesClusters);
            EXPECT_EQ(byPath(mount, "A.TXT")->evidence, "shares block 42 with B.TXT");
            EXPECT_EQ(roles[SectorRole::Crosslinked], 8);
        }
    }
}

// A directory sector lost or in doubt: the files of the others are read, the
// volume says what is unknown, and no block is called free.
TEST_F(CpmTest, DirectorySectorMissingOrInDoubt) {
    CpmDisk cpm(x1turbo2D());
    int slot = cpm.addFile(0, 0, "FIRST", "TXT", pattern(100, 30), 1);
    // Fills slots 1 to 7 with empty entries of no block, so the next file starts the directory's
    // second sector.
    for (; slot < 8; slot++) cpm.setEntry(slot, cpm.entry(0, "PAD" + std::to_string(slot), "", 0, 0, {}));
    cpm.addFile(8, 0, "SECOND", "TXT", pattern(100, 31), 2);  // sector 2 of the directory
    CpmDisk lost = cpm, doubt = cpm;
    // Track 4 is cylinder 2, head 0, the directory's first track; both copies touch its sector 2,
    // which holds slots 8 to 15.
    lost.disk.dropSector(4, 2);
    doubt.sector(2, 0, 2).status = 0xB0;

    Mount mount = mounted(lost.disk);
    // FIRST.TXT and the seven PAD entries; SECOND.TXT's entry sat in the lost sector.
    EXPECT_EQ(mount.files.size(), 8u);
    EXPECT_EQ(mount.evidence,
              "1 directory sector missing, the first sector 2 of track 4: its entries are not "
              "read, and no block is known to be free");
    EXPECT_TRUE(mount.freeSectors.empty());
    Disk disk = load(lost.disk);
    ASSERT_TRUE(mountCpm(disk, &mount));
    std::map<SectorRole, int> roles = roleCounts(disk, mount);
    EXPECT_EQ(roles[SectorRole::Free] + roles[SectorRole::FreeData], 0);
    // 152 blocks less directory block 0 leave 151; less FIRST.TXT's block 1 leave 150,
    // SECOND.TXT's block 2 among them since its entry is never read.
    EXPECT_EQ(roles[SectorRole::Unreached], 151 * 8 - 8) << "every block but FIRST.TXT's";

    mount = mounted(doubt.disk);
    // With the error sector's entries read as stored, SECOND.TXT comes back as a ninth file.
    EXPECT_EQ(mount.files.size(), 9u);
    EXPECT_EQ(mount.evidence,
              "sector 2 of track 4 of the directory has an error status: its entries are read as "
              "stored");
}

// A directory built to cost the most: every entry one file's, each listing
// the same 16 blocks. The walk reads each entry once and says so briefly.
TEST_F(CpmTest, HostileDirectoryIsBounded) {
    CpmDisk cpm(x1turbo2D());
    std::vector<int> blocks;
    for (int b = 1; b <= 16; b++) blocks.push_back(b);
    // Odd extent bytes 1 to 127 each close a two-extent group of 256 records; with all the same
    // name and the same blocks 1 to 16, the 64 entries merge into one file.
    for (int slot = 0; slot < 64; slot++)
        cpm.setEntry(slot, cpm.entry(0, "LOOP", "", 2 * slot + 1, 128, blocks));
    Mount mount = mounted(cpm.disk);
    ASSERT_EQ(mount.files.size(), 1u);
    const MountedFile& file = mount.files[0];
    EXPECT_EQ(file.faults, FaultChainLoops);
    // Each entry covers 32768 bytes and lists 16 blocks of 8 sectors, so the file counts 64 times
    // both; the evidence names the first four repeats and ends in "...".
    EXPECT_EQ(file.size, int64_t(64) * 32768);
    EXPECT_EQ(file.sectors.size(), size_t(64) * 16 * 8);
    EXPECT_EQ(file.evidence,
              "block 1 is listed twice; block 2 is listed twice; block 3 is listed twice; block 4 "
              "is listed twice; ...");
}

}  // namespace
