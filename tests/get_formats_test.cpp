// SPDX-License-Identifier: MIT
// End-to-end tests of d88get on disks of the foreign formats it reads:
// files by path and by path pattern, the folders they are written into,
// --all into a folder per disk, names the host must not take as they are,
// files read with faults, and nothing written outside the folder asked for.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/d88_builder.h"
#include "tests/fat12_builder.h"
#include "tests/n88_basic_builder.h"
#include "tests/run_program.h"
#include "tests/test_util.h"

using namespace d88test;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Each name of a tree with its size (or "<dir>"), to show on a failure
// instead of the bytes.
std::string outline(const Tree& tree) {
    std::string text;
    for (const auto& [name, bytes] : tree)
        text += name + " " + (bytes == "<dir>" ? bytes : std::to_string(bytes.size())) + "\n";
    return text;
}

const Bytes ReadmeBytes = pattern(700, 1);
const Bytes InnerBytes = pattern(1500, 2);

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// README.TXT at the top; SUB holding INNER.DAT and an empty folder EMPTY.
Fat12Disk folderDisk() {
    Fat12Disk d(geometry2dd());
    d.addFile(0, 0, "README", "TXT", {2}, ReadmeBytes);
    d.addFolder(0, 1, "SUB", 10);
    d.addFile(10, 2, "INNER", "DAT", {11, 12}, InnerBytes);
    d.addFolder(10, 3, "EMPTY", 13);
    return d;
}

class GetFormatsTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(work()); }

    std::string work() const { return folder / "work"; }
    std::string image() const { return folder / "image.d88"; }

    void writeImage(const std::vector<TestDisk>& disks) {
        ASSERT_TRUE(writeFile(image(), buildImage(disks)));
    }

    RunResult get(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {D88GET_PATH, image()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, work());
    }

    TempFolder folder;
};

// An operand is a whole path: an exact one, or a pattern whose *, ? and
// [...] stay within one folder. Folders are not files to write; a file in
// a folder is written into the same folder under -C's.
TEST_F(GetFormatsTest, FilesByPathAndByPattern) {
    writeImage({folderDisk().disk});
    struct Case {
        std::vector<std::string> operands;
        Tree written;  // below out/, files and folders
        std::string out;
        std::string err;
        int status;
    };
    const Tree inner = {{"SUB", "<dir>"}, {"SUB/INNER.DAT", text(InnerBytes)}};
    const std::vector<Case> cases = {
        {{"SUB/INNER.DAT"}, inner, "SUB/INNER.DAT  1500\n", "", 0},
        {{"*/*.DAT"}, inner, "SUB/INNER.DAT  1500\n", "", 0},
        {{"S?B/I*"}, inner, "SUB/INNER.DAT  1500\n", "", 0},
        {{"*"}, {{"README.TXT", text(ReadmeBytes)}}, "README.TXT  700\n", "", 0},
        {{"*.DAT"}, {}, "", "d88get: IMAGE: no file matches '*.DAT'\n", 1},
        {{"SUB"}, {}, "", "d88get: IMAGE: no file SUB\n", 1},
        {{"sub/inner.dat"}, {}, "",
         "d88get: IMAGE: no file sub/inner.dat; did you mean SUB/INNER.DAT?\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operands.front());
        fs::remove_all(work());
        fs::create_directory(work());
        std::vector<std::string> args = {"-C", "out"};
        args.insert(args.end(), c.operands.begin(), c.operands.end());
        RunResult r = get(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        std::string err = c.err;
        if (size_t at = err.find("IMAGE"); at != std::string::npos) err.replace(at, 5, image());
        EXPECT_EQ(r.err, err);
        Tree written = fs::exists(fs::path(work()) / "out") ? snapshot(work() + "/out") : Tree();
        EXPECT_EQ(outline(written), outline(c.written));
        EXPECT_TRUE(written == c.written);
    }

    RunResult r = get({"-c", "SUB/INNER.DAT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, text(InnerBytes));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_empty(work()));
}

// --all writes every disk's files into 000, 001, ...: a foreign disk's
// with its folders, empty ones too; this file system's as d88unpack does.
TEST_F(GetFormatsTest, AllWritesEveryDiskIntoItsFolder) {
    FsDisk native("NATIVE");
    native.addFile(0, "HELLO", "BAS", 4, 1, 0x8000, pattern(300, 7));
    writeImage({folderDisk().disk, native.disk});
    RunResult r = get({"--all", "-C", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Tree expected = {
        {"out", "<dir>"},
        {"out/000", "<dir>"},
        {"out/000/README.TXT", text(ReadmeBytes)},
        {"out/000/SUB", "<dir>"},
        {"out/000/SUB/INNER.DAT", text(InnerBytes)},
        {"out/000/SUB/EMPTY", "<dir>"},
        {"out/001", "<dir>"},
        {"out/001/HELLO.BAS", text(pattern(300, 7))},
    };
    Tree written = snapshot(work());
    EXPECT_EQ(outline(written), outline(expected));
    EXPECT_TRUE(written == expected);
    EXPECT_NE(r.out.find("000/README.TXT  700\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("000/SUB/INNER.DAT  1500\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("001/HELLO.BAS"), std::string::npos) << r.out;

    // Names and patterns have no place beside --all, nor has -c.
    EXPECT_EQ(get({"--all", "*"}).status, 1);
    EXPECT_EQ(get({"--all", "-c"}).status, 1);
}

// A name holding a newline is written with '_' for it and said; a file
// whose chain is damaged is written as read and named with the evidence;
// either fails the run.
TEST_F(GetFormatsTest, ControlBytesAndDamageAreSaid) {
    Fat12Disk d(geometry2dd());
    d.addFile(0, 0, "NL\nX", "TXT", {2}, ReadmeBytes);
    d.addFile(0, 1, "BAD", "BIN", {3, 4, 5}, pattern(3000, 5));
    d.setFat(4, 9);  // into a free cluster
    writeImage({d.disk});
    RunResult r = get({"--all", "-C", "out"});
    EXPECT_EQ(r.status, 1);
    Tree tree = snapshot(work());
    for (const auto& [name, bytes] : tree) EXPECT_EQ(name.find('\n'), std::string::npos) << name;
    EXPECT_EQ(tree["out/000/NL_X.TXT"], text(ReadmeBytes));
    EXPECT_EQ(tree["out/000/BAD.BIN"].size(), 3000u);
    EXPECT_EQ(tree["out/000/BAD.BIN"].substr(0, 1024), text(pattern(3000, 5)).substr(0, 1024));
    EXPECT_NE(r.err.find(": disk 0: NL\\x0aX.TXT: written as NL_X.TXT: "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(": disk 0: BAD.BIN: cluster 4 leads to cluster 9, which the FAT calls "
                         "free; written as read"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find('\n'), r.out.find("NL_X.TXT  700\n") + 13) << r.out;
}

// An N88-BASIC disk is read by its reader, never as this file system: the
// bytes where this file system keeps its directory (track 1, Z80 code on a
// system disk) are no entries to write, even when they decode as one.
TEST_F(GetFormatsTest, AForeignDiskIsNeverReadAsThisFileSystem) {
    N88Builder b(n88Kind2D());
    for (int k = 0; k < 4; k++) b.setTable(k, 0xFE);
    b.addFile(0, "HELLO", "BAS", 0x80, {72}, pattern(256, 1));
    Bytes& track1 = b.sectorData(0, 1, 1);
    const Bytes lookalike = FsDisk::entry("A\nB", "", 2, 1, 0x100, 0x180);
    std::copy(lookalike.begin(), lookalike.end(), track1.begin());
    std::fill(track1.begin() + 16, track1.begin() + 32, 0xFF);
    writeImage({b.disk});
    RunResult r = get({"-C", "out", "*"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "HELLO.BAS  256\n");
    const Tree expected = {{"out", "<dir>"}, {"out/HELLO.BAS", text(pattern(256, 1))}};
    Tree written = snapshot(work());
    EXPECT_EQ(outline(written), outline(expected));
    EXPECT_TRUE(written == expected);
}

// A folder of the output that is a link to elsewhere is never followed:
// nothing is written outside the folder asked for.
TEST_F(GetFormatsTest, NothingIsWrittenOutsideTheFolder) {
    writeImage({folderDisk().disk});
    fs::create_directories(fs::path(work()) / "out" / "000");
    fs::create_directory(std::string(folder / "elsewhere"));
    fs::create_directory_symlink(std::string(folder / "elsewhere"),
                                 fs::path(work()) / "out/000/SUB");
    RunResult r = get({"--all", "-C", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::is_empty(std::string(folder / "elsewhere")));
    EXPECT_NE(r.err.find("cannot make the folder SUB"), std::string::npos) << r.err;
    EXPECT_EQ(readText(work() + "/out/000/README.TXT"), text(ReadmeBytes));
}

}  // namespace
