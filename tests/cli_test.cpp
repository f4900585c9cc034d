// End-to-end tests: the built d88unpack run on images built here, in a fresh
// folder, with its status, both streams and the folder tree compared whole.

#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/d88_builder.h"
#include "tests/run_program.h"
#include "tests/test_util.h"

using namespace d88test;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// The program's messages are Shift_JIS; the tests spell them in UTF-8.
std::string sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string out(utf8.size() * 2 + 1, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* dest = out.data();
    size_t outLeft = out.size();
    size_t done = iconv(cd, &in, &inLeft, &dest, &outLeft);
    iconv_close(cd);
    EXPECT_NE(done, size_t(-1)) << utf8;
    out.resize(out.size() - outLeft);
    return out;
}

std::string openFailed() { return sjis("ファイルをオープンできません\n"); }
std::string directoryFailed(int n) {
    return sjis("ディスク " + std::to_string(n) + " 枚目のディレクトリの読み込みに失敗しました.\n");
}
std::string folderFailed(const std::string& name) {
    return sjis("ディレクトリ " + name + " を作成できません.\n");
}
std::string writeFailed(const std::string& name) {
    return sjis("ファイル " + name + " の書き込みに失敗しました.\n");
}
std::string partialRead(const std::string& name) {
    return sjis("ファイル " + name + " は一部しか読み込めませんでした.\n");
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(work()); }

    std::string work() const { return folder / "work"; }
    std::string imagePath() const { return folder / "image.d88"; }

    void writeImage(const std::vector<Disk>& disks) {
        ASSERT_TRUE(writeFile(imagePath(), buildImage(disks)));
    }

    // Runs d88unpack on the image with further arguments.
    RunResult unpack(const std::vector<std::string>& options = {}, bool merged = false) {
        std::vector<std::string> argv = {D88UNPACK_PATH, imagePath()};
        argv.insert(argv.end(), options.begin(), options.end());
        return runProgram(argv, work(), merged);
    }

    TempFolder folder;
};

TEST_F(CliTest, UsageWithoutAnImagePath) {
    RunResult r = runProgram({D88UNPACK_PATH}, work());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Usage: ") + D88UNPACK_PATH + " [d88file] [-d][-s][-h]\n" +
                         sjis("       -d  : ディレクトリを作成しない\n"));
    EXPECT_TRUE(snapshot(work()).empty());
}

TEST_F(CliTest, ImagesThatCannotBeOpened) {
    writeImage({FsDisk("A").disk});
    const std::vector<std::vector<std::string>> cases = {
        {D88UNPACK_PATH, folder / "missing.d88"},
        {D88UNPACK_PATH, folder.path()},                 // a folder is no image
        {D88UNPACK_PATH, "-d", imagePath()},             // "-d" taken as the path
    };
    for (const auto& argv : cases) {
        SCOPED_TRACE(argv[1]);
        RunResult r = runProgram(argv, work());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, openFailed());
        EXPECT_TRUE(snapshot(work()).empty());
    }
}

TEST_F(CliTest, ImageWithoutACompleteDiskDoesNothing) {
    ASSERT_TRUE(writeFile(imagePath(), Bytes(687, 0)));
    RunResult r = unpack();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(snapshot(work()).empty());
}

TEST_F(CliTest, ExtractsEveryDiskIntoItsFolder) {
    FsDisk a("GAME DISK A");
    Bytes main = pattern(0x0200, 1), data = pattern(0x1234, 2), tiny = pattern(1, 3);
    a.addFile(0, "MAIN", "", 2, 1, 0x8000, main);        // "MAIN."
    a.addFile(1, "DATA", "BIN", 2, 16, 0xC000, data);    // track 2 sector 16 on to track 3
    a.addFile(2, " X", "C", 5, 16, 0x0100, tiny);        // ".X.C"? no: name part stops at space
    a.addFile(3, "AB CD", "E F", 6, 1, 0xFFFF - 0x100, pattern(0x100, 4));
    FsDisk b(std::string("\x83\x51\x81\x5B\x83\x80", 6));
    Bytes code = pattern(0x3000, 5);
    b.addFile(0, "LOADER", "SYS", 3, 9, 0x2000, code);   // crosses cylinder 1 to 2
    writeImage({a.disk, b.disk});

    RunResult r = unpack();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "\n[GAME DISK A] -> 000\n"
              "MAIN.         TRK:02 SEC:01 8000-8200 (0200)\n"
              "DATA.BIN      TRK:02 SEC:10 c000-d234 (1234)\n"
              ".C            TRK:05 SEC:10 0100-0101 (0001)\n"
              "AB.E          TRK:06 SEC:01 feff-ffff (0100)\n"
              "\n[\x83\x51\x81\x5B\x83\x80] -> 001\n"
              "LOADER.SYS    TRK:03 SEC:09 2000-5000 (3000)\n");
    Tree expected = {{"000", "<dir>"},
                     {"000/MAIN.", text(main)},
                     {"000/DATA.BIN", text(data)},
                     {"000/.C", text(tiny)},
                     {"000/AB.E", text(pattern(0x100, 4))},
                     {"001", "<dir>"},
                     {"001/LOADER.SYS", text(code)}};
    EXPECT_EQ(snapshot(work()), expected);
}

TEST_F(CliTest, UnreadableEntriesAreSkippedSilently) {
    FsDisk a("A");
    Bytes one = pattern(300, 1);
    a.setEntry(0, FsDisk::entry("EMPTY", "", 2, 1, 0x100, 0x100));    // length 0
    a.setEntry(1, FsDisk::entry("BACK", "", 2, 1, 0x200, 0x100));     // negative
    a.setEntry(2, FsDisk::entry("FAR", "", 164, 1, 0, 0x10));         // no such track
    a.setEntry(3, FsDisk::entry("NOSEC", "", 2, 17, 0, 0x10));        // no such sector
    a.setEntry(4, FsDisk::entry("GONE", "", 90, 1, 0, 0x10));         // track absent
    a.setEntry(5, Bytes(16, 0));                                      // empty name, length 0
    a.addFile(6, "ONE", "", 4, 1, 0, one);
    writeImage({a.disk});
    RunResult r = unpack();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "\n[A] -> 000\nONE.          TRK:04 SEC:01 0000-012c (012c)\n");
    EXPECT_EQ(snapshot(work()), (Tree{{"000", "<dir>"}, {"000/ONE.", text(one)}}));
}

TEST_F(CliTest, EveryEntryIsExaminedWithoutAnEndMarker) {
    FsDisk a("A");
    Bytes last = pattern(10, 9);
    for (int k = 0; k < 239; k++) a.setEntry(k, FsDisk::entry("E", "", 2, 1, 0, 0));
    a.addFile(239, "LAST", "", 2, 1, 0, last);
    a.addFile(0, "FIRST", "", 3, 1, 0, last);
    writeImage({a.disk});
    RunResult r = unpack();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "\n[A] -> 000\n"
              "FIRST.        TRK:03 SEC:01 0000-000a (000a)\n"
              "LAST.         TRK:02 SEC:01 0000-000a (000a)\n");
}

TEST_F(CliTest, FlatOutputLetsLaterFilesReplaceEarlierOnes) {
    FsDisk a("A"), b("B");
    Bytes first = pattern(600, 1), second = pattern(100, 2), again = pattern(50, 3);
    a.addFile(0, "SAME", "DAT", 2, 1, 0, first);
    a.addFile(1, "SAME", "DAT", 3, 1, 0, second);  // same disk, same name
    b.addFile(0, "SAME", "DAT", 2, 1, 0, again);
    b.addFile(1, "OTHER", "", 4, 1, 0, first);
    writeImage({a.disk, b.disk});
    RunResult r = unpack({"-x", "-d", "-s"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "SAME.DAT      TRK:02 SEC:01 0000-0258 (0258)\n"
              "SAME.DAT      TRK:03 SEC:01 0000-0064 (0064)\n"
              "SAME.DAT      TRK:02 SEC:01 0000-0032 (0032)\n"
              "OTHER.        TRK:04 SEC:01 0000-0258 (0258)\n");
    EXPECT_EQ(snapshot(work()), (Tree{{"SAME.DAT", text(again)}, {"OTHER.", text(first)}}));
}

TEST_F(CliTest, ExistingFolderIsEnteredAndItsFilesReplaced) {
    FsDisk a("A");
    Bytes data = pattern(40, 1);
    a.addFile(0, "FILE", "", 2, 1, 0, data);
    writeImage({a.disk});
    fs::create_directory(work() + "/000");
    ASSERT_TRUE(writeFile(work() + "/000/FILE.", pattern(5000, 7)));
    ASSERT_TRUE(writeFile(work() + "/000/KEEP", pattern(3, 7)));
    RunResult r = unpack();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n[A] -> 000\nFILE.         TRK:02 SEC:01 0000-0028 (0028)\n");
    EXPECT_EQ(snapshot(work()), (Tree{{"000", "<dir>"},
                                      {"000/FILE.", text(data)},
                                      {"000/KEEP", text(pattern(3, 7))}}));
}

TEST_F(CliTest, DirectoryReadFailureEndsTheRun) {
    FsDisk a("A"), b("B"), c("C"), d("D");
    a.addFile(0, "A", "", 2, 1, 0, pattern(10, 1));
    b.addFile(0, "B", "", 2, 1, 0, pattern(10, 2));
    c.disk.tracks[1].pop_back();
    c.disk.tracks[1].erase(c.disk.tracks[1].begin() + 14);  // sector 15 missing
    d.addFile(0, "D", "", 2, 1, 0, pattern(10, 4));
    writeImage({a.disk, b.disk, c.disk, d.disk});
    RunResult r = unpack({}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n[A] -> 000\nA.            TRK:02 SEC:01 0000-000a (000a)\n"
                     "\n[B] -> 001\nB.            TRK:02 SEC:01 0000-000a (000a)\n" +
                         directoryFailed(3));
    EXPECT_EQ(snapshot(work()), (Tree{{"000", "<dir>"},
                                      {"000/A.", text(pattern(10, 1))},
                                      {"001", "<dir>"},
                                      {"001/B.", text(pattern(10, 2))}}));
}

TEST_F(CliTest, FolderThatCannotBeMadeSkipsOnlyItsDisk) {
    FsDisk a("A"), b("B");
    a.addFile(0, "A", "", 2, 1, 0, pattern(10, 1));
    b.addFile(0, "B", "", 2, 1, 0, pattern(10, 2));
    writeImage({a.disk, b.disk});
    ASSERT_TRUE(writeFile(work() + "/000", pattern(4, 4)));  // a file where 000 would go
    RunResult r = unpack({}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, folderFailed("000") + "\n[B] -> 001\nB.            TRK:02 SEC:01 0000-000a (000a)\n");
    EXPECT_EQ(snapshot(work()), (Tree{{"000", text(pattern(4, 4))},
                                      {"001", "<dir>"},
                                      {"001/B.", text(pattern(10, 2))}}));
}

TEST_F(CliTest, UnsafeNamesNeverReachOutsideTheFolder) {
    FsDisk a("A");
    Bytes data = pattern(20, 1);
    a.addFile(0, "../ETC", "", 2, 1, 0, data);         // becomes .._ETC.
    a.addFile(1, "A/B", "/", 2, 1, 0, data);           // becomes A_B._
    a.addFile(2, "      ", "   ", 2, 1, 0, data);      // "." is never created
    a.addFile(3, ".", "", 2, 1, 0, data);              // ".." neither
    a.addFile(4, std::string("\0X", 2), "", 2, 1, 0, data);  // empty name
    a.addFile(5, "OK", "", 2, 1, 0, data);
    writeImage({a.disk});
    RunResult r = unpack({}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n[A] -> 000\n"
                     ".._ETC.       TRK:02 SEC:01 0000-0014 (0014)\n"
                     "A_B._         TRK:02 SEC:01 0000-0014 (0014)\n" +
                         writeFailed(".") + writeFailed("..") + writeFailed("") +
                         "OK.           TRK:02 SEC:01 0000-0014 (0014)\n");
    EXPECT_EQ(snapshot(folder.path() + "/work"), (Tree{{"000", "<dir>"},
                                                       {"000/.._ETC.", text(data)},
                                                       {"000/A_B._", text(data)},
                                                       {"000/OK.", text(data)}}));
    EXPECT_FALSE(fs::exists(folder / "ETC."));
}

TEST_F(CliTest, PlantedSymlinkIsReplacedNotFollowed) {
    FsDisk a("A");
    Bytes data = pattern(20, 1);
    a.addFile(0, "LINK", "", 2, 1, 0, data);
    a.addFile(1, "DANGLE", "", 2, 1, 0, data);
    writeImage({a.disk});
    ASSERT_TRUE(writeFile(folder / "outside", pattern(3, 3)));
    fs::create_directory(work() + "/000");
    fs::create_symlink(folder / "outside", work() + "/000/LINK.");
    fs::create_symlink(folder / "nothing", work() + "/000/DANGLE.");
    RunResult r = unpack();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(snapshot(work()), (Tree{{"000", "<dir>"},
                                      {"000/LINK.", text(data)},
                                      {"000/DANGLE.", text(data)}}));
    EXPECT_EQ(readText(folder / "outside"), text(pattern(3, 3)));
    EXPECT_FALSE(fs::exists(folder / "nothing"));
}

TEST_F(CliTest, FolderAtAFileNameIsLeftAlone) {
    FsDisk a("A");
    Bytes data = pattern(20, 1);
    a.addFile(0, "BUSY", "", 2, 1, 0, data);
    a.addFile(1, "NEXT", "", 2, 1, 0, data);
    writeImage({a.disk});
    fs::create_directories(work() + "/000/BUSY.");
    ASSERT_TRUE(writeFile(work() + "/000/BUSY./inside", pattern(2, 2)));
    RunResult r = unpack({}, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n[A] -> 000\n" + writeFailed("BUSY.") +
                         "NEXT.         TRK:02 SEC:01 0000-0014 (0014)\n");
    EXPECT_EQ(snapshot(work()), (Tree{{"000", "<dir>"},
                                      {"000/BUSY.", "<dir>"},
                                      {"000/BUSY./inside", text(pattern(2, 2))},
                                      {"000/NEXT.", text(data)}}));
}

TEST_F(CliTest, PartFileIsPaddedWithZerosNotStaleBytes) {
    FsDisk a("A");
    Bytes big = pattern(0x1000, 1);
    a.addFile(0, "BIG", "", 2, 1, 0, big);
    // CUT claims 0x300 bytes from track 79 sector 16 on; track 80 is absent,
    // so only its first sector arrives.
    Bytes cut = pattern(0x100, 2);
    a.addFile(1, "CUT", "", 79, 16, 0, cut);
    a.setEntry(1, FsDisk::entry("CUT", "", 79, 16, 0, 0x300));
    writeImage({a.disk});
    RunResult r = unpack({}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n[A] -> 000\n"
                     "BIG.          TRK:02 SEC:01 0000-1000 (1000)\n" +
                         partialRead("CUT.") + "CUT.          TRK:4f SEC:10 0000-0300 (0300)\n");
    Bytes expected = cut;
    expected.resize(0x300, 0);
    EXPECT_EQ(readText(work() + "/000/CUT."), text(expected));
}

}  // namespace
