// SPDX-License-Identifier: MIT
// The largest and smallest values the programs take, and the layouts that
// sit exactly on a limit, end to end: one table, each case an image, one
// call of a program and what it must print, and for some what the image or
// the other programs must show afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/d88_image.h"
#include "tests/d88_builder.h"
#include "tests/expected_text.h"
#include "tests/memory_image.h"
#include "tests/run_program.h"
#include "tests/test_util.h"

using namespace d88test;

namespace {

// Where the data of sector r of track t of disk `disk` lies in the image
// file; -1 when it is not there.
int64_t sectorDataOffset(const std::string& image, int disk, int t, int r) {
    MemoryImage memory;
    d88::D88Image reader;
    if (!memory.openFile(reader, image) || !reader.selectDisk(disk)) return -1;
    d88::SectorRecord records[64];
    int count = reader.readSectorRecords(t, records, 64);
    for (int i = 0; i < count; i++)
        if (records[i].id.c == t >> 1 && records[i].id.h == (t & 1) && records[i].id.r == r &&
            records[i].id.n == 1)
            return records[i].dataOffset;
    return -1;
}

// ---- The fixtures ---------------------------------------------------------------

// 18 files of one sector each, A to R: entries 16 and 17 lie in the
// directory's second sector. Each entry's first and last bytes differ from
// its neighbours', so that moving them up changes the bytes on both sides
// of the sectors' border.
TestDisk eighteenEntries() {
    FsDisk d("SPAN", 8);
    for (int k = 0; k < 18; k++) {
        Bytes entry = FsDisk::entry(std::string(1, char('A' + k)), "", 2 + k / 16, 1 + k % 16, 0, 10);
        entry[15] = uint8_t(k);
        d.setEntry(k, entry);
        d.writeRun(2 + k / 16, 1 + k % 16, pattern(10, unsigned(k)));
    }
    return d.disk;
}

// MAIN.BAS at 0x1000 in 2:1 to 2:3, and ODD, whose run starts inside the
// directory (damage: d88put changes the disk only with --force).
FsDisk mainAndOdd() {
    FsDisk d("ODD", 8);
    d.addFile(0, "MAIN", "BAS", 2, 1, 0x1000, pattern(600, 1));
    d.setEntry(1, FsDisk::entry("ODD", "", 1, 3, 0, 0x100));
    return d;
}

// A directory whose unused bytes are 0x00, not the 0xff d88put writes: the
// end marker is the first byte of slot 1 and nothing else.
TestDisk zeroFilledDirectory() {
    FsDisk d("ZEROS", 8);
    for (int r = 1; r <= 15; r++) d.sectorData(1, r).assign(256, 0x00);
    d.addFile(0, "A", "", 2, 1, 0, pattern(10, 1));
    d.setEntry(1, Bytes{0xFF});
    return d.disk;
}

// Of the directory's 15 sectors on track 1, only the first `kept`.
TestDisk directorySectorsKept(int kept) {
    FsDisk d("FEW", 4);
    for (int r = kept + 1; r <= 15; r++) d.disk.dropSector(1, r);
    return d.disk;
}

// Track 5 of the last disk starts on its header's last byte. On a disk
// alone, track 1 is gone too: a first header that makes no sense and no
// directory to read are what make a file no D88 image at all.
std::vector<TestDisk> trackOnTheHeadersLastByte(int disks) {
    std::vector<TestDisk> all(size_t(disks), FsDisk("EDGE", 6).disk);
    all.back().tableOverride[5] = 687;
    if (disks == 1) all.back().tableOverride[1] = 0;
    return all;
}

// Track 3 holds `records` records: its 16 sectors and foreign ones without
// data after them.
TestDisk trackOfRecords(int records) {
    FsDisk d("MANY", 4);
    std::vector<Sector>& track = d.disk.tracks[3];
    for (int i = 16; i < records; i++) track.push_back(Sector{9, 9, uint8_t(20 + i % 200), 1, {}, {}, {}});
    return d.disk;
}

// 64 small disks; the last holds LAST.
std::vector<TestDisk> sixtyFourDisks() {
    std::vector<TestDisk> disks;
    for (int j = 0; j < 64; j++) {
        FsDisk d("D" + std::to_string(j), 4);
        if (j == 63) d.addFile(0, "LAST", "", 2, 1, 0, pattern(300, 63));
        disks.push_back(d.disk);
    }
    return disks;
}

// ---- The table ------------------------------------------------------------------

enum class Match { Exact, Holds, Lacks };

struct Boundary {
    const char* what;
    std::vector<TestDisk> disks;                // the image; none for no image at all
    std::map<std::string, Bytes> files;     // made in the work folder
    std::vector<std::string> command;       // program and arguments, IMAGE for the image
    int status;
    std::string out;                        // standard output, as `match` says
    Match match = Match::Exact;
    std::string err = "";
    // Further checks, given the image's bytes before the call.
    std::function<void(const std::string& image, const std::string& before)> after = nullptr;
};

class BoundaryTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directory(work()); }
    std::string work() const { return folder / "work"; }
    std::string image() const { return folder / "image.d88"; }

    RunResult run(std::vector<std::string> command) {
        for (std::string& arg : command)
            if (arg == "IMAGE") arg = image();
        return runProgram(command, work(), RunOptions());
    }

    TempFolder folder;
};

TEST_F(BoundaryTest, ValuesAndLayoutsOnALimit) {
    const std::string put = D88PUT_PATH, ls = D88LS_PATH, get = D88GET_PATH;
    const Bytes biggest = pattern(65535, 4);
    std::map<std::string, Bytes> oneByteFiles;
    std::vector<std::string> put240 = {put, "IMAGE", "--dry-run"}, put241;
    std::string added240;
    for (int i = 0; i < 241; i++) {
        std::string name = "F" + std::to_string(i);
        oneByteFiles[name] = Bytes{uint8_t(i)};
        if (i < 240) {
            put240.push_back(name);
            char line[64];
            std::snprintf(line, sizeof line, "+ %-12s  TRK:%02x SEC:%02x 0000-0001 (0001)\n",
                          (name + ".").c_str(), 2 + i / 16, 1 + i % 16);
            added240 += line;
        }
    }
    put241 = put240;
    put241.push_back("F240");

    // The image may change in the directory's sectors alone, where the
    // image before the call holds them.
    auto onlyDirectoryChanged = [](const std::string& image, const std::string& before) {
        std::string now = readText(image);
        ASSERT_EQ(now.size(), before.size());
        ASSERT_TRUE(writeFile(image + ".before", Bytes(before.begin(), before.end())));
        std::vector<bool> directory(now.size(), false);
        for (int r = 1; r <= 15; r++) {
            int64_t at = sectorDataOffset(image + ".before", 0, 1, r);
            ASSERT_GE(at, 0);
            for (int i = 0; i < 256; i++) directory[size_t(at + i)] = true;
        }
        for (size_t i = 0; i < now.size(); i++)
            ASSERT_TRUE(now[i] == before[i] || directory[i]) << "byte " << i << " changed";
    };
    auto listsAsOk = [ls](const std::string& verdict) {
        return [ls, verdict](const std::string& image, const std::string&) {
            RunResult r = runProgram({ls, image}, std::filesystem::path(image).parent_path(),
                                     RunOptions());
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(r.out.find(image + ": ok: " + verdict + "\n"), std::string::npos) << r.out;
        };
    };

    const std::vector<Boundary> cases = {
        // The directory's changes are split at its sectors' ends: a patch
        // running on would write over the next sector's record.
        {"a delete that moves 17 entries across the directory's first sector's end",
         {eighteenEntries()}, {}, {put, "IMAGE", "--delete", "A"}, 0,
         "- A.            TRK:02 SEC:01 0000-000a (000a)\n", Match::Exact, "",
         [&](const std::string& image, const std::string& before) {
             onlyDirectoryChanged(image, before);
             listsAsOk("17 whole files")(image, before);
         }},
        {"--force replacing an entry whose run starts inside the directory: moved to free space",
         {mainAndOdd().disk}, {{"new", pattern(100, 3)}},
         {put, "IMAGE", "--force", "--as", "ODD", "new"}, 0,
         "~ ODD.          TRK:02 SEC:04 0000-0064 (0064)\n", Match::Exact, "",
         [](const std::string& image, const std::string& before) {
             int64_t at = sectorDataOffset(image, 0, 1, 3);
             ASSERT_GE(at, 0);
             EXPECT_TRUE(readText(image).substr(size_t(at), 256) == before.substr(size_t(at), 256))
                 << "the directory was written over";
         }},
        {"an added entry's end marker in a directory of 0x00", {zeroFilledDirectory()},
         {{"B", pattern(10, 2)}}, {put, "IMAGE", "B"}, 0,
         "+ B.            TRK:02 SEC:02 0000-000a (000a)\n", Match::Exact, "",
         listsAsOk("2 whole files")},
        {"a file of 65,535 bytes", {FsDisk("BIG").disk}, {{"BIG", biggest}}, {put, "IMAGE", "BIG"},
         0, "+ BIG.          TRK:02 SEC:01 0000-ffff (ffff)\n", Match::Exact, "",
         [&](const std::string& image, const std::string& before) {
             listsAsOk("1 whole file")(image, before);
             std::string into = folder / "unpacked";
             std::filesystem::create_directory(into);
             EXPECT_EQ(runProgram({D88UNPACK_PATH, image}, into, RunOptions()).status, 0);
             EXPECT_TRUE(readText(into + "/000/BIG.") == text(biggest));
             RunResult r = runProgram({get, image, "-c", "BIG"}, into, RunOptions());
             EXPECT_EQ(r.status, 0) << r.err;
             EXPECT_TRUE(r.out == text(biggest));
         }},
        {"--load 0 on a replaced file", {mainAndOdd().disk}, {{"new", pattern(10, 5)}},
         {put, "IMAGE", "--force", "--load", "0", "--as", "MAIN.BAS", "new"}, 0,
         "~ MAIN.BAS      TRK:02 SEC:01 0000-000a (000a)\n"},
        {"a disk name of 16 bytes", {}, {}, {put, "--new", "IMAGE", "--name", "0123456789ABCDEF"}, 0,
         "", Match::Exact, "",
         [ls](const std::string& image, const std::string&) {
             RunResult r = runProgram({ls, image}, std::filesystem::path(image).parent_path(),
                                      RunOptions());
             EXPECT_NE(r.out.find("\ndisk 000 [0123456789ABCDEF] 2D"), std::string::npos) << r.out;
         }},
        {"--disk 63 of 64 disks: put", sixtyFourDisks(), {{"X", pattern(10, 6)}},
         {put, "IMAGE", "--dry-run", "--disk", "63", "X"}, 0,
         "+ X.            TRK:02 SEC:03 0000-000a (000a)\n"},
        {"--disk 63 of 64 disks: get", sixtyFourDisks(), {}, {get, "IMAGE", "--disk", "63", "-c", "LAST"},
         0, text(pattern(300, 63))},
        {"240 files in one call fill the directory", {FsDisk("FILL", 20).disk}, oneByteFiles, put240,
         0, added240},
        {"241 are refused", {FsDisk("FILL", 20).disk}, oneByteFiles, put241, 1, "", Match::Exact,
         "d88put: more than 240 operands in one call\nTry 'd88put --help' for more information.\n"},
        {"exactly 8 of the directory's sectors: this file system", {directorySectorsKept(8)}, {},
         {ls, "IMAGE"}, 2, "\nthis file system: track 1 holds 8 of the directory's 15 sectors\n",
         Match::Holds},
        {"7 of them: another format", {directorySectorsKept(7)}, {}, {ls, "IMAGE"}, 3,
         "\nanother format: track 1: 8 sectors of 256 bytes (N=1); 7 of the directory's sectors 1 "
         "to 15 with IDs 00.01.RR.01\n",
         Match::Holds},
        {"the first disk's track starting on its header's last byte", trackOnTheHeadersLastByte(1),
         {}, {ls, "IMAGE"}, 3,
         ": not a D88 image: the first disk's track 5 starts at 687, inside its header\n",
         Match::Holds},
        {"a later disk's track starting on its header's last byte", trackOnTheHeadersLastByte(2), {},
         {ls, "IMAGE"}, 2,
         "\nlayout clash: disk 001 track 005 record 00.00.00.01 at 0x6b5f shares bytes with disk "
         "001 header at 0x68b0 from 0x6b5f",
         Match::Holds},
        {"a track of exactly 1,024 records is mapped whole", {trackOfRecords(1024)}, {},
         {ls, "--map", "IMAGE"}, 0, "(cut)", Match::Lacks},
        {"a track of 1,025 records is mapped cut", {trackOfRecords(1025)}, {},
         {ls, "--map", "IMAGE"}, 0, "(cut)", Match::Holds},
    };
    for (const Boundary& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(image());
        std::filesystem::remove_all(folder / "unpacked");
        if (!c.disks.empty()) {
            ASSERT_TRUE(writeFile(image(), buildImage(c.disks)));
        }
        for (const auto& [name, bytes] : c.files) ASSERT_TRUE(writeFile(work() + "/" + name, bytes));
        std::string before = readText(image());
        RunResult r = run(c.command);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        switch (c.match) {
            case Match::Exact: EXPECT_TRUE(r.out == c.out) << r.out.substr(0, 2000); break;
            case Match::Holds: EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out; break;
            case Match::Lacks: EXPECT_EQ(r.out.find(c.out), std::string::npos) << r.out; break;
        }
        if (c.after) c.after(image(), before);
    }
}

}  // namespace
