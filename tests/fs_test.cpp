// SPDX-License-Identifier: MIT
// Tests of the file-system layer on its own: recognition, the rules for
// entries, the checks of each sector, on images built here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/disk_survey.h"
#include "fs/native/file_run.h"
#include "fs/layout_check.h"
#include "fs/native/recognize.h"
#include "fs/sector_check.h"
#include "fs/sector_map.h"
#include "fs/volume.h"
#include "image/d88_image.h"
#include "tests/d88_builder.h"
#include "tests/hostile_images.h"
#include "tests/memory_image.h"
#include "tests/test_util.h"

using namespace d88;

using namespace d88test;

namespace {

// A track of `count` sectors of size code n on cylinder c, head h.
std::vector<Sector> track(int c, int h, int count, int n) {
    // Builds records R 1 to `count` in order, each holding 128 << n bytes of 0xE5: n=1 gives 256
    // bytes, n=2 gives 512, n=3 gives 1024.
    std::vector<Sector> sectors;
    for (int r = 1; r <= count; r++) {
        Sector s;
        s.c = uint8_t(c);
        s.h = uint8_t(h);
        s.r = uint8_t(r);
        s.n = uint8_t(n);
        s.data.assign(size_t(128) << n, 0xE5);
        sectors.push_back(s);
    }
    return sectors;
}

// A disk of another format: `tracks` tracks of `count` sectors of size code n.
TestDisk foreignDisk(int tracks, int count, int n) {
    TestDisk d;
    d.name = "FOREIGN";
    // Track t is cylinder t >> 1, head t & 1, so t=5 is cylinder 2, head 1; heads alternate, two
    // tracks per cylinder.
    for (int t = 0; t < tracks; t++) d.tracks[t] = track(t >> 1, t & 1, count, n);
    return d;
}

// Shared state for the tests: load opens a one-disk image and fills `opened`, `directory`,
// `directoryBytes`, `directoryTrace` and `survey`, which later calls such as recognizeDisk,
// implausibleFindings and findSectorProblems read; recognize runs load itself before using them.
class FsTest : public ::testing::Test {
protected:
    // Opens a one-disk image, reads its directory and surveys it.
    void load(const TestDisk& disk) {
        ASSERT_TRUE(memory.open(image, buildImage({disk})));
        opened = image.disk(0);
        // readDirectory returns how many bytes of `directory` it filled; a test that needs the
        // whole directory compares this with DirectoryBytes. The trace keeps the sectors it took,
        // for the sector checks below.
        directoryBytes = readDirectory(opened, directory, &directoryTrace);
        // The survey runs on the opened disk after the directory read; its geometry is what
        // recognition and the entry rules judge against.
        survey.survey(opened);
    }

    Recognition recognize(const TestDisk& disk) {
        Recognition result;
        load(disk);
        recognizeDisk(opened, survey.geometry(), directory, directoryBytes, &result);
        return result;
    }

    MemoryImage memory;
    D88Image image;
    Disk opened;
    unsigned char directory[DirectoryBytes];
    int directoryBytes = 0;
    SectorTrace directoryTrace;
    DiskSurvey survey;
};

struct KindCase {
    const char* what;
    TestDisk disk;
    DiskKind kind;
    std::string evidence;
};

// Each disk must get both its kind and the exact evidence string, so a changed wording or count
// fails here.
TEST_F(FsTest, DisksAreToldByTheirEvidence) {
    FsDisk genuine("GENUINE");
    genuine.addFile(0, "MAIN", "BAS", 2, 1, 0, pattern(700, 1));
    genuine.addFile(1, "DATA", "", 5, 3, 0x8000, pattern(300, 2));

    // One odd entry among five is damage, not another format.
    FsDisk oneOdd("ONE ODD");
    // Files F0 to F4 start at tracks 2 to 6, sector 1; entry 2 is then overwritten with a control
    // byte in its name, giving 1 odd entry of 5, which still reads as this file system.
    for (int k = 0; k < 5; k++) oneOdd.addFile(k, "F" + std::to_string(k), "", 2 + k, 1, 0, pattern(10, 3));
    oneOdd.setEntry(2, FsDisk::entry("B\x01" "D", "", 4, 1, 0, 10));

    // Bytes of another format where the directory would be: names with
    // control bytes, runs into the directory and off the disk.
    FsDisk junk("JUNK");
    // All three names carry control bytes; entry 1 starts at track 1 sector 3, inside the
    // directory, and entry 2 at track 0x90 = 144, past the last track: hence (3), (1), (1).
    junk.setEntry(0, FsDisk::entry("\x01\x02\x03", "\n", 2, 1, 0, 0x100));
    junk.setEntry(1, FsDisk::entry("A\x7f", "", 1, 3, 0, 0x100));
    junk.setEntry(2, FsDisk::entry("ZZ\x10", "", 0x90, 1, 0, 0x1000));

    // A single entry, implausible: picture data where the directory would be.
    FsDisk lonely("LONELY");
    // The only entry starts at track 1 sector 7, inside the directory, and has a control byte in
    // its name; with nothing plausible beside it, 1 of 1 makes it another format.
    lonely.setEntry(0, FsDisk::entry("\x12\x34", "\x56", 1, 7, 0x1234, 0x5678));

    FsDisk missingSector("HOLE");
    // Removes one record of track 1, so the evidence counts 14 of the directory's 15 sectors, yet
    // the disk stays this file system.
    missingSector.disk.tracks[1].erase(missingSector.disk.tracks[1].begin() + 4);

    TestDisk singleSided = foreignDisk(80, 16, 1);
    // Erasing every odd track leaves tracks 0, 2, ..., 78, so there is no track 1 to hold the
    // directory.
    for (int t = 1; t < 80; t += 2) singleSided.tracks.erase(t);
    TestDisk oneTrack = foreignDisk(1, 16, 1);
    TestDisk wrongCylinder = foreignDisk(4, 16, 1);
    // Track 1 keeps head 1 but its IDs now say cylinder 1, so none of sectors 1 to 15 match the
    // expected 00.01.RR.01.
    for (Sector& s : wrongCylinder.tracks[1]) s.c = 1;
    // A default TestDisk lists no track, which reads as NoTracks rather than as any format.
    TestDisk padding;  // a header of zeros, as padding after the last disk reads

    // An empty directory: blank only when nothing past it holds data. Track 0
    // may hold a boot program; track 1's sector 16 and later tracks may not.
    FsDisk bootable("BOOT");
    bootable.writeRun(0, 1, pattern(4096, 4));
    FsDisk dataPastDirectory("DATA");
    // One byte in 5:7 plus a 600-byte run on track 40 (256 + 256 + 88, three sectors) gives the 4
    // sectors that hold data.
    dataPastDirectory.sectorData(5, 7)[100] = 0x00;
    dataPastDirectory.writeRun(40, 1, pattern(600, 5));
    FsDisk sixteenth("SIXTEENTH");
    sixteenth.sectorData(1, 16).assign(256, 0x00);
    // Sector 16 of track 1 lies just past the directory's 15 sectors, so this one byte makes 1
    // sector holding data.
    sixteenth.sectorData(1, 16)[0] = 0x4D;
    // A loader over tracks 0 and 1 whose bytes in the directory start with
    // 0xff, the end marker: the directory's sectors hold data.
    FsDisk loader("LOADER");
    // 16 * 256 + 100 = 4196 bytes fill all of track 0 and 100 bytes of 1:1; 1:1 then starts with
    // the 0xff end marker and 1:15 gets a byte too, so the 2 sectors holding data are both the
    // directory's.
    loader.writeRun(0, 1, pattern(16 * 256 + 100, 7));
    loader.sectorData(1, 1)[0] = 0xFF;
    loader.sectorData(1, 15)[255] = 0x00;
    FsDisk filledWithFF("FF");
    // Every byte 0xff still counts as unwritten, so this disk is Blank.
    for (auto& [t, sectors] : filledWithFF.disk.tracks)
        for (Sector& sector : sectors) sector.data.assign(256, 0xFF);

    const std::vector<KindCase> cases = {
        {"genuine", genuine.disk, DiskKind::ThisFileSystem,
         "the directory reads and its 2 entries are plausible"},
        {"one odd entry", oneOdd.disk, DiskKind::ThisFileSystem,
         "1 of 5 entries implausible: control bytes in the name (1)"},
        {"the only entry implausible", lonely.disk, DiskKind::AnotherFormat,
         "1 of 1 entry implausible: control bytes in the name (1), run starts inside the "
         "directory (1)"},
        {"directory sector missing", missingSector.disk, DiskKind::ThisFileSystem,
         "track 1 holds 14 of the directory's 15 sectors"},
        {"blank", FsDisk("BLANK").disk, DiskKind::Blank,
         "the directory is empty and unwritten, and no sector of track 2 and later holds data"},
        {"blank with a boot program", bootable.disk, DiskKind::Blank,
         "the directory is empty and unwritten, and no sector of track 2 and later holds data"},
        {"blank, every byte 0xff", filledWithFF.disk, DiskKind::Blank,
         "the directory is empty and unwritten, and no sector of track 2 and later holds data"},
        {"empty directory, data past it", dataPastDirectory.disk, DiskKind::AnotherFormat,
         "the directory is empty, but 4 sectors hold data"},
        {"empty directory, data in sector 16", sixteenth.disk, DiskKind::AnotherFormat,
         "the directory is empty, but 1 sector holds data"},
        {"empty directory, data in its own first and last sectors", loader.disk,
         DiskKind::AnotherFormat, "the directory is empty, but 2 sectors hold data, 2 of them the "
         "directory's"},
        {"junk directory", junk.disk, DiskKind::AnotherFormat,
         "3 of 3 entries implausible: control bytes in the name (3), run starts inside the "
         "directory (1), run goes past the disk's last track (1)"},
        {"9 x 512", foreignDisk(80, 9, 2), DiskKind::AnotherFormat,
         "track 1: 9 sectors of 512 bytes (N=2)"},
        {"8 x 1024", foreignDisk(154, 8, 3), DiskKind::AnotherFormat,
         "track 1: 8 sectors of 1024 bytes (N=3)"},
        {"single-sided", singleSided, DiskKind::AnotherFormat, "no track 1"},
        {"one track", oneTrack, DiskKind::AnotherFormat, "no track 1"},
        {"IDs of another cylinder", wrongCylinder, DiskKind::AnotherFormat,
         "track 1: 16 sectors of 256 bytes (N=1); 0 of the directory's sectors 1 to 15 with IDs "
         "00.01.RR.01"},
        {"zero padding", padding, DiskKind::NoTracks, "the header lists no track"},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        Recognition r = recognize(c.disk);
        EXPECT_EQ(int(r.kind), int(c.kind));
        EXPECT_EQ(std::string(r.evidence), c.evidence);
    }
}

struct RuleCase {
    const char* what;
    Bytes entry;
    unsigned findings;
};

TEST_F(FsTest, EachRuleOnItsOwn) {
    load(FsDisk("RULES", 40).disk);  // tracks 0 to 39
    // One bit per rule; each case expects exactly its own bits, so a rule that also trips another
    // fails the test.
    const unsigned control = 1u << 0, inDirectory = 1u << 1, outOfRange = 1u << 2,
                   offDisk = 1u << 3;
    // 0x100 bytes is one 256-byte sector, so a run starting at 39:16 ends on track 39 of a
    // 40-track disk; 0x101 bytes needs a second sector on track 40, off the disk.
    const std::vector<RuleCase> cases = {
        {"plain", FsDisk::entry("MAIN", "BAS", 2, 1, 0, 0x100), 0},
        {"Shift_JIS name", FsDisk::entry("\x83Q\x81[", "\x83\x80", 2, 1, 0, 0x100), 0},
        {"NUL in the name", FsDisk::entry(std::string("A\0B", 3), "", 2, 1, 0, 1), control},
        {"DEL in the extension", FsDisk::entry("A", "\x7f", 2, 1, 0, 1), control},
        {"starts at track 1 sector 15", FsDisk::entry("A", "", 1, 15, 0, 1), inDirectory},
        {"starts at track 1 sector 16", FsDisk::entry("A", "", 1, 16, 0, 1), 0},
        {"sector 0", FsDisk::entry("A", "", 2, 0, 0, 1), outOfRange},
        {"sector 17", FsDisk::entry("A", "", 2, 17, 0, 1), outOfRange},
        {"ends on the last track", FsDisk::entry("A", "", 39, 16, 0, 0x100), 0},
        {"one sector past it", FsDisk::entry("A", "", 39, 16, 0, 0x101), offDisk},
        {"no data goes nowhere", FsDisk::entry("A", "", 200, 1, 0x100, 0x100), 0},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned char raw[DirEntrySize];
        // Copies the encoded entry into a buffer of DirEntrySize bytes and decodes it as entry 0.
        std::copy(c.entry.begin(), c.entry.end(), raw);
        DirEntry entry;
        ASSERT_TRUE(decodeDirEntry(raw, 0, &entry));
        EXPECT_EQ(implausibleFindings(entry, survey.geometry()), c.findings);
    }
}

// status and deletedMark are written to the record, dataLength resizes its stored data when
// present, repeated adds a second record with the same ID; faults and errorSector are what the
// checks must report.
struct SectorCase {
    const char* what;
    uint8_t status, deletedMark;
    std::optional<uint16_t> dataLength;
    bool repeated;
    unsigned faults;
    bool errorSector;
};

TEST_F(FsTest, SectorsInDoubt) {
    // Only status 0x00 and the deleted-data status 0x10 are not error sectors; 0x10 as status or
    // as mark both give FaultDeletedData.
    const std::vector<SectorCase> cases = {
        {"normal", 0x00, 0, {}, false, 0, false},
        {"ID CRC error", 0xA0, 0, {}, false, FaultErrorStatus, true},
        {"data CRC error", 0xB0, 0, {}, false, FaultErrorStatus, true},
        {"no address mark", 0xE0, 0, {}, false, FaultErrorStatus, true},
        {"no data mark", 0xF0, 0, {}, false, FaultErrorStatus, true},
        {"another status", 0x5A, 0, {}, false, FaultErrorStatus, true},
        {"deleted data status", 0x10, 0, {}, false, FaultDeletedData, false},
        {"deleted-data mark", 0x00, 0x10, {}, false, FaultDeletedData, false},
        {"stored length 512", 0x00, 0, 512, false, FaultStoredLength, false},
        {"repeated ID", 0x00, 0, {}, true, FaultRepeatedId, false},
        {"all at once", 0xB0, 0x10, 512, true,
         FaultErrorStatus | FaultDeletedData | FaultStoredLength | FaultRepeatedId, true},
    };
    // The same sector faults in a file's run and in the directory's.
    auto spoil = [](Sector& sector, const SectorCase& c, std::vector<Sector>& track) {
        sector.status = c.status;
        sector.deletedMark = c.deletedMark;
        // Resizing to 512 bytes leaves size code 1 (256 bytes) in place, so the stored length
        // disagrees with the ID.
        if (c.dataLength) sector.data.resize(*c.dataLength, 0);
        // The copy goes to the end of the track, giving two records with one ID and occurrences of
        // 2.
        if (c.repeated) track.push_back(sector);
    };
    for (const SectorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A file of three sectors on track 2, sectors 4 to 6; sector 5 is the
        // case, and so is sector 2 of the directory.
        FsDisk d("SECTORS", 4);
        // 600 bytes from 2:4 take sectors 4, 5 and 6 (256 + 256 + 88), which is why the trace
        // holds 3 sectors.
        d.addFile(0, "F", "", 2, 4, 0, pattern(600, 1));
        // Index 4 of track 2 is sector 5 of the file and index 1 of track 1 the directory's sector
        // 2, as the expected problem locations show.
        spoil(d.disk.tracks[2][4], c, d.disk.tracks[2]);
        spoil(d.disk.tracks[1][1], c, d.disk.tracks[1]);
        load(d.disk);
        // A faulty directory sector must not shorten the read: all DirectoryBytes are still
        // returned.
        ASSERT_EQ(directoryBytes, DirectoryBytes);

        DirEntry entry;
        ASSERT_TRUE(decodeDirEntry(directory, 0, &entry));
        unsigned char data[MaxFileBytes];
        SectorTrace trace;
        // The file reads in full, 600 bytes, whatever the fault; only the trace and the checks
        // tell of it.
        EXPECT_EQ(readFileRun(opened, entry, data, sizeof data, &trace), 600);
        ASSERT_EQ(trace.count, 3);
        EXPECT_EQ(tookErrorSector(trace), c.errorSector);
        EXPECT_EQ(tookErrorSector(directoryTrace), c.errorSector);
        struct Run {
            const SectorTrace& trace;
            int track, sector;
        };
        // Both traces must report exactly one problem at the spoiled sector, with the case's fault
        // bits and occurrence count.
        for (const Run& run : {Run{trace, 2, 5}, Run{directoryTrace, 1, 2}}) {
            SectorProblem problems[4];
            int count = findSectorProblems(run.trace, &survey, problems, 4);
            if (c.faults == 0) {
                EXPECT_EQ(count, 0);
                continue;
            }
            ASSERT_EQ(count, 1);
            EXPECT_EQ(problems[0].track, run.track);
            EXPECT_EQ(problems[0].record.id.r, run.sector);
            EXPECT_EQ(problems[0].faults, c.faults);
            EXPECT_EQ(problems[0].occurrences, c.repeated ? 2 : 1);
        }
    }
}

// Sound layouts pass, whatever else is odd about them; each hostile one is
// found, and its first clash named.
TEST_F(FsTest, LayoutClashes) {
    // Opens the bytes as an image and returns the number of clashes checkLayout finds, with the
    // first written to `first`.
    auto check = [this](const Bytes& bytes, LayoutClash* first) {
        EXPECT_TRUE(memory.open(image, bytes));
        return checkLayout(image, first);
    };
    FsDisk absentTrack("ABSENT", 6);
    // Entry 7 of the track table points far past the disk's end, so the reader takes no track
    // there and the layout stays sound.
    absentTrack.disk.tableOverride[7] = 0x7FFFFFFF;  // past the disk: the reader takes no track
    Bytes padded = buildImage({FsDisk("A", 6).disk, FsDisk("B", 6).disk});
    // 2000 zero bytes after the last disk read as disks of size 0 and raise no clash.
    padded.resize(padded.size() + 2000, 0);  // zero padding reads as disks of size 0
    const std::vector<std::pair<const char*, Bytes>> sound = {
        {"two disks", buildImage({FsDisk("A", 6).disk, FsDisk("B", 6).disk})},
        {"zero padding after the last disk", padded},
        {"a track entry past the disk", absentTrack.disk.build()},
        {"no disk at all", Bytes(100, 0)},
    };
    for (const auto& [what, bytes] : sound) {
        SCOPED_TRACE(what);
        LayoutClash first;
        EXPECT_EQ(check(bytes, &first), 0);
    }
    for (const HostileImage& hostile : hostileLayouts()) {
        SCOPED_TRACE(hostile.what);
        LayoutClash first;
        EXPECT_GE(check(hostile.bytes, &first), 1);
        char text[256];
        describeClash(first, text, sizeof text);
        EXPECT_EQ(std::string(text), hostile.clash);
        // After a hostile layout is found, the image must be left with no disk selected, its name
        // empty.
        EXPECT_EQ(image.diskName()[0], '\0') << "no disk stays selected";
    }
}

// Every role and health on one disk, checked cell by cell, and the free
// space summed up from them.
TEST_F(FsTest, MapGivesEveryRecordOneRole) {
    // Eight tracks, 0 to 7; each change below sets up one role or one health for a cell checked in
    // the table.
    FsDisk d("ROLES", 8);
    d.writeRun(0, 1, pattern(300, 1));                       // track 0: a boot program
    d.addFile(0, "A", "", 2, 1, 0, pattern(600, 2));         // 2:1-2:3
    // A 0x200-byte run from 2:3 covers 2:3 and 2:4, so 2:3 is shared with file A and becomes
    // crosslinked, owners 2.
    d.setEntry(1, FsDisk::entry("B", "", 2, 3, 0, 0x200));   // 2:3-2:4: 2:3 crosslinked
    d.setEntry(2, FsDisk::entry("BOOT", "", 0, 2, 0, 0x100));  // a run on track 0
    d.sectorData(2, 6)[9] = 0x42;                            // no entry: holding data
    // Index 0 of track 2 is 2:1, the first sector of file A; 2:8 and 4:5 below are indexed the
    // same way.
    d.disk.tracks[2][0].status = 0xB0;                       // A's first sector: CRC error
    d.disk.tracks[2][7].deletedMark = 0x10;                  // a free sector marked deleted
    d.disk.tracks[4][4].data.resize(128);                    // a free sector stored short
    d.disk.dropSector(5, 7);                                 // missing
    // Track 3: records this file system never addresses.
    std::vector<Sector>& foreign = d.disk.tracks[3];
    Sector big = foreign[0];
    big.r = 1;
    big.n = 2;
    big.data.assign(512, 0x11);
    Sector seventeen = foreign[0];
    seventeen.r = 17;
    Sector otherCylinder = foreign[0];
    otherCylinder.c = 9;
    otherCylinder.r = 2;
    Sector second = foreign[4];                              // a second copy of 3:5
    second.data.assign(256, 0x77);
    foreign.insert(foreign.end(), {big, seventeen, otherCylinder, second});
    load(d.disk);
    Volume volume;
    ASSERT_TRUE(volume.open(image, 0));
    const SectorMap& map = volume.map();

    struct Cell {
        int track, r;
        SectorRole role;
        int file, fileSector;
        unsigned health;
    };
    const std::vector<Cell> cells = {
        {0, 1, SectorRole::Reserved, -1, -1, 0},
        {0, 2, SectorRole::File, 2, 0, 0},
        {1, 1, SectorRole::Directory, -1, -1, 0},
        {1, 15, SectorRole::Directory, -1, -1, 0},
        {1, 16, SectorRole::Reserved, -1, -1, 0},
        {2, 1, SectorRole::File, 0, 0, FaultErrorStatus},
        {2, 2, SectorRole::File, 0, 1, 0},
        {2, 3, SectorRole::Crosslinked, 0, 2, 0},
        {2, 4, SectorRole::File, 1, 1, 0},
        {2, 5, SectorRole::Free, -1, -1, 0},
        {2, 6, SectorRole::FreeData, -1, -1, 0},
        {2, 8, SectorRole::Free, -1, -1, FaultDeletedData},
        {3, 5, SectorRole::Free, -1, -1, FaultRepeatedId},
        {4, 5, SectorRole::Free, -1, -1, FaultStoredLength},
        {5, 7, SectorRole::Missing, -1, -1, 0},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE("track " + std::to_string(c.track) + " sector " + std::to_string(c.r));
        const MapCell* cell = map.cell(SectorRef{c.track, c.r});
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(sectorRoleKey(cell->role), std::string(sectorRoleKey(c.role)));
        EXPECT_EQ(cell->file, c.file);
        EXPECT_EQ(cell->fileSector, c.fileSector);
        EXPECT_EQ(cell->health, c.health);
    }
    EXPECT_EQ(map.cell(SectorRef{2, 3})->owners, 2);
    EXPECT_EQ(map.cell(SectorRef{8, 1}), nullptr) << "track 8 is not on the disk";

    // Track 3's foreign records follow its 16 cells, in stored order.
    const MapTrack& track3 = map.tracks()[3];
    ASSERT_EQ(track3.track, 3);
    // 16 cells for the sectors this file system addresses plus the 4 foreign records, in the order
    // stored.
    ASSERT_EQ(track3.cells.size(), 20u);
    for (size_t i = 16; i < 20; i++) EXPECT_EQ(track3.cells[i].role, SectorRole::Foreign);
    EXPECT_EQ(track3.cells[16].n, 2);
    EXPECT_EQ(track3.cells[17].r, 17);
    EXPECT_EQ(track3.cells[18].record.id.c, 9);
    EXPECT_EQ(track3.cells[19].health, FaultRepeatedId);

    // Track 2 on: 6 tracks of 16, less the 4 sectors of the files, 2:8
    // deleted, 3:5 repeated, 4:5 short and 5:7 missing; 2:6 holds data.
    const FreeSpace& free = map.freeSpace();
    // Tracks 2 to 7 are 6 * 16 = 96 sectors; the files take 2:1 to 2:4, and 2:8, 3:5, 4:5 and 5:7
    // are not counted free, leaving 88.
    EXPECT_EQ(free.sectors, 96 - 4 - 4);
    EXPECT_EQ(free.holdingData, 1);
    EXPECT_EQ(free.blank, free.sectors - 1);
    // The longest run of free sectors goes from 5:8 (9 sectors to 5:16) through tracks 6 and 7, 9
    // + 16 + 16 = 41.
    EXPECT_EQ(free.longestRun, 9 + 16 + 16);  // 5:8 to 7:16
    EXPECT_EQ(free.slotsUsed, 3);
    // Three entries used and 237 left make 240 directory slots in all.
    EXPECT_EQ(free.slotsLeft, 237);
    EXPECT_EQ(free.unhealthyInFiles, 1);
    EXPECT_EQ(free.unhealthyInDirectory, 0);
    // The file's 2:1 counts in files; missing 5:7 counts in none of the three unhealthy totals.
    EXPECT_EQ(free.unhealthyElsewhere, 4);  // 2:8, 3:5 and its copy, 4:5
}

TEST_F(FsTest, MediaTypeOfGeometry) {
    struct Case {
        const char* what;
        TestDisk disk;
        int media;
    };
    // 40 cylinders of 16 x 256 gives 0x00, 512-byte sectors on 80 cylinders give 0x10, and both 8
    // x 1024 and 26 x 256 on 77 cylinders give 0x20; a disk with no sectors gives -1.
    const std::vector<Case> cases = {
        {"2D: 40 cylinders of 16 x 256", foreignDisk(80, 16, 1), 0x00},
        {"2DD: 80 cylinders of 8 x 512", foreignDisk(160, 8, 2), 0x10},
        {"2DD: 80 cylinders of 9 x 512", foreignDisk(160, 9, 2), 0x10},
        {"2HD: 77 cylinders of 8 x 1024", foreignDisk(154, 8, 3), 0x20},
        {"2HD: 26 x 256", foreignDisk(154, 26, 1), 0x20},
        {"no sectors", TestDisk(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.disk);
        EXPECT_EQ(mediaTypeOfGeometry(survey.geometry()), c.media);
    }
}

}  // namespace
