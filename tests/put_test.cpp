// SPDX-License-Identifier: MIT
// End-to-end tests of d88put: the round trip with d88unpack and d88ls over
// random sequences of puts and deletes, every refusal leaving the image as it
// was, and the blank image.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/d88_image.h"
#include "tests/d88_builder.h"
#include "tests/expected_text.h"
#include "tests/file_attributes.h"
#include "tests/hostile_images.h"
#include "tests/memory_image.h"
#include "tests/run_program.h"
#include "tests/test_util.h"

using namespace d88;

using namespace d88test;
namespace fs = std::filesystem;

namespace {

// Where the data of sector r of track t of disk `disk` lies in the image
// file, as the reader finds it; -1 when it is not there.
int64_t sectorDataOffset(const std::string& image, int disk, int t, int r) {
    MemoryImage memory;
    D88Image reader;
    if (!memory.openFile(reader, image) || !reader.selectDisk(disk)) return -1;
    SectorRecord records[64];
    int count = reader.readSectorRecords(t, records, 64);
    for (int i = 0; i < count; i++)
        if (records[i].id.c == t >> 1 && records[i].id.h == (t & 1) && records[i].id.r == r &&
            records[i].id.n == 1)
            return records[i].dataOffset;
    return -1;
}

// A listing line after its prefix: "NAME.EXT      TRK:tt SEC:ss ssss-eeee (llll)".
struct Listed {
    std::string name;
    int track = 0, sector = 0, start = 0, end = 0;
};

Listed parseListing(const std::string& line) {
    Listed listed;
    listed.name = line.substr(0, line.find(' '));
    size_t at = line.find("TRK:");
    std::istringstream in(line.substr(at + 4));
    std::string word;
    in >> std::hex >> listed.track >> word;  // "SEC:ss"
    listed.sector = std::stoi(word.substr(4), nullptr, 16);
    in >> word;  // "ssss-eeee"
    listed.start = std::stoi(word.substr(0, 4), nullptr, 16);
    listed.end = std::stoi(word.substr(5, 4), nullptr, 16);
    return listed;
}

std::vector<std::string> lines(const std::string& out) {
    std::vector<std::string> all;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

class PutTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(work());
        fs::create_directory(unpacked());
    }
    std::string work() const { return folder / "work"; }
    std::string unpacked() const { return folder / "unpacked"; }
    std::string image() const { return folder / "image.d88"; }

    void writeImage(const std::vector<TestDisk>& disks) {
        ASSERT_TRUE(writeFile(image(), buildImage(disks)));
    }
    // Writes a file to put, in the work folder, and returns its path.
    std::string file(const std::string& name, const Bytes& bytes) {
        std::string path = work() + "/" + name;
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // Runs d88put in `locale`: in C, names are bytes.
    RunResult put(const std::vector<std::string>& args, const std::string& locale = "C") {
        std::vector<std::string> argv = {D88PUT_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = {"LC_ALL=" + locale};
        return runProgram(argv, work(), options);
    }

    // What d88unpack -d makes of disk `disk`: file name to bytes.
    std::map<std::string, std::string> unpackDisk(int disk) {
        fs::remove_all(unpacked());
        fs::create_directory(unpacked());
        RunResult r = runProgram({D88UNPACK_PATH, image()}, unpacked());
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> files;
        char folderName[8];
        std::snprintf(folderName, sizeof folderName, "%03d", disk & 0xFF);
        for (const auto& [name, bytes] : snapshot(unpacked()))
            if (name.rfind(std::string(folderName) + "/", 0) == 0) files[name.substr(4)] = bytes;
        return files;
    }

    TempFolder folder;
};

// ---- The round trip -----------------------------------------------------------

// Random puts and deletes on a disk of this file system, beside a disk that
// must not change. After each call that succeeds, d88unpack extracts exactly
// what was put, every other file is as it was, d88ls calls every file whole,
// and only the directory and the sectors of the files put have changed. A
// call that fails leaves the image byte for byte as it was.
TEST_F(PutTest, RoundTripOverRandomChanges) {
    std::mt19937 random(20261212);
    const std::vector<std::string> names = {"MAIN.BAS", "DATA.BIN", "A", "B.C",
                                            "LONGER.EXT", "\x83Q.\x83\x80", "Z9.", "X.Y"};
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Disk 0 stays as it is; disk 1 starts with a few files of its own
        // and, in half the rounds, fewer tracks, so that room runs out.
        FsDisk other("OTHER", 6), target("TARGET", round % 2 == 0 ? 80 : 12);
        other.addFile(0, "KEEP", "ME", 2, 1, 0, pattern(700, 1));
        std::map<std::string, std::string> model;
        target.addFile(0, "OLD", "DAT", 2, 3, 0x4000, pattern(900, 2));
        model["OLD.DAT"] = text(pattern(900, 2));
        writeImage({other.disk, target.disk});
        std::string otherDisk = text(other.disk.build());

        for (int step = 0; step < 14; step++) {
            SCOPED_TRACE("step " + std::to_string(step));
            std::string before = readText(image());
            std::vector<std::string> args = {image(), "--disk", "1"};
            std::map<std::string, std::string> expected = model;
            bool remove = random() % 4 == 0;
            std::set<std::string> putNames;
            if (remove) {
                args.push_back("--delete");
                std::string name = random() % 3 == 0 ? names[random() % names.size()]
                                   : model.empty()   ? "NONE"
                                                     : std::next(model.begin(), long(random() % model.size()))->first;
                args.push_back(name);
                std::string key = name.find('.') == std::string::npos ? name + "." : name;
                expected.erase(key);
            } else {
                int files = 1 + int(random() % 3);
                for (int f = 0; f < files; f++) {
                    std::string name = names[random() % names.size()];
                    int size = 1 + int(random() % (random() % 4 == 0 ? 20000 : 1200));
                    Bytes bytes = pattern(size_t(size), unsigned(random()));
                    args.push_back(file(name, bytes));
                    std::string key = name.find('.') == std::string::npos ? name + "." : name;
                    expected[key] = text(bytes);
                    putNames.insert(key);
                }
            }
            RunResult r = put(args);
            if (r.status != 0) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_NE(r.err, "");
                EXPECT_TRUE(readText(image()) == before) << "a failed call changed the image";
                continue;
            }
            EXPECT_EQ(r.err, "");
            model = expected;
            EXPECT_EQ(unpackDisk(1), model);
            EXPECT_TRUE(readText(image()).substr(0, otherDisk.size()) == otherDisk)
                << "the other disk changed";

            RunResult ls = runProgram({D88LS_PATH, image()}, unpacked());
            EXPECT_EQ(ls.status, 0) << ls.out;

            // Only the directory and the sectors of the files put changed.
            std::string after = readText(image());
            ASSERT_EQ(after.size(), before.size());
            std::vector<bool> allowed(after.size(), false);
            for (int r2 = 1; r2 <= 15; r2++) {
                int64_t at = sectorDataOffset(image(), 1, 1, r2);
                for (int i = 0; i < 256; i++) allowed[size_t(at + i)] = true;
            }
            for (const std::string& line : lines(r.out)) {
                ASSERT_GE(line.size(), 2u);
                if (line[0] != '+' && line[0] != '~') continue;
                Listed listed = parseListing(line.substr(2));
                int t = listed.track, s = listed.sector;
                for (int left = listed.end - listed.start; left > 0; left -= 256) {
                    int64_t at = sectorDataOffset(image(), 1, t, s);
                    ASSERT_GE(at, 0);
                    for (int i = 0; i < 256; i++) allowed[size_t(at + i)] = true;
                    if (++s > 16) {
                        s = 1;
                        t++;
                    }
                }
            }
            for (size_t i = 0; i < after.size(); i++) {
                if (after[i] == before[i]) continue;
                ASSERT_TRUE(allowed[i]) << "byte " << i << " changed";
            }
        }
    }
}

// ---- Refusals -------------------------------------------------------------------

TEST_F(PutTest, RefusalsLeaveTheImageAsItWas) {
    FsDisk base("BASE");
    base.addFile(0, "MAIN", "BAS", 2, 1, 0x1000, pattern(600, 1));
    base.addFile(1, "OTHER", "", 3, 1, 0, pattern(512, 2));
    // Damage of every kind d88ls tells, each on a disk of its own.
    FsDisk suspect = base;
    suspect.disk.tracks[3][1].status = 0xB0;  // OTHER's second sector
    FsDisk partial = base;
    partial.disk.dropSector(3, 2);
    FsDisk odd = base;
    odd.setEntry(2, FsDisk::entry("ODD", "", 1, 3, 0, 0x100));  // starts inside the directory
    FsDisk doubtful = base;
    doubtful.disk.tracks[1][0].status = 0xB0;  // the directory's first sector
    // Another format whose track 1 reads as an empty directory: its
    // allocation table and data lie on the later tracks.
    FsDisk emptyLooking("F-BASIC");
    emptyLooking.sectorData(2, 1).assign(256, 0xFF);
    emptyLooking.sectorData(2, 1)[0] = 0x00;
    emptyLooking.sectorData(2, 1)[5] = 0xC3;
    emptyLooking.writeRun(4, 1, pattern(2000, 9));
    // A loader over tracks 0 and 1 whose first directory byte is 0xff, the
    // end marker: the directory reads as empty, but its sectors hold data.
    FsDisk loader("LOADER");
    loader.writeRun(0, 1, pattern(18 * 256, 10));
    loader.sectorData(1, 1)[0] = 0xFF;
    FsDisk full("FULL", 4);
    for (int k = 0; k < 240; k++) full.setEntry(k, FsDisk::entry("F" + std::to_string(k), "", 2, 1, 0, 1));
    FsDisk tiny("TINY", 3);  // one track of files: 16 sectors
    FsDisk locked("LOCKED");
    locked.disk.writeProtect = 0x10;
    TestDisk foreign;
    foreign.name = "FOREIGN";
    for (int t = 0; t < 4; t++)
        for (int r = 1; r <= 9; r++)
            foreign.tracks[t].push_back(Sector{uint8_t(t >> 1), uint8_t(t & 1), uint8_t(r), 2, {},
                                               Bytes(512, 0xE5), {}});

    const std::string small = file("SMALL.BIN", pattern(100, 3));
    const std::string big = file("BIG.BIN", pattern(65536, 4));
    const std::string empty = file("EMPTY.BIN", {});
    const std::string fiveK = file("FIVEK.BIN", pattern(5000, 5));
    const std::string f000 = file("F000.BIN", pattern(0xF000, 6));
    fs::create_directory(work() + "/folder");
    const std::string fifo = work() + "/FIFO";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* what;
        std::vector<TestDisk> disks;
        std::vector<std::string> args;  // after the image
        std::string err;                // exact, with IMAGE for the image path
    };
    const std::string I = "IMAGE";
    const std::vector<Case> cases = {
        {"name too long", {base.disk}, {"--as", "TOOLONG.BIN", small},
         "d88put: 'TOOLONG.BIN' cannot be an entry name: the name before the last dot is longer "
         "than 6 bytes\n"},
        {"extension too long", {base.disk}, {"--as", "A.BASI", small},
         "d88put: 'A.BASI' cannot be an entry name: the extension is longer than 3 bytes\n"},
        {"space in a name", {base.disk}, {"--as", "A B.C", small},
         "d88put: 'A B.C' cannot be an entry name: it holds a space or a control byte\n"},
        {"control byte", {base.disk}, {"--as", "A\tB", small},
         "d88put: 'A\tB' cannot be an entry name: it holds a space or a control byte\n"},
        {"no name before the dot", {base.disk}, {"--as", ".BIN", small},
         "d88put: '.BIN' cannot be an entry name: the name before the last dot is empty\n"},
        {"0xff first", {base.disk}, {"--as", "\xff" "A", small},
         "d88put: '\xff" "A' cannot be an entry name: a first byte of 0xff ends the directory\n"},
        {"too big", {base.disk}, {big},
         "d88put: " + big + ": more than 65535 bytes, the most a file holds\n"},
        {"empty", {base.disk}, {empty},
         "d88put: " + empty + ": empty: a file holds 1 to 65535 bytes\n"},
        {"start + length past 0xffff", {base.disk}, {"--load", "ffd0", small},
         "d88put: " + small + ": its start address and length pass 0xffff, the last address\n"},
        {"kept start + length past 0xffff", {base.disk}, {"--as", "MAIN.BAS", f000},
         "d88put: " + f000 + ": its start address and length pass 0xffff, the last address\n"},
        {"no room", {tiny.disk}, {fiveK},
         "d88put: IMAGE: no room for " + fiveK + " on disk 0: it needs 20 free sectors in a row, "
         "the longest run is 16\n"},
        {"full directory", {full.disk}, {small},
         "d88put: IMAGE: the directory of disk 0 is full: no room for " + small + "\n"},
        {"a suspect file", {suspect.disk}, {small},
         "d88put: IMAGE: disk 0: damaged: OTHER.: suspect; TRK:03 SEC:02 data CRC error (status "
         "0xb0); --force to change it anyway\n"},
        {"a partial file", {partial.disk}, {small},
         "d88put: IMAGE: disk 0: damaged: OTHER.: partial: 256 of 512 bytes readable; --force to "
         "change it anyway\n"},
        {"an implausible entry", {odd.disk}, {small},
         "d88put: IMAGE: disk 0: damaged: ODD.: implausible entry: run starts inside the "
         "directory; --force to change it anyway\n"},
        {"a directory sector in doubt", {doubtful.disk}, {small},
         "d88put: IMAGE: disk 0: damaged: directory sector in doubt: TRK:01 SEC:01 data CRC "
         "error (status 0xb0); --force to change it anyway\n"},
        {"forced, but the directory sector to write is in doubt", {doubtful.disk},
         {"--force", small},
         "d88put: IMAGE: the directory needs sector TRK:01 SEC:01 of disk 0, which is in doubt: "
         "data CRC error (status 0xb0)\n"},
        {"write-protected", {locked.disk}, {small},
         "d88put: IMAGE: disk 0 is write-protected; --force writes it all the same\n"},
        {"another format", {foreign}, {small},
         "d88put: IMAGE: disk 0: another format: formatted, nothing written: all 27 sectors of "
         "tracks 1 to 3 hold only 0xe5; track 0: 0 of 9 sectors hold data; track 1: 9 sectors of "
         "512 bytes (N=2); --force to change it anyway\n"},
        {"an empty directory, but data past it", {emptyLooking.disk}, {small},
         "d88put: IMAGE: disk 0: another format: the directory is empty, but 9 sectors hold "
         "data; --force to change it anyway\n"},
        {"a loader in the directory, its first byte 0xff", {loader.disk}, {small},
         "d88put: IMAGE: disk 0: another format: the directory is empty, but 2 sectors hold "
         "data, 2 of them the directory's; --force to change it anyway\n"},
        {"'..' as a name", {base.disk}, {"--as", "..", small},
         "d88put: '..' cannot be an entry name: '..' names the parent folder\n"},
        {"forced, but no directory", {foreign}, {"--force", small},
         "d88put: IMAGE: the directory of disk 0 cannot be read (0 of 3840 bytes)\n"},
        {"several disks without --disk", {base.disk, base.disk}, {small},
         "d88put: IMAGE: holds 2 disks: choose one with --disk 0 to 1\n"},
        {"no such disk", {base.disk}, {"--disk", "3", small}, "d88put: IMAGE: no disk 3: it holds 1\n"},
        {"no such entry", {base.disk}, {"--delete", "NONE.BIN"},
         "d88put: IMAGE: no entry NONE.BIN on disk 0\n"},
        {"a folder as a file", {base.disk}, {work() + "/folder"},
         "d88put: " + work() + "/folder: not a regular file\n"},
        {"a FIFO as a file", {base.disk}, {fifo},
         "d88put: " + fifo + ": not a regular file\n"},
        {"the second of two fails", {tiny.disk}, {small, fiveK},
         "d88put: IMAGE: no room for " + fiveK + " on disk 0: it needs 20 free sectors in a row, "
         "the longest run is 15\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeImage(c.disks);
        std::string before = readText(image());
        std::vector<std::string> args = {image()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = put(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        std::string err = c.err;
        for (size_t at; (at = err.find(I)) != std::string::npos;) err.replace(at, I.size(), image());
        EXPECT_EQ(r.err, err);
        EXPECT_TRUE(readText(image()) == before) << "the image changed";
        EXPECT_TRUE(fs::is_empty(work() + "/folder"));
        for (const auto& entry : fs::directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().filename().string().find(".d88put-"), std::string::npos)
                << "a temporary file was left";
    }

    // Parts that share bytes: refused, --force or not.
    for (const HostileImage& hostile : hostileLayouts()) {
        SCOPED_TRACE(hostile.what);
        ASSERT_TRUE(writeFile(image(), hostile.bytes));
        for (bool force : {false, true}) {
            std::vector<std::string> args = {image(), "--disk", "0", small};
            if (force) args.push_back("--force");
            RunResult r = put(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "d88put: " + image() + ": layout clash: " + hostile.clash +
                                 "; such an image is never changed\n");
            EXPECT_TRUE(readText(image()) == text(hostile.bytes)) << "the image changed";
        }
    }

    // Not an image at all.
    RunResult r = put({folder / "missing.d88", small});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88put: " + (folder / "missing.d88") + ": cannot open: No such file or directory\n");
    ASSERT_EQ(mkfifo((folder / "fifo.d88").c_str(), 0600), 0);
    r = put({folder / "fifo.d88", small});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88put: " + (folder / "fifo.d88") + ": not a regular file\n");
}

// ---- Nothing lost: two writers, interruptions, read-only images ------------------

// True when no temporary file of d88put is left in `folder`.
bool noTemporaryLeft(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".d88put-", 0) == 0) return false;
    return true;
}

// Holds the lock d88put takes on an image, as another d88put would.
class ForeignLock {
public:
    explicit ForeignLock(const std::string& path) : fd_(open(path.c_str(), O_RDONLY)) {
        EXPECT_EQ(flock(fd_, LOCK_EX), 0);
    }
    ~ForeignLock() { release(); }
    void release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Runs that overlap on purpose: the test holds the lock while both start, so
// both wait for it and then take turns. Neither change is lost.
TEST_F(PutTest, TwoWritersBothLand) {
    writeImage({FsDisk("SHARED").disk});
    std::map<std::string, std::string> expected;
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string names[2] = {"A" + std::to_string(round), "B" + std::to_string(round)};
        RunResult results[2];
        std::thread runs[2];
        {
            ForeignLock lock(image());
            for (int i = 0; i < 2; i++) {
                std::string data = file(names[i], pattern(300 + size_t(round), unsigned(i)));
                std::string run = folder / ("run" + std::to_string(i));
                fs::create_directories(run + "/here");
                runs[i] = std::thread([&, i, data, run] {
                    results[i] = runProgram({D88PUT_PATH, image(), data}, run + "/here");
                });
                expected[names[i] + "."] = text(pattern(300 + size_t(round), unsigned(i)));
            }
            pause(300);
        }
        for (std::thread& run : runs) run.join();
        for (const RunResult& r : results) EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(unpackDisk(0), expected);
    }
}

// A run waiting for the lock while another program replaces the image plans
// again from the new file, so that what that program wrote stays.
TEST_F(PutTest, AnImageReplacedWhileWaitingIsReadAgain) {
    FsDisk first("FIRST"), second("SECOND");
    second.addFile(0, "THEIRS", "", 2, 1, 0, pattern(700, 1));
    writeImage({first.disk});
    std::string mine = file("MINE", pattern(100, 2));
    RunResult result;
    std::thread run;
    {
        ForeignLock lock(image());
        run = std::thread([&] { result = put({image(), mine}); });
        pause(500);  // d88put has opened the first image and waits for its lock
        ASSERT_TRUE(writeFile(folder / "second.d88", second.disk.build()));
        ASSERT_EQ(rename((folder / "second.d88").c_str(), image().c_str()), 0);
    }
    run.join();
    EXPECT_EQ(result.status, 0) << result.err;
    std::map<std::string, std::string> files = unpackDisk(0);
    EXPECT_EQ(files["THEIRS."], text(pattern(700, 1)));
    EXPECT_EQ(files["MINE."], text(pattern(100, 2)));
}

TEST_F(PutTest, ALockHeldTooLongIsAnError) {
    writeImage({FsDisk("BUSY").disk});
    std::string before = readText(image());
    ForeignLock lock(image());
    RunResult r = put({image(), file("A", pattern(10, 1))});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88put: " + image() + " is being changed by another program\n");
    EXPECT_TRUE(readText(image()) == before);
    EXPECT_TRUE(noTemporaryLeft(folder.path()));
}

// SIGINT, SIGTERM and SIGHUP when the temporary file has its name, just
// before the rename, and SIGKILL while it has none: the process ends with the
// signal, the image is as it was and nothing else is left.
TEST_F(PutTest, InterruptionsLeaveNoTemporaryFile) {
    ReadFaults tracer;
    if (!tracer.available()) GTEST_SKIP() << tracer.why();
    writeImage({FsDisk("SIGNALS").disk});
    std::string before = readText(image());
    std::string a = file("A", pattern(3000, 1));
    struct Case {
        const char* syscall;
        const char* signal;
        int number;
    };
    for (const Case& c : {Case{"linkat", "SIGINT", SIGINT}, Case{"linkat", "SIGTERM", SIGTERM},
                          Case{"linkat", "SIGHUP", SIGHUP}, Case{"fsync", "SIGKILL", SIGKILL}}) {
        SCOPED_TRACE(std::string(c.signal) + " at " + c.syscall);
        RunResult r = tracer.runInjected({D88PUT_PATH, image(), a}, work(),
                                         {std::string(c.syscall) + ":signal=" + c.signal});
        EXPECT_EQ(r.status, 128 + c.number) << r.err;
        EXPECT_TRUE(readText(image()) == before) << "the image changed";
        EXPECT_TRUE(noTemporaryLeft(folder.path()));
    }
    // A read error while the new image is copied from the old one, in
    // pieces of 64 KiB from the start (the reader's reads differ).
    int copyRead = tracer.numberOfCall({D88PUT_PATH, image(), a}, work(), "pread64",
                                       ", 65536, 0) = 65536", 1);
    ASSERT_GT(copyRead, 0);
    ASSERT_TRUE(readText(image()) != before) << "the counting run changed nothing";
    writeImage({FsDisk("SIGNALS").disk});
    RunResult r = tracer.runInjected({D88PUT_PATH, image(), a}, work(),
                                     {"pread64:error=EIO:when=" + std::to_string(copyRead)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88put: cannot read " + image() +
                         ": Input/output error; the image is unchanged\n");
    EXPECT_TRUE(readText(image()) == before);
    EXPECT_TRUE(noTemporaryLeft(folder.path()));

    // A new image interrupted while it is written is not left half made.
    for (const Case& c : {Case{"fsync", "SIGINT", SIGINT}, Case{"fsync", "SIGTERM", SIGTERM},
                          Case{"fsync", "SIGHUP", SIGHUP}}) {
        SCOPED_TRACE(std::string(c.signal) + " while --new writes");
        r = tracer.runInjected({D88PUT_PATH, "--new", folder / "new.d88"}, work(),
                               {std::string(c.syscall) + ":signal=" + c.signal});
        EXPECT_EQ(r.status, 128 + c.number) << r.err;
        EXPECT_FALSE(fs::exists(folder / "new.d88")) << "a half-made image was left";
    }
}

// The rename is made to last: the folder is flushed to the device after it,
// or a crash could bring the old image back after d88put said it was
// changed.
TEST_F(PutTest, TheFolderIsFlushedAfterTheRename) {
    ReadFaults tracer;
    if (!tracer.available()) GTEST_SKIP() << tracer.why();
    writeImage({FsDisk("FLUSH").disk});
    std::string log = folder / "calls.log";
    RunResult r = runProgram({ReadFaults::Strace, "-y", "-o", log, "-e",
                              "trace=rename,renameat,renameat2,fsync", D88PUT_PATH, image(),
                              file("A", pattern(10, 1))},
                             work(), ReadFaults::options());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string folderPath = fs::canonical(folder.path()).string();
    bool renamed = false, flushedAfter = false;
    std::istringstream calls(readText(log));
    for (std::string line; std::getline(calls, line);) {
        if (line.rfind("rename", 0) == 0 && line.find(image() + "\"") != std::string::npos)
            renamed = true;
        else if (renamed && line.rfind("fsync(", 0) == 0 && line.find("<" + folderPath + ">)") != std::string::npos)
            flushedAfter = true;
    }
    EXPECT_TRUE(renamed) << readText(log);
    EXPECT_TRUE(flushedAfter) << "the folder was not flushed after the rename:\n" << readText(log);
}

// The mode, and as root the owner and group, stay the image's; an image
// without write permission is refused, even for root.
TEST_F(PutTest, ReadOnlyImagesAndOwners) {
    writeImage({FsDisk("MODES").disk});
    std::string before = readText(image());
    ASSERT_EQ(chmod(image().c_str(), 0444), 0);
    RunResult r = put({image(), file("A", pattern(10, 1))});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88put: " + image() + " is read-only\n");
    EXPECT_TRUE(readText(image()) == before);
    // Trying is not writing.
    r = put({image(), "--dry-run", file("A", pattern(10, 1))});
    EXPECT_EQ(r.status, 0) << r.err;

    ASSERT_EQ(chmod(image().c_str(), 0664), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(image().c_str(), 12345, 12346), 0);
    }
    r = put({image(), file("B", pattern(10, 2))});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat status;
    ASSERT_EQ(stat(image().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
    if (root) {
        EXPECT_EQ(status.st_uid, 12345u);
        EXPECT_EQ(status.st_gid, 12346u);
    }
}

// Lines that cannot be written fail the run, a dry run too.
TEST_F(PutTest, LostOutputFailsTheRun) {
    writeImage({FsDisk("OUT").disk});
    RunOptions full;
    full.stdoutPath = "/dev/full";
    RunResult r = runProgram({D88PUT_PATH, image(), "--dry-run", file("A", pattern(10, 1))}, work(),
                             full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88put: cannot write to standard output\n");
}

// ---- What a change writes -------------------------------------------------------

// A file whose own run holds a sector in doubt moves to free space when it
// is replaced, as a longer one would.
TEST_F(PutTest, AReplacementLeavesABadRun) {
    FsDisk d("BADRUN");
    d.addFile(0, "BAD", "", 3, 1, 0, pattern(512, 2));
    d.disk.tracks[3][1].status = 0xB0;  // its second sector
    writeImage({d.disk});
    RunResult r = put({image(), "--force", "--as", "BAD", file("new", pattern(300, 3))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "~ BAD.          TRK:02 SEC:01 0000-012c (012c)\n");
    EXPECT_EQ(unpackDisk(0)["BAD."], text(pattern(300, 3)));
}

TEST_F(PutTest, ReplaceAddAndDeleteKeepEverythingElse) {
    FsDisk d("KEEP");
    d.addFile(0, "MAIN", "BAS", 2, 1, 0x1000, pattern(600, 1));  // 3 sectors
    d.addFile(1, "DATA", "", 4, 1, 0x2000, pattern(300, 2));
    d.setEntry(1, [] {
        Bytes e = FsDisk::entry("DATA", "", 4, 1, 0x2000, 0x2000 + 300);
        e[15] = 0x5A;  // a byte no program reads, which a replace keeps
        return e;
    }());
    writeImage({d.disk});
    std::string original = readText(image());

    // Replacing in place keeps the slot, the start address and the last byte.
    RunResult r = put({image(), "--as", "DATA", file("new", pattern(500, 3))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "~ DATA.         TRK:04 SEC:01 2000-21f4 (01f4)\n");
    Bytes raw(16);
    {
        std::string now = readText(image());
        int64_t directory = sectorDataOffset(image(), 0, 1, 1);
        std::copy(now.begin() + directory + 16, now.begin() + directory + 32, raw.begin());
    }
    EXPECT_EQ(raw[15], 0x5A);
    EXPECT_EQ(unpackDisk(0)["DATA."], text(pattern(500, 3)));

    // Larger than its run and a new load address: moved to free space.
    r = put({image(), "--load", "8000", "--as", "MAIN.BAS", file("big", pattern(5000, 4))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "~ MAIN.BAS      TRK:02 SEC:01 8000-9388 (1388)\n")
        << "its own old sectors are free again, and the first fit starts there";

    // Adding takes the end marker's slot; deleting moves the rest up.
    r = put({image(), file("NEW.TXT", pattern(10, 5))});
    EXPECT_EQ(r.out, "+ NEW.TXT       TRK:03 SEC:05 0000-000a (000a)\n");
    r = put({image(), "--delete", "MAIN.BAS"});
    EXPECT_EQ(r.out, "- MAIN.BAS      TRK:02 SEC:01 8000-9388 (1388)\n");
    RunResult ls = runProgram({D88LS_PATH, "--all", image()}, unpacked());
    EXPECT_EQ(ls.status, 0);
    EXPECT_NE(ls.out.find("DATA.         TRK:04 SEC:01 2000-21f4 (01f4)  whole  raw 444154412020 "
                          "202020 04 01 0020 f421 5a\nNEW.TXT"),
              std::string::npos)
        << ls.out;

    // A dry run says the same and changes nothing.
    std::string before = readText(image());
    RunResult dry = put({image(), "--dry-run", "--delete", "NEW.TXT", "DATA"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.out, "- NEW.TXT       TRK:03 SEC:05 0000-000a (000a)\n"
                       "- DATA.         TRK:04 SEC:01 2000-21f4 (01f4)\n");
    EXPECT_TRUE(readText(image()) == before) << "a dry run changed the image";
    EXPECT_TRUE(readText(image()) != original);
}

// Patterns delete every entry they match, as the directory stands after the
// changes before them; names are bytes, so a name that differs only in
// letter case is another entry, with a word about the one meant.
TEST_F(PutTest, PatternsAndLetterCase) {
    FsDisk d("CASES");
    d.addFile(0, "MAIN", "BAS", 2, 1, 0, pattern(300, 1));
    d.addFile(1, "DATA", "BIN", 2, 3, 0, pattern(200, 2));
    d.addFile(2, "SUB", "BAS", 2, 4, 0, pattern(100, 3));
    d.addFile(3, "A*B", "", 2, 5, 0, pattern(50, 4));
    d.addFile(4, "AXB", "", 2, 6, 0, pattern(60, 5));
    writeImage({d.disk});
    const std::string original = readText(image());
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after the image and --disk 0
        std::string out;
        std::string err;  // IMAGE for the image's path
    };
    const std::string mainLine = "MAIN.BAS      TRK:02 SEC:01 0000-012c (012c)\n";
    const std::string subLine = "SUB.BAS       TRK:02 SEC:04 0000-0064 (0064)\n";
    const std::string dataLine = "DATA.BIN      TRK:02 SEC:03 0000-00c8 (00c8)\n";
    const std::string starLine = "A*B.          TRK:02 SEC:05 0000-0032 (0032)\n";
    const std::string axbLine = "AXB.          TRK:02 SEC:06 0000-003c (003c)\n";
    const std::string file = this->file("main.bas", pattern(10, 6));
    const std::vector<Case> cases = {
        {"a pattern deletes every entry it matches", {"--delete", "*.BAS"},
         "- " + mainLine + "- " + subLine, ""},
        {"each pattern after the changes before it; an emptied directory beside data is told",
         {"--delete", "DATA.BIN", "*"},
         "- " + dataLine + "- " + mainLine + "- " + subLine + "- " + starLine + "- " + axbLine,
         "d88put: note: the directory of disk 0 is now empty, but 6 sectors still hold data "
         "(deleting leaves a file's bytes where they were): d88ls calls such a disk another "
         "format, and d88put changes it only with --force\n"},
        {"a star in a set is a star", {"--delete", "A[*]B"}, "- " + starLine, ""},
        {"a name that holds a star is that name", {"--delete", "A*B"}, "- " + starLine, ""},
        {"a pattern where no entry has its name", {"--delete", "A?B"},
         "- " + starLine + "- " + axbLine, ""},
        {"a pattern that matches nothing fails the call", {"--delete", "*.BAS", "*.TXT"}, "",
         "d88put: IMAGE: no entry matches '*.TXT' on disk 0\n"},
        {"with letter case ignored it would", {"--delete", "S*.bas"}, "",
         "d88put: IMAGE: no entry matches 'S*.bas' on disk 0; did you mean SUB.BAS?\n"},
        {"several it would", {"--delete", "*.bas"}, "",
         "d88put: IMAGE: no entry matches '*.bas' on disk 0; did you mean MAIN.BAS or SUB.BAS?\n"},
        {"a name that is not there", {"--delete", "main.bas"}, "",
         "d88put: IMAGE: no entry main.bas on disk 0; did you mean MAIN.BAS?\n"},
        {"a file added beside an entry of another case", {file},
         "+ main.bas      TRK:02 SEC:07 0000-000a (000a)\n",
         "d88put: note: main.bas is added as a new entry beside MAIN.BAS, a name that differs only "
         "in letter case (names are bytes; --as MAIN.BAS replaces that one)\n"},
        {"--as a name of another case", {"--as", "Main.Bas", file},
         "+ Main.Bas      TRK:02 SEC:07 0000-000a (000a)\n",
         "d88put: note: Main.Bas is added as a new entry beside MAIN.BAS, a name that differs only "
         "in letter case (names are bytes); did you mean --as MAIN.BAS?\n"},
        {"--as the name itself replaces it", {"--as", "MAIN.BAS", file},
         "~ MAIN.BAS      TRK:02 SEC:01 0000-000a (000a)\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeImage({d.disk});
        std::vector<std::string> args = {image(), "--disk", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::map<std::string, std::string> before = unpackDisk(0);
        RunResult r = put(args);
        EXPECT_EQ(r.status, c.out.empty() ? 1 : 0);
        EXPECT_EQ(r.out, c.out);
        std::string err = c.err;
        for (size_t at; (at = err.find("IMAGE")) != std::string::npos;) err.replace(at, 5, image());
        EXPECT_EQ(r.err, err);
        if (r.status != 0) {
            EXPECT_TRUE(readText(image()) == original) << "a failed call changed the image";
            continue;
        }
        // What d88unpack finds now: the files deleted gone, the others as
        // they were, a file added beside its twin of another case.
        std::map<std::string, std::string> expected = before;
        for (const std::string& line : lines(r.out)) {
            std::string name = line.substr(2, line.find(' ', 2) - 2);
            if (line[0] == '-') expected.erase(name);
            else expected[name] = text(pattern(10, 6));
        }
        EXPECT_EQ(unpackDisk(0), expected);
    }
}

// A trail byte [, \ or ] of a Shift_JIS pair is no pattern byte, and an
// operand that is exactly an entry's name deletes that entry, as d88get
// reads them.
TEST_F(PutTest, ShiftJisNamesAndNamesThatLookLikePatterns) {
    const std::string zo = sjis("ーゾ"), lessThan = sjis("＜"), so = sjis("ソ");
    FsDisk d("SJIS");
    d.addFile(0, zo, "BAS", 2, 1, 0, pattern(30, 1));        // 81 5b 83 5d
    d.addFile(1, lessThan, "BAS", 2, 2, 0, pattern(40, 2));  // 81 83
    d.addFile(2, so + "1", "", 2, 3, 0, pattern(50, 3));     // 83 5c
    d.addFile(3, "A[1]", "BAS", 2, 4, 0, pattern(60, 4));
    d.addFile(4, "A1", "BAS", 2, 5, 0, pattern(70, 5));
    struct Case {
        std::vector<std::string> operands;  // after --delete
        std::vector<std::string> deleted;
    };
    const std::vector<Case> cases = {
        {{zo + ".BAS"}, {zo + ".BAS"}},
        {{so + "*"}, {so + "1."}},
        {{"A[1].BAS"}, {"A[1].BAS"}},
        {{"A[1].BAS", "A[1].BAS"}, {"A[1].BAS", "A1.BAS"}},  // once it is gone, a pattern
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operands[0]);
        writeImage({d.disk});
        std::map<std::string, std::string> expected = unpackDisk(0);
        std::vector<std::string> args = {image(), "--delete"};
        args.insert(args.end(), c.operands.begin(), c.operands.end());
        RunResult r = put(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> deleted;
        for (const std::string& line : lines(r.out)) deleted.push_back(parseListing(line.substr(2)).name);
        EXPECT_EQ(deleted, c.deleted);
        for (const std::string& name : c.deleted) expected.erase(name);
        EXPECT_EQ(unpackDisk(0), expected);
    }
}

// In a UTF-8 locale a name typed as text (--as, --name, a FILE's base name,
// a --delete operand or pattern) is spelt in Shift_JIS, as the page spells
// it, and shown back decoded; bytes that are no UTF-8 (copied from d88ls
// --raw-names) are the name as they are; --raw-names, and the C locale,
// keep what is typed as bytes; a character with no Shift_JIS code is
// refused in the page's words. The FILE's own path stays as given.
TEST_F(PutTest, NamesTypedAsTextInAUtf8Locale) {
    const std::string utf8 = "C.UTF-8", c = "C";
    const std::string game = sjis("\u30B2\u30FC\u30E0"), data = sjis("\u30C7\u30FC\u30BF");
    const std::string test = "\xc3\xbd\xc4";  // ﾃｽﾄ: C3 BD is UTF-8, C4 2E is not
    writeImage({FsDisk("TEXT").disk});
    const std::string bytes = file("bytes", pattern(20, 1));
    const std::string named = file("\u30C7\u30FC\u30BF.TXT", pattern(30, 2));  // データ.TXT
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after the image
        std::string locale;
        std::string entry;  // the entry added ("" when refused)
        std::string shown;  // the start of what is printed
    };
    const std::vector<Case> cases = {
        {"--as text", {"--as", "\u30B2\u30FC\u30E0.BIN", bytes}, utf8, game + ".BIN",
         "+ \u30B2\u30FC\u30E0.BIN    TRK:"},
        {"a file's base name", {named}, utf8, data + ".TXT", "+ \u30C7\u30FC\u30BF.TXT    TRK:"},
        {"bytes that are no UTF-8", {"--as", test + ".TXT", bytes}, utf8, test + ".TXT",
         "+ \uFF83\uFF7D\uFF84.TXT       TRK:"},
        {"--raw-names", {"--raw-names", "--as", "\uFF71.BIN", bytes}, utf8, "\uFF71.BIN",
         "+ \uFF71.BIN"},
        {"the C locale", {"--as", "\uFF72.BIN", bytes}, c, "\uFF72.BIN", "+ \uFF72.BIN"},
        {"no code", {"--as", "\U0001F600.TXT", bytes}, utf8, "",
         "d88put: '\U0001F600.TXT' cannot be an entry name: it has a character no entry name "
         "can hold\n"},
    };
    std::set<std::string> entries;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        std::vector<std::string> args = {image()};
        args.insert(args.end(), t.args.begin(), t.args.end());
        RunResult r = put(args, t.locale);
        EXPECT_EQ(r.status, t.entry.empty() ? 1 : 0) << r.err;
        EXPECT_EQ((t.entry.empty() ? r.err : r.out).rfind(t.shown, 0), 0u) << r.out << r.err;
        if (!t.entry.empty()) entries.insert(t.entry);
        std::set<std::string> names;
        for (const auto& [name, content] : unpackDisk(0)) names.insert(name);
        EXPECT_EQ(names, entries);
    }
    // Deleted by the name and by a pattern typed as text.
    RunResult r = put({image(), "--delete", "\u30B2\u30FC\u30E0.BIN", "\uFF83*"}, utf8);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).size(), 2u) << r.out;
    EXPECT_EQ(unpackDisk(0).count(game + ".BIN") + unpackDisk(0).count(test + ".TXT"), 0u);

    // A disk's name.
    const std::string made = folder / "made.d88";
    r = put({"--new", made, "--name", "\u30B2\u30FC\u30E0"}, utf8);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(made).substr(0, game.size() + 1), game + '\0');
    r = put({"--new", folder / "refused.d88", "--name", "\U0001F600"}, utf8);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("d88put: --name '\U0001F600' has a character no disk name can hold\n", 0), 0u)
        << r.err;
    EXPECT_FALSE(fs::exists(folder / "refused.d88"));
}

// d88unpack and d88get write 1/2.BAS as 1_2.BAS: putting that file back adds
// an entry listed the same, so a note names the entry it may have been meant
// for.
TEST_F(PutTest, AFilePutBackUnderItsHostNameGetsANote) {
    FsDisk d("SLASH");
    d.addFile(0, "1/2", "BAS", 2, 1, 0, pattern(10, 1));
    writeImage({d.disk});
    const std::string back = file("1_2.BAS", pattern(20, 2));
    RunResult r = put({image(), "--dry-run", back});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "+ 1_2.BAS       TRK:02 SEC:02 0000-0014 (0014)\n");
    EXPECT_EQ(r.err, "d88put: note: 1_2.BAS is added as a new entry beside 1/2.BAS, which is listed "
                     "and written as 1_2.BAS too (names are bytes; --as 1/2.BAS replaces that "
                     "one)\n");
    r = put({image(), "--dry-run", "--as", "1_2.BAS", back});
    EXPECT_EQ(r.err, "d88put: note: 1_2.BAS is added as a new entry beside 1/2.BAS, which is listed "
                     "and written as 1_2.BAS too (names are bytes); did you mean --as 1/2.BAS?\n");
    r = put({image(), "--dry-run", "--as", "1/2.BAS", back});
    EXPECT_EQ(r.out, "~ 1_2.BAS       TRK:02 SEC:01 0000-0014 (0014)\n");
    EXPECT_EQ(r.err, "");
}

// A deleted entry's name may hold control bytes: on a terminal the line
// shows them as \xNN, so that ESC [ 2 J does not clear the screen.
TEST_F(PutTest, ControlBytesInNamesOnATerminal) {
    FsDisk d("ESC");
    d.addFile(0, "\x1b[2J", "", 2, 1, 0, pattern(10, 1));
    writeImage({d.disk});
    RunOptions terminal;
    terminal.stdoutTerminal = true;
    // Such a name is implausible, which is damage: --force.
    RunResult r = runProgram({D88PUT_PATH, image(), "--force", "--dry-run", "--delete", "*"}, work(),
                             terminal);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.terminalOut, "- \\x1b[2J.      TRK:02 SEC:01 0000-000a (000a)\n");
    r = put({image(), "--force", "--dry-run", "--delete", "*"});
    EXPECT_EQ(r.out, "- \x1b[2J.         TRK:02 SEC:01 0000-000a (000a)\n");
}

TEST_F(PutTest, TheFileBehindALinkIsRewrittenAndKeepsItsMode) {
    writeImage({FsDisk("LINKED").disk});
    ASSERT_EQ(chmod(image().c_str(), 0640), 0);
    fs::create_symlink(image(), folder / "link.d88");
    RunResult r = put({folder / "link.d88", file("A", pattern(10, 1))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(folder / "link.d88"));
    struct stat status;
    ASSERT_EQ(stat(image().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(unpackDisk(0)["A."], text(pattern(10, 1)));
}

// The new image keeps the old one's extended attributes, its access ACL
// among them: a named user keeps access, the owning group does not gain the
// mask's write permission, a user.* attribute stays. It gets no ACL that the
// old one did not have, as the folder's default ACL would give it.
TEST_F(PutTest, ExtendedAttributesAndTheAclAreKept) {
    if (!keepsAttributes(folder.path()))
        GTEST_SKIP() << "the file system here keeps no extended attributes or ACLs";
    const std::string acl = aclBytes(
        {{AclUserObj, 6}, {AclUser, 6, 1000}, {AclGroupObj, 4}, {AclMask, 6}, {AclOther, 4}});
    writeImage({FsDisk("ACL").disk});
    ASSERT_TRUE(setAttributeOf(image(), "system.posix_acl_access", acl));
    ASSERT_TRUE(setAttributeOf(image(), "user.origin", "dumped 1986"));
    struct stat before;
    ASSERT_EQ(stat(image().c_str(), &before), 0);
    ASSERT_EQ(before.st_mode & 07777, 0664u);  // the group bits are the mask

    RunResult r = put({image(), file("A", pattern(10, 1))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(attributeOf(image(), "system.posix_acl_access") == acl) << "the ACL was not kept";
    EXPECT_EQ(attributeOf(image(), "user.origin"), "dumped 1986");
    struct stat after;
    ASSERT_EQ(stat(image().c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_NE(after.st_ino, before.st_ino) << "the image was not replaced";

    // In a folder whose default ACL gives new files one, an image without
    // one stays without.
    std::string shared = folder / "shared";
    fs::create_directory(shared);
    ASSERT_TRUE(setAttributeOf(shared, "system.posix_acl_default", acl));
    std::string plain = shared + "/plain.d88";
    ASSERT_TRUE(writeFile(folder / "plain.d88", buildImage({FsDisk("PLAIN").disk})));
    fs::rename(folder / "plain.d88", plain);  // made outside, so without an ACL
    ASSERT_EQ(chmod(plain.c_str(), 0644), 0);
    ASSERT_EQ(attributeOf(plain, "system.posix_acl_access"), "<none>");
    r = put({plain, file("B", pattern(10, 2))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(attributeOf(plain, "system.posix_acl_access"), "<none>");
    ASSERT_EQ(stat(plain.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
}

TEST_F(PutTest, ForceWritesProtectedDisksAndKeepsTheirHeader) {
    FsDisk locked("LOCKED");
    locked.disk.writeProtect = 0x10;
    writeImage({locked.disk});
    RunResult r = put({image(), "--force", file("A", pattern(10, 1))});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readText(image()).substr(0, 688) == text(locked.disk.build()).substr(0, 688))
        << "the header changed";
    EXPECT_EQ(unpackDisk(0)["A."], text(pattern(10, 1)));
}

TEST_F(PutTest, NewBlankImage) {
    RunResult r = put({"--new", image(), "--name", "MY DISK"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    FsDisk expected("MY DISK", 80);
    for (auto& [t, sectors] : expected.disk.tracks)
        for (Sector& s : sectors)
            if (t != 1 || s.r == 16) s.data.assign(256, 0x00);
    EXPECT_TRUE(readText(image()) == text(expected.disk.build())) << "not the blank disk";

    RunResult ls = runProgram({D88LS_PATH, image()}, unpacked());
    EXPECT_EQ(ls.status, 0);
    EXPECT_NE(ls.out.find("\nblank: "), std::string::npos);

    // An existing file is never overwritten; a name is at most 16 bytes.
    std::string before = readText(image());
    r = put({"--new", image()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88put: " + image() + ": cannot create: File exists\n");
    EXPECT_TRUE(readText(image()) == before) << "an existing file was overwritten";
    r = put({"--new", folder / "other.d88", "--name", "SEVENTEEN BYTES!!"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(folder / "other.d88"));
}

TEST_F(PutTest, CommandLine) {
    writeImage({FsDisk("A").disk});
    const std::string tryHelp = "Try 'd88put --help' for more information.\n";
    const std::string a = file("A", pattern(1, 1));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, "d88put: no image given\n" + tryHelp},
        {{image()}, "d88put: no FILE given\n" + tryHelp},
        {{image(), "--delete"}, "d88put: no NAME to delete\n" + tryHelp},
        {{image(), "--bogus", a}, "d88put: unknown option '--bogus'\n" + tryHelp},
        {{image(), "--disk", "x", a}, "d88put: bad --disk 'x': a number from 0 to 63\n" + tryHelp},
        {{image(), "--load", "10000", a},
         "d88put: bad --load '10000': hexadecimal, 0 to ffff\n" + tryHelp},
        {{image(), "--as", "B", a, a}, "d88put: --as names a single FILE\n" + tryHelp},
        {{image(), "--delete", "--load", "0", "A"},
         "d88put: --delete takes no --load or --as\n" + tryHelp},
        {{"--new", image(), a}, "d88put: --new takes only IMAGE and --name\n" + tryHelp},
        {{image(), "--name", "X", a}, "d88put: --name goes with --new\n" + tryHelp},
    };
    std::string before = readText(image());
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        RunResult r = put(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(readText(image()) == before) << "the image changed";
    }
    RunResult help = put({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: d88put IMAGE", 0), 0u);
    EXPECT_EQ(put({"--version"}).out, "d88put " D88PUT_VERSION "\n");
    // "--disk=N" and "--load=ADDR" read as their spaced forms.
    RunResult r = put({image(), "--disk=0", "--load=c000", a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "+ A.            TRK:02 SEC:01 c000-c001 (0001)\n");
}

}  // namespace
