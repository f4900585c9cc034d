// SPDX-License-Identifier: MIT
// End-to-end tests: the built d88unpack run on images built here, in a fresh
// folder, with its status, both streams and the folder tree compared whole.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "tests/d88_builder.h"
#include "tests/expected_text.h"
#include "tests/run_program.h"
#include "tests/test_util.h"
#include "tests/tiny_filesystem.h"

using namespace d88test;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Each test gets a fresh TempFolder holding image.d88 and the folder work. The program runs inside
// work, so snapshot(work()) shows exactly what it made, and the image stays outside unless a test
// puts a copy there.
class CliTest : public ::testing::Test {
protected:
    // create_directory makes only the last level, which works because the TempFolder's own folder
    // already exists; each test starts with work empty.
    void SetUp() override { fs::create_directory(work()); }

    std::string work() const { return folder / "work"; }
    std::string imagePath() const { return folder / "image.d88"; }

    // The disks are laid out in the order given. The first becomes folder 000 in the listings and
    // the second 001, as ExtractsEveryDiskIntoItsFolder shows.
    void writeImage(const std::vector<TestDisk>& disks) {
        ASSERT_TRUE(writeFile(imagePath(), buildImage(disks)));
    }

    // Runs d88unpack on the image with further arguments.
    RunResult unpack(const std::vector<std::string>& options = {}, bool merged = false) {
        // The image path goes first and any options after it, the order of the usage line. Put
        // first, "-d" would be taken as the path, as ImagesThatCannotBeOpened checks.
        std::vector<std::string> argv = {D88UNPACK_PATH, imagePath()};
        argv.insert(argv.end(), options.begin(), options.end());
        // With merged set, the program's messages are expected inside r.out among the listing
        // lines, in the order written. Without it they stay in r.err, as in
        // DisksBeyondTheSixtyFourthAreReported.
        return runProgram(argv, work(), merged);
    }

    TempFolder folder;
};

// With no operand the usage goes to standard error only, naming the program by the path it was
// started with; the status is 1 and nothing is made.
TEST_F(CliTest, UsageWithoutAnImagePath) {
    RunResult r = runProgram({D88UNPACK_PATH}, work());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Usage: ") + D88UNPACK_PATH + " [d88file] [-d][-s][-h]\n" +
                         sjis("       -d  : ディレクトリを作成しない\n"));
    EXPECT_TRUE(snapshot(work()).empty());
}

// Each argument list fails at opening: a name that does not exist, a folder, and "-d" placed
// before the image, where "-d" is tried as the image. All three give the same message and status
// 1.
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
    // 687 bytes end one byte before a disk header is whole, since a header's last byte is at
    // offset 687. So no disk is read: the status is 0, nothing is printed and no folder is made.
    ASSERT_TRUE(writeFile(imagePath(), Bytes(687, 0)));
    RunResult r = unpack();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(snapshot(work()).empty());
}

// Each disk prints a blank line and "[name] -> NNN", then one line per file: the name in 14
// columns, track and sector in hex, start-end and length. DATA.BIN, loaded at 0xC000 with 0x1234
// bytes, shows c000-d234 (1234), and its sector 16 shows as SEC:10.
TEST_F(CliTest, ExtractsEveryDiskIntoItsFolder) {
    FsDisk a("GAME DISK A");
    Bytes main = pattern(0x0200, 1), data = pattern(0x1234, 2), tiny = pattern(1, 3);
    a.addFile(0, "MAIN", "", 2, 1, 0x8000, main);        // "MAIN."
    a.addFile(1, "DATA", "BIN", 2, 16, 0xC000, data);    // track 2 sector 16 on to track 3
    a.addFile(2, " X", "C", 5, 16, 0x0100, tiny);        // ".C": the name stops at its first space
    // Name and extension each stop at their first space, so "AB CD" and "E F" give AB.E. The start
    // 0xFEFF plus 0x100 bytes ends at ffff, the top of the 16-bit range.
    a.addFile(3, "AB CD", "E F", 6, 1, 0xFFFF - 0x100, pattern(0x100, 4));
    // The disk name is six bytes above 0x7F, and the listing must show them byte for byte, with no
    // conversion.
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
    // snapshot gives each path under work with its content, and "<dir>" for a folder. The map is
    // compared whole, so a stray file fails the test as surely as a missing one.
    Tree expected = {{"000", "<dir>"},
                     {"000/MAIN.", text(main)},
                     {"000/DATA.BIN", text(data)},
                     {"000/.C", text(tiny)},
                     {"000/AB.E", text(pattern(0x100, 4))},
                     {"001", "<dir>"},
                     {"001/LOADER.SYS", text(code)}};
    EXPECT_EQ(snapshot(work()), expected);
}

// FsDisk::entry's last two numbers are a start and an end address: 0x100 to 0x100 gives length 0,
// and 0x200 to 0x100 gives a negative one. None of the bad entries prints a line or a message or
// changes the status; only ONE. is written.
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

// The slots run from 0 to 239: 239 entries of length 0, LAST in the last slot, then FIRST written
// over slot 0. With no end marker anywhere, the scan reaches slot 239 and passes over the length-0
// entries without a line.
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

// With -d every disk writes into the work folder itself and no disk lines are printed. Each
// SAME.DAT write replaces the one before, so B's 50 bytes remain, yet all three are listed.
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

// The existing folder 000 is used as it is. FILE. of 5000 bytes becomes exactly the disk's 40, not
// 40 bytes over the old ones, and KEEP, which the disk does not name, stays.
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

// pop_back takes the last record of track 1 and the erase takes the fifteenth, so C's directory
// cannot be read whole. The run stops there with status 0: C gets no folder, D is never reached,
// and directoryFailed is given 3 for the third disk.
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

// A plain file at 000 keeps the folder from being made. A's disk is skipped with a message and
// status 1, the file stays as it was, and B is still unpacked into 001.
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

// Each '/' becomes '_', so no name reaches another folder. Names that come out as ".", ".." or
// empty are refused with a message and no listing line, the status is 1, and the entries after
// them are still written.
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
    // ETC. could only appear here if "../ETC" had been used as a path out of 000.
    EXPECT_FALSE(fs::exists(folder / "ETC."));
}

// Links already standing at the names the disk writes are replaced by plain files. The file one
// link points to keeps its 3 bytes, and the target of the dangling link is never created.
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

// A folder at a file's name is neither removed nor written into. BUSY. is refused with status 1,
// the file inside it stays, and NEXT. is written after it.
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

// BIG is written first, so if its 0x1000 bytes were used to fill CUT's tail they would show there.
// CUT's entry is rewritten to claim 0x300 bytes after addFile wrote one sector, so 0x100 bytes
// arrive and the other 0x200 must be zeros.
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
    // The expected file is the 0x100 bytes read followed by 0x200 zeros, 0x300 in all, as the
    // listing line says.
    Bytes expected = cut;
    expected.resize(0x300, 0);
    EXPECT_EQ(readText(work() + "/000/CUT."), text(expected));
}

// ---- Nothing fails silently -------------------------------------------------

// Two disks: A with one file, B with one file.
std::vector<TestDisk> twoSmallDisks() {
    FsDisk a("A"), b("B");
    a.addFile(0, "A", "", 2, 1, 0, pattern(10, 1));
    b.addFile(0, "B", "", 2, 1, 0, pattern(10, 2));
    return {a.disk, b.disk};
}

// A link at 000 is refused as the disk's folder, whether it leads to a folder, a file or nothing.
// The link stays as it was, nothing is written through it, "none" is never created, and B still
// goes to 001.
TEST_F(CliTest, DiskFolderThatIsALinkIsNeverFollowed) {
    writeImage(twoSmallDisks());
    fs::create_directory(folder / "elsewhere");
    ASSERT_TRUE(writeFile(folder / "outside", pattern(3, 3)));
    for (const std::string& target : {folder / "elsewhere", folder / "outside", folder / "none"}) {
        SCOPED_TRACE(target);
        // Each target starts from an empty work folder, so the tree compared holds only this
        // case's link.
        fs::remove_all(work());
        fs::create_directory(work());
        fs::create_symlink(target, work() + "/000");
        RunResult r = unpack({}, true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, folderFailed("000") +
                             "\n[B] -> 001\nB.            TRK:02 SEC:01 0000-000a (000a)\n");
        EXPECT_EQ(snapshot(work()), (Tree{{"000", "<link>" + target},
                                          {"001", "<dir>"},
                                          {"001/B.", text(pattern(10, 2))}}));
        EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
        EXPECT_EQ(readText(folder / "outside"), text(pattern(3, 3)));
        EXPECT_FALSE(fs::exists(folder / "none"));
    }
}

// The limit of 2048 bytes per file is set in the child before the program starts. SMALL and LAST,
// 500 bytes each, fit and BIG's 3000 do not; the run still goes on to LAST and ends with status 1.
TEST_F(CliTest, FileSizeLimitIsAWriteFailure) {
    FsDisk a("A");
    Bytes small = pattern(500, 1), big = pattern(3000, 2);
    a.addFile(0, "SMALL", "", 2, 1, 0, small);
    a.addFile(1, "BIG", "", 3, 1, 0, big);
    a.addFile(2, "LAST", "", 4, 1, 0, small);
    writeImage({a.disk});
    RunOptions limited;
    limited.merged = true;
    limited.beforeExec = [] {
        struct rlimit limit = {2048, 2048};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    const std::string expected = "\n[A] -> 000\n"
                                 "SMALL.        TRK:02 SEC:01 0000-01f4 (01f4)\n" +
                                 writeFailed("BIG.") +
                                 "LAST.         TRK:04 SEC:01 0000-01f4 (01f4)\n";
    // A fresh folder: BIG. is never left cut short under its name.
    RunResult r = runProgram({D88UNPACK_PATH, imagePath()}, work(), limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(snapshot(work()),
              (Tree{{"000", "<dir>"}, {"000/SMALL.", text(small)}, {"000/LAST.", text(small)}}));

    // Over an existing tree: the old BIG. stays as it was, no temporary file;
    // the others are replaced.
    ASSERT_TRUE(writeFile(work() + "/000/SMALL.", pattern(9, 9)));
    ASSERT_TRUE(writeFile(work() + "/000/BIG.", pattern(7, 7)));
    // The second run prints the same. SMALL.'s 9 old bytes are replaced by its 500, while BIG.'s 7
    // stay, because a write that fails leaves the old file under its name.
    r = runProgram({D88UNPACK_PATH, imagePath()}, work(), limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(snapshot(work()), (Tree{{"000", "<dir>"},
                                      {"000/SMALL.", text(small)},
                                      {"000/BIG.", text(pattern(7, 7))},
                                      {"000/LAST.", text(small)}}));
}

// ---- Replacing the files of an existing tree ---------------------------------

// `tree` with each temporary file of d88unpack (named after its process)
// under the one name "<temporary>", so that a leftover one shows.
Tree nameTemporaries(const Tree& tree) {
    // A name counts as temporary when it starts with ".d88unpack-" and ends in ".tmp"; rfind at
    // position 0 can only match at the start, so it acts as a prefix test.
    Tree named;
    for (const auto& [path, content] : tree) {
        fs::path p(path);
        std::string name = p.filename().string();
        bool temporary = name.rfind(".d88unpack-", 0) == 0 && p.extension() == ".tmp";
        named[temporary ? (p.parent_path() / "<temporary>").string() : path] = content;
    }
    return named;
}

// BIG's 0x9000 bytes take tracks 3 to 11, so LAST starts on track 12, shown as TRK:0c.
TEST_F(CliTest, FullDiskLeavesTheOldFilesAsTheyWere) {
    FsDisk a("A");
    Bytes small = pattern(500, 1), big = pattern(0x9000, 2), last = pattern(500, 3);
    a.addFile(0, "SMALL", "", 2, 1, 0, small);
    a.addFile(1, "BIG", "", 3, 1, 0, big);  // tracks 3 to 11
    a.addFile(2, "LAST", "", 12, 1, 0, last);
    writeImage({a.disk});
    const std::string head = "\n[A] -> 000\n";
    const std::string smallLine = "SMALL.        TRK:02 SEC:01 0000-01f4 (01f4)\n";
    const std::string lastLine = "LAST.         TRK:0c SEC:01 0000-01f4 (01f4)\n";
    const Tree old = {{"000", "<dir>"},
                      {"000/SMALL.", text(pattern(9, 7))},
                      {"000/BIG.", text(pattern(9, 8))},
                      {"000/LAST.", text(pattern(9, 9))}};

    // options go to the tmpfs mount, and overOld says whether the old tree is planted before the
    // run; out and tree are what the run must print and leave.
    struct Case {
        const char* what;
        const char* options;  // the tmpfs's
        bool overOld;
        std::string out;
        Tree tree;
    };
    // In 32 KiB the 36 KiB of BIG. never fit, the others always do, beside
    // the old tree's three pages too. Five names are the root's, 000's and
    // the old files': no temporary file can be made.
    const std::vector<Case> cases = {
        {"no room for the data, a fresh folder", "size=32k", false,
         head + smallLine + writeFailed("BIG.") + lastLine,
         {{"000", "<dir>"}, {"000/SMALL.", text(small)}, {"000/LAST.", text(last)}}},
        {"no room for the data, over a tree", "size=32k", true,
         head + smallLine + writeFailed("BIG.") + lastLine,
         {{"000", "<dir>"},
          {"000/SMALL.", text(small)},
          {"000/BIG.", old.at("000/BIG.")},
          {"000/LAST.", text(last)}}},
        {"no room for another name, over a tree", "nr_inodes=5", true,
         head + writeFailed("SMALL.") + writeFailed("BIG.") + writeFailed("LAST."), old},
    };
    // Each case mounts its own tmpfs at tiny, so files and limits do not carry over from the case
    // before. Where none can be mounted, the whole test is skipped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(folder / "tiny");
        TinyFilesystem tiny(folder / "tiny", c.options);
        if (!tiny.available()) GTEST_SKIP() << "no tmpfs of a few kilobytes: " << tiny.why();
        // The old tree is written into the tmpfs itself, so it counts against the same limits as
        // the program's files.
        if (c.overOld) {
            for (const auto& [path, content] : old) {
                std::string where = tiny.path() + "/" + path;
                if (content == "<dir>")
                    fs::create_directory(where);
                else
                    ASSERT_TRUE(writeFile(where, Bytes(content.begin(), content.end())));
            }
        }
        // The result is read from tiny.path(), so the program writes wherever tiny.enter() leaves
        // it; the work folder given to runProgram is only where it starts.
        RunOptions run;
        run.merged = true;
        // beforeExec runs in the child before the program starts. If entering the tmpfs fails, the
        // child ends with 126, a status no case expects, rather than unpacking into work.
        run.beforeExec = [&tiny] {
            if (!tiny.enter()) _exit(126);
        };
        RunResult r = runProgram({D88UNPACK_PATH, imagePath()}, work(), run);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(nameTemporaries(snapshot(tiny.path())), c.tree);
    }
}

// Each step of a replacement failing on its own, as strace makes it fail:
// whatever fails, either the old file or the whole new one is kept.
TEST_F(CliTest, ReplacementThatFailsAtAnyStepLosesNothing) {
    // ReadFaults runs the program with errors or signals injected into chosen system calls; where
    // it cannot, the test is skipped.
    ReadFaults faults;
    if (!faults.available()) GTEST_SKIP() << faults.why();
    FsDisk a("A");
    Bytes fresh = pattern(300, 1), next = pattern(20, 2), before = pattern(7, 7);
    a.addFile(0, "OLD", "", 2, 1, 0, fresh);
    a.addFile(1, "NEXT", "", 4, 1, 0, next);
    writeImage({a.disk});
    const std::string head = "\n[A] -> 000\n";
    const std::string oldLine = "OLD.          TRK:02 SEC:01 0000-012c (012c)\n";
    const std::string nextLine = "NEXT.         TRK:04 SEC:01 0000-0014 (0014)\n";
    const Tree oldKept = {{"000", "<dir>"}, {"000/OLD.", text(before)}, {"000/NEXT.", text(next)}};
    const Tree folderKept = {{"000", "<dir>"},
                             {"000/OLD.", "<dir>"},
                             {"000/OLD./inside", text(before)},
                             {"000/NEXT.", text(next)}};
    const std::string noSwap = "renameat2:error=EINVAL";  // a file system that cannot swap names

    // Each fault is a spec such as "unlink:error=EIO:when=1": the call, what it does instead, and
    // optionally which numbered call of that kind is hit.
    struct Case {
        const char* what;
        std::vector<std::string> faults;
        // OLD. is a folder that the check for one misses, as when it is made
        // after the check.
        bool unseenFolder;
        int status;
        std::string out;
        Tree tree;
    };
    // When a step fails after the swap, the swap is undone and the failure reported with status 1.
    // EINVAL from renameat2 only makes the program replace the name another way, which succeeds
    // here with status 0. If that way's rename fails too, the new content is left in the temporary
    // file and the old name is gone.
    const std::vector<Case> cases = {
        {"the old file cannot be removed once swapped", {"unlink:error=EIO:when=1"}, false, 1,
         head + writeFailed("OLD.") + nextLine, oldKept},
        {"a folder swapped out goes back", {}, true, 1, head + writeFailed("OLD.") + nextLine,
         folderKept},
        {"names cannot be swapped", {noSwap}, false, 0, head + oldLine + nextLine,
         {{"000", "<dir>"}, {"000/OLD.", text(fresh)}, {"000/NEXT.", text(next)}}},
        {"names cannot be swapped nor the old one removed", {noSwap, "unlink:error=EIO:when=1"},
         false, 1, head + writeFailed("OLD.") + nextLine, oldKept},
        {"names cannot be swapped, the rename fails", {noSwap, "rename:error=EIO"}, false, 1,
         head + writeFailed("OLD.") + nextLine,
         {{"000", "<dir>"}, {"000/<temporary>", text(fresh)}, {"000/NEXT.", text(next)}}},
        {"names cannot be swapped, a folder is not unlinked", {noSwap}, true, 1,
         head + writeFailed("OLD.") + nextLine, folderKept},
    };
    const std::vector<std::string> argv = {D88UNPACK_PATH, imagePath()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // plant rebuilds the tree from nothing before every run, the counting run included, since
        // each run replaces OLD.
        auto plant = [&] {
            fs::remove_all(work());
            fs::create_directories(work() + "/000");
            std::string old = work() + "/000/OLD.";
            if (c.unseenFolder) fs::create_directory(old);
            ASSERT_TRUE(writeFile(c.unseenFolder ? old + "/inside" : old, before));
        };
        plant();
        std::vector<std::string> injections = c.faults;
        if (c.unseenFolder) {
            // The check's lstat of OLD. finds nothing.
            int n = faults.numberOfCall(argv, work(), "newfstatat", "\"OLD.\"", 1);
            ASSERT_GT(n, 0);
            // If the first newfstatat naming "OLD." were call 5, the spec would be
            // "newfstatat:error=ENOENT:when=5", and the program would take the folder for no file
            // at all.
            injections.push_back("newfstatat:error=ENOENT:when=" + std::to_string(n));
            plant();
        }
        // The merged stream lets the message for OLD. be checked in its place between the listing
        // lines.
        RunOptions run = ReadFaults::options();
        run.merged = true;
        RunResult r = faults.runInjected(argv, work(), injections, run);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(nameTemporaries(snapshot(work())), c.tree);
    }
}

// SIGINT, SIGTERM and SIGHUP while a file is being replaced: the process ends
// with the signal, the name holds the old file or the whole new one, and no
// temporary file is left, but where names cannot be swapped and the old
// name is already gone: there the new content stays in the temporary file
// rather than being lost with the old.
TEST_F(CliTest, InterruptionsWhileReplacingLeaveNoTemporaryFile) {
    ReadFaults faults;
    if (!faults.available()) GTEST_SKIP() << faults.why();
    FsDisk a("A");
    Bytes fresh = pattern(300, 1), next = pattern(20, 2), before = pattern(7, 7);
    a.addFile(0, "OLD", "", 2, 1, 0, fresh);
    a.addFile(1, "NEXT", "", 4, 1, 0, next);
    writeImage({a.disk});
    const std::vector<std::string> argv = {D88UNPACK_PATH, imagePath()};
    // Both names get the 7 old bytes, so a case cut off before NEXT. is written shows it
    // unchanged.
    auto plant = [&] {
        fs::remove_all(work());
        fs::create_directories(work() + "/000");
        ASSERT_TRUE(writeFile(work() + "/000/OLD.", before));
        ASSERT_TRUE(writeFile(work() + "/000/NEXT.", before));
    };
    plant();
    // The number is found once, in a clean run; plant() then resets the tree before each case, and
    // the same number is used for every signal.
    const int temporaryWrite = faults.numberOfCall(argv, work(), "write", ".d88unpack-", 1);
    ASSERT_GT(temporaryWrite, 0);

    struct Case {
        const char* when;
        std::vector<std::string> faults;  // SIG stands for the signal
        Tree tree;
    };
    const Tree oldKept = {{"000", "<dir>"}, {"000/OLD.", text(before)}, {"000/NEXT.", text(before)}};
    const std::vector<Case> cases = {
        {"while the new content is written",
         {"write:signal=SIG:when=" + std::to_string(temporaryWrite)}, oldKept},
        {"as the names are swapped", {"renameat2:signal=SIG:when=1"},
         {{"000", "<dir>"}, {"000/OLD.", text(fresh)}, {"000/NEXT.", text(before)}}},
        {"as the old name is removed, where names cannot be swapped",
         {"renameat2:error=EINVAL", "unlink:signal=SIG:when=1"},
         {{"000", "<dir>"}, {"000/<temporary>", text(fresh)}, {"000/NEXT.", text(before)}}},
    };
    // Every signal runs every case, nine runs in all; each spec names SIG, which is filled in
    // below.
    for (const auto& [name, number] : {std::pair{"SIGINT", SIGINT}, std::pair{"SIGTERM", SIGTERM},
                                       std::pair{"SIGHUP", SIGHUP}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.when);
            plant();
            std::vector<std::string> injections;
            // fault is a copy, so the case keeps its "SIG" for the next signal. Replacing the
            // three characters at "SIG:" turns "renameat2:signal=SIG:when=1" into
            // "renameat2:signal=SIGINT:when=1".
            for (std::string fault : c.faults) {
                size_t at = fault.find("SIG:");
                if (at != std::string::npos) fault.replace(at, 3, name);
                injections.push_back(fault);
            }
            RunResult r = faults.runInjected(argv, work(), injections);
            // A run ended by a signal is expected as 128 plus the signal's number: 130 for SIGINT,
            // whose number is 2.
            EXPECT_EQ(r.status, 128 + number) << r.err;
            EXPECT_EQ(nameTemporaries(snapshot(work())), c.tree);
        }
    }
}

// Writes `bytes` into the FIFO `path` from a child process, which is waited
// for when the writer goes out of scope.
class FifoWriter {
public:
    // The child opens the FIFO for writing, which blocks until the program opens it to read. It
    // then writes everything unless a write fails or returns 0; if the open fails, it writes
    // nothing.
    FifoWriter(const std::string& path, const Bytes& bytes) {
        pid_ = fork();
        if (pid_ == 0) {
            // SIGPIPE goes back to its default, so if the reader closes early the writer ends on
            // the signal, whatever the test process had set.
            signal(SIGPIPE, SIG_DFL);
            int fd = open(path.c_str(), O_WRONLY);
            for (size_t done = 0; fd >= 0 && done < bytes.size();) {
                ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            // _exit leaves without running the exit handlers or flushing the stdio buffers the
            // child shares by copy with the test process.
            _exit(0);
        }
    }
    // The destructor runs only in the parent, since the child leaves by _exit. Waiting reaps the
    // child before the writer's scope closes.
    ~FifoWriter() { waitpid(pid_, nullptr, 0); }

private:
    pid_t pid_;
};

// The reference output and tree come from the image as a regular file. Read through a FIFO, where
// seeking is impossible, the run must give exactly the same.
TEST_F(CliTest, ImageThatCannotSeekIsReadAllTheSame) {
    std::vector<TestDisk> disks = twoSmallDisks();
    writeImage(disks);
    RunResult fromFile = unpack({}, true);
    Tree tree = snapshot(work());
    ASSERT_EQ(fromFile.status, 0);

    std::string fifo = folder / "pipe.d88";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::remove_all(work());
    fs::create_directory(work());
    RunResult r;
    {
        // The block keeps the writer alive while the program reads, and its end waits for the
        // child.
        FifoWriter writer(fifo, buildImage(disks));
        r = runProgram({D88UNPACK_PATH, fifo}, work(), true);
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, fromFile.out);
    EXPECT_EQ(snapshot(work()), tree);

    // No room for the copy: the image cannot be opened.
    fs::remove_all(work());
    fs::create_directory(work());
    RunOptions noRoom;
    // The program copies an image it cannot seek into a temporary file. TMPDIR pointing at a
    // folder that does not exist leaves that copy nowhere to go.
    noRoom.env = {"TMPDIR=" + (folder / "no-such-folder")};
    {
        FifoWriter writer(fifo, buildImage(disks));
        r = runProgram({D88UNPACK_PATH, fifo}, work(), noRoom);
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, openFailed());
    EXPECT_TRUE(snapshot(work()).empty());
}

// /dev/full fails every write with ENOSPC, and a closed standard output fails them too. Either way
// the files are still written, standard error holds the lost-output message and then the ".."
// refusal, and the status is 1.
TEST_F(CliTest, LostOutputIsAFailure) {
    FsDisk a("A");
    a.addFile(0, "A", "", 2, 1, 0, pattern(10, 1));
    a.addFile(1, ".", "", 2, 1, 0, pattern(10, 1));  // a message between listing lines
    a.addFile(2, "C", "", 3, 1, 0, pattern(20, 3));
    writeImage({a.disk});
    RunOptions full, closed;
    full.stdoutPath = "/dev/full";
    closed.closeStdout = true;
    for (const RunOptions& lost : {full, closed}) {
        SCOPED_TRACE(lost.closeStdout ? "closed" : "/dev/full");
        fs::remove_all(work());
        fs::create_directory(work());
        RunResult r = runProgram({D88UNPACK_PATH, imagePath()}, work(), lost);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, outputFailed() + writeFailed(".."));
        EXPECT_EQ(snapshot(work()), (Tree{{"000", "<dir>"},
                                          {"000/A.", text(pattern(10, 1))},
                                          {"000/C.", text(pattern(20, 3))}}));
    }
}

TEST_F(CliTest, ReadErrorOfTheImageIsReported) {
    ReadFaults faults;
    if (!faults.available()) GTEST_SKIP() << faults.why();
    // Ten tracks: 44,208 bytes, more than the reader's 32 KiB buffer. BROKEN
    // takes sectors 15 and 16 of track 7, then sectors 1 to 6 of track 8.
    // The image's reads: the first 32 KiB and the end of the file for the
    // index of disks, then the whole disk in one read, which fails here; so
    // its bytes are read 32 KiB at a time, where they are needed: from the
    // directory's first record on (to inside track 8), track 8's last
    // records, and sixth, the data of track 8's first sector, which fails
    // too. Two of BROKEN's sectors arrive; LAST is read anew.
    FsDisk a("A", 10);
    a.addFile(0, "FIRST", "", 2, 1, 0, pattern(300, 1));
    a.addFile(1, "BROKEN", "", 7, 15, 0, pattern(0x800, 2));
    a.addFile(2, "LAST", "", 9, 1, 0, pattern(40, 3));
    writeImage({a.disk});
    std::vector<std::string> argv = {D88UNPACK_PATH, imagePath()};
    // The image's reads are numbered from its first one, found in a clean run. first + 2 is the
    // third read, the whole disk, and first + 5 the sixth, so these are the two reads made to fail
    // below.
    int first = faults.numberOfFirstRead(argv, work(), fs::canonical(imagePath()).string());
    ASSERT_GT(first, 0);
    fs::remove_all(work());
    fs::create_directory(work());

    RunResult r = faults.runFailingReads(argv, work(), first + 2, first + 5, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n[A] -> 000\n"
                     "FIRST.        TRK:02 SEC:01 0000-012c (012c)\n" +
                         imageReadFailed() + partialRead("BROKEN.") +
                         "BROKEN.       TRK:07 SEC:0f 0000-0800 (0800)\n"
                         "LAST.         TRK:09 SEC:01 0000-0028 (0028)\n");
    Bytes broken = pattern(0x800, 2);
    // Only the two sectors on track 7, 512 bytes, arrived; the other 0x600 bytes must be zeros.
    std::fill(broken.begin() + 2 * 256, broken.end(), 0);  // two sectors arrived
    EXPECT_EQ(snapshot(work()), (Tree{{"000", "<dir>"},
                                      {"000/FIRST.", text(pattern(300, 1))},
                                      {"000/BROKEN.", text(broken)},
                                      {"000/LAST.", text(pattern(40, 3))}}));
}

TEST_F(CliTest, ReadErrorOverAnExistingTreeLeavesNoStaleBytes) {
    ReadFaults faults;
    if (!faults.available()) GTEST_SKIP() << faults.why();
    // As above: the whole disk's read fails, and so does the image's sixth
    // read, of the data of track 8's first sector: the third of BROKEN's
    // run, and the first of LOST's, on track 8 alone.
    struct Case {
        const char* name;
        int track, sector;
        std::string out;  // after FIRST.'s line
        Bytes written;    // what stands at the name afterwards
    };
    Bytes broken = pattern(0x800, 2), old = pattern(9, 9);
    std::fill(broken.begin() + 2 * 256, broken.end(), 0);
    // BROKEN starts on track 7 sector 15 and reaches the failing sector after 512 bytes. LOST
    // starts on that sector, so nothing of it is read: it gets no listing line, and the old 9
    // bytes stay.
    const std::vector<Case> cases = {
        // Read in part: padded with zeros, never with the old file's bytes.
        {"BROKEN", 7, 15,
         imageReadFailed() + partialRead("BROKEN.") +
             "BROKEN.       TRK:07 SEC:0f 0000-0800 (0800)\n",
         broken},
        // Not read at all: skipped, so the old file stays.
        {"LOST", 8, 1, imageReadFailed(), old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FsDisk a("A", 10);
        a.addFile(0, "FIRST", "", 2, 1, 0, pattern(300, 1));
        a.addFile(1, c.name, "", c.track, c.sector, 0, pattern(0x800, 2));
        a.addFile(2, "LAST", "", 9, 1, 0, pattern(40, 3));
        writeImage({a.disk});
        std::vector<std::string> argv = {D88UNPACK_PATH, imagePath()};
        // The image differs in each case, so the first read is counted anew each time.
        int first = faults.numberOfFirstRead(argv, work(), fs::canonical(imagePath()).string());
        ASSERT_GT(first, 0);
        const std::string name = std::string(c.name) + ".";
        fs::remove_all(work());
        fs::create_directories(work() + "/000");
        // All three names hold the old 9 bytes beforehand, so any of those bytes left in a
        // replaced file would show.
        for (const std::string& file : {std::string("FIRST."), name, std::string("LAST.")})
            ASSERT_TRUE(writeFile(work() + "/000/" + file, old));

        RunResult r = faults.runFailingReads(argv, work(), first + 2, first + 5, true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "\n[A] -> 000\n"
                         "FIRST.        TRK:02 SEC:01 0000-012c (012c)\n" +
                             c.out + "LAST.         TRK:09 SEC:01 0000-0028 (0028)\n");
        EXPECT_EQ(nameTemporaries(snapshot(work())), (Tree{{"000", "<dir>"},
                                                          {"000/FIRST.", text(pattern(300, 1))},
                                                          {"000/" + name, text(c.written)},
                                                          {"000/LAST.", text(pattern(40, 3))}}));
    }
}

// There are 65 disks of one file each. The first 64 become 000 to 063, the 65th is reported on
// standard error, and the status is 1.
TEST_F(CliTest, DisksBeyondTheSixtyFourthAreReported) {
    std::vector<TestDisk> disks;
    for (int j = 0; j < 65; j++) {
        FsDisk d("D" + std::to_string(j), 3);
        d.addFile(0, "F", "", 2, 1, 0, pattern(4, unsigned(j)));
        disks.push_back(d.disk);
    }
    auto expectedTree = [](int folders) {
        Tree tree;
        char name[16];
        for (int j = 0; j < folders; j++) {
            // %03d pads the disk's number to three digits, so 7 becomes 007.
            std::snprintf(name, sizeof name, "%03d", j);
            tree[name] = "<dir>";
            tree[std::string(name) + "/F."] = text(pattern(4, unsigned(j)));
        }
        return tree;
    };

    writeImage(disks);
    RunResult r = unpack();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tooManyDisks());
    const std::string lastDisk = "\n[D63] -> 063\nF.            TRK:02 SEC:01 0000-0004 (0004)\n";
    ASSERT_GT(r.out.size(), lastDisk.size());
    // Only the end of the listing is compared: the last thing printed must be disk 63 and its
    // file.
    EXPECT_EQ(r.out.substr(r.out.size() - lastDisk.size()), lastDisk);
    EXPECT_EQ(snapshot(work()), expectedTree(64));

    // 64 disks and less than a header after them: nothing is left behind.
    disks.pop_back();
    Bytes image = buildImage(disks);
    // 687 zero bytes after the 64th disk are less than a header, so no 65th disk is counted: the
    // status is 0 and nothing goes to standard error.
    image.resize(image.size() + 687, 0);
    ASSERT_TRUE(writeFile(imagePath(), image));
    fs::remove_all(work());
    fs::create_directory(work());
    r = unpack();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    // The run stopped at a directory first: the disks after it are not
    // reported again.
    disks.push_back(disks.front());
    // A 65th disk is added again, and disk 3 loses directory sector 2. The run stops there, so
    // only 000 to 002 are made, directoryFailed(4) is the one message, and the 65th is never
    // reported.
    disks[3].dropSector(1, 2);
    writeImage(disks);
    fs::remove_all(work());
    fs::create_directory(work());
    r = unpack();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, directoryFailed(4));
    EXPECT_EQ(snapshot(work()), expectedTree(3));
}

// In each case the file about to be written is the image itself, reached by its name, by another
// path or by a hard link. It is refused with status 1, the image's bytes stay, and NEXT. is still
// written.
TEST_F(CliTest, ImageIsNeverOverwrittenByItsOwnFiles) {
    FsDisk a("A");
    Bytes hello = pattern(38, 1);
    a.addFile(0, "HELLO", "BAS", 2, 1, 0, hello);
    a.addFile(1, "NEXT", "", 3, 1, 0, hello);
    Bytes image = buildImage({a.disk});
    const std::string listing = "HELLO.BAS     TRK:02 SEC:01 0000-0026 (0026)\n";
    const std::string next = "NEXT.         TRK:03 SEC:01 0000-0026 (0026)\n";

    // The image under the name of its own file, named as the file itself or
    // through another path; and a hard link to it in the disk's folder.
    struct Case {
        const char* what;
        std::string imageArg;
        std::string hardLink;  // in the work folder, "" for none
        bool flat;
    };
    const std::vector<Case> cases = {
        {"same name", "HELLO.BAS", "", true},
        {"through another path", "../work/./HELLO.BAS", "", true},
        {"hard link in the disk's folder", imagePath(), "000/HELLO.BAS", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work());
        fs::create_directories(work() + "/000");
        ASSERT_TRUE(writeFile(imagePath(), image));
        // In the two named cases the image run is a copy placed in work as HELLO.BAS. In the link
        // case it is imagePath(), also reachable as 000/HELLO.BAS.
        std::string imageInWork = c.hardLink.empty() ? work() + "/HELLO.BAS" : work() + "/" + c.hardLink;
        if (c.hardLink.empty())
            fs::copy_file(imagePath(), imageInWork);
        else
            fs::create_hard_link(imagePath(), imageInWork);
        std::vector<std::string> argv = {D88UNPACK_PATH, c.imageArg};
        // Without -d the file would go to 000/HELLO.BAS instead of the image in work, so the first
        // two cases run flat.
        if (c.flat) argv.push_back("-d");
        RunResult r = runProgram(argv, work(), true);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, (c.flat ? "" : "\n[A] -> 000\n") + writeFailed("HELLO.BAS") + next);
        EXPECT_EQ(readText(imageInWork), text(image));
        EXPECT_EQ(readText(work() + (c.flat ? "/NEXT." : "/000/NEXT.")), text(hello));
    }

    // A symbolic link to the image is only a link: it is replaced, and the
    // image stays as it is.
    fs::remove_all(work());
    fs::create_directory(work());
    // A symbolic link is a name of its own: replacing it with the file leaves the image at
    // imagePath() untouched, and the run ends with status 0.
    fs::create_symlink(imagePath(), work() + "/HELLO.BAS");
    RunResult r = runProgram({D88UNPACK_PATH, "HELLO.BAS", "-d"}, work(), true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, listing + next);
    EXPECT_EQ(readText(imagePath()), text(image));
    EXPECT_EQ(snapshot(work()), (Tree{{"HELLO.BAS", text(hello)}, {"NEXT.", text(hello)}}));
}

// ---- Sectors with errors ------------------------------------------------------

TEST_F(CliTest, FilesReadThroughErrorSectorsAreWrittenAsReadAndReported) {
    FsDisk a("A");
    Bytes crc = pattern(600, 1), deleted = pattern(300, 2), cut = pattern(0x200, 3);
    a.addFile(0, "CRC", "", 2, 1, 0, crc);
    a.addFile(1, "ERASED", "", 3, 1, 0, deleted);
    a.addFile(2, "CUT", "", 79, 15, 0, cut);
    // CUT claims 0x300 bytes from track 79 sector 15. Sectors 15 and 16 give 0x200, and the last
    // 0x100 would lie past the last track.
    a.setEntry(2, FsDisk::entry("CUT", "", 79, 15, 0, 0x300));  // runs off the last track
    a.disk.tracks[2][1].status = 0xB0;        // CRC's second sector: a data CRC error
    a.disk.tracks[3][0].status = 0x10;        // deleted data reads without error
    a.disk.tracks[3][1].deletedMark = 0x10;
    a.disk.tracks[79][0].status = 0xE0;       // CUT's first sector (track 79 sector 15)
    a.disk.tracks[79][14].status = 0xA0;
    writeImage({a.disk});

    // Error sectors do not change the status. CRC. is listed after its message with all 600 bytes
    // as read, and ERASED., with deleted data, gets no message. CUT. gets both the part-read and
    // the error-sector messages.
    RunResult r = unpack({}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n[A] -> 000\n" + errorSectors("CRC.") +
                         "CRC.          TRK:02 SEC:01 0000-0258 (0258)\n"
                         "ERASED.       TRK:03 SEC:01 0000-012c (012c)\n" +
                         partialRead("CUT.") + errorSectors("CUT.") +
                         "CUT.          TRK:4f SEC:0f 0000-0300 (0300)\n");
    Bytes cutWritten = cut;
    cutWritten.resize(0x300, 0);
    EXPECT_EQ(snapshot(work()), (Tree{{"000", "<dir>"},
                                      {"000/CRC.", text(crc)},
                                      {"000/ERASED.", text(deleted)},
                                      {"000/CUT.", text(cutWritten)}}));
}

}  // namespace
