// SPDX-License-Identifier: MIT
// End-to-end tests of d88get: the files it writes, compared with the ones
// d88unpack writes for the same entries; names, patterns and letter case;
// a name on two disks; -c through a pipe; -C and the folder it names; the
// entries d88unpack writes with a message or refuses; the command line.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/d88_builder.h"
#include "tests/expected_text.h"
#include "tests/run_program.h"
#include "tests/test_util.h"

using namespace d88test;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

class GetTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(work()); }

    std::string work() const { return folder / "work"; }
    std::string image() const { return folder / "image.d88"; }

    void writeImage(const std::vector<TestDisk>& disks) {
        ASSERT_TRUE(writeFile(image(), buildImage(disks)));
    }

    // Runs d88get in the C locale, where names are bytes, unless `options`
    // names a locale.
    RunResult get(const std::vector<std::string>& args, RunOptions options = RunOptions()) {
        std::vector<std::string> argv = {D88GET_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        options.env.insert(options.env.begin(), "LC_ALL=C");
        return runProgram(argv, work(), options);
    }

    // Empties the work folder.
    void clearWork() {
        fs::remove_all(work());
        fs::create_directory(work());
    }

    // What d88unpack writes for `path`: "000/NAME" to the file's bytes.
    Tree unpacked(const std::string& path) {
        std::string into = folder / "unpacked";
        fs::remove_all(into);
        fs::create_directory(into);
        RunResult r = runProgram({D88UNPACK_PATH, path}, into);
        Tree files;
        for (const auto& [name, bytes] : snapshot(into))
            if (bytes != "<dir>") files[name] = bytes;
        return files;
    }

    TempFolder folder;
};

// ---- The sample, against d88unpack ---------------------------------------------

TEST_F(GetTest, FilesOfTheSampleAreD88unpacksFiles) {
    const Tree all = unpacked(D88_SAMPLE_PATH);
    ASSERT_EQ(all.size(), 7u);
    const std::string sample = D88_SAMPLE_PATH;
    struct Case {
        const char* what;
        std::vector<std::string> args;  // after the image
        std::vector<std::string> files; // as "000/NAME": what must be written, and nothing else
        std::string out;
        std::string err;  // SAMPLE for the image's path
        int status;
    };
    const std::string hello0 = "HELLO.BAS     TRK:02 SEC:01 0000-0026 (0026)\n";
    const std::string loader = "LOADER.BIN    TRK:02 SEC:02 c000-c500 (0500)\n";
    const std::string data = "DATA.DAT      TRK:03 SEC:0e 4000-5800 (1800)\n";
    const std::string notes = "NOTES.TXT     TRK:05 SEC:09 0000-006c (006c)\n";
    const std::string game = "GAME.BIN      TRK:02 SEC:01 8000-b000 (3000)\n";
    const std::string map = "MAP.DAT       TRK:05 SEC:01 0100-0200 (0100)\n";
    const std::string hello1 = "HELLO.BAS     TRK:05 SEC:02 0000-0026 (0026)\n";
    const std::vector<Case> cases = {
        {"one file", {"--disk", "0", "HELLO.BAS"}, {"000/HELLO.BAS"}, hello0, "", 0},
        {"one file of the other disk", {"HELLO.BAS", "--disk=1"}, {"001/HELLO.BAS"}, hello1, "", 0},
        {"a pattern over both disks", {"*.BIN"}, {"000/LOADER.BIN", "001/GAME.BIN"}, loader + game,
         "", 0},
        {"every file of a disk", {"--disk", "1", "*"},
         {"001/GAME.BIN", "001/MAP.DAT", "001/HELLO.BAS"}, game + map + hello1, "", 0},
        {"names and patterns naming a file twice, written once",
         {"[DN]*", "NOTES.TXT", "L?????.BIN"}, {"000/LOADER.BIN", "000/DATA.DAT", "000/NOTES.TXT"},
         loader + data + notes, "", 0},
        {"no match", {"HELLO.BA"}, {}, "", "d88get: SAMPLE: no file HELLO.BA\n", 1},
        {"no match on the disk chosen", {"--disk", "1", "NOTES.TXT"}, {}, "",
         "d88get: SAMPLE: no file NOTES.TXT on disk 1\n", 1},
        {"a match with letter case ignored", {"--disk", "0", "hello.bas"}, {}, "",
         "d88get: SAMPLE: no file hello.bas on disk 0; did you mean HELLO.BAS?\n", 1},
        {"a pattern that matches with letter case ignored", {"*.bin", "NOTES.TXT"},
         {"000/NOTES.TXT"}, notes,
         "d88get: SAMPLE: no file matches '*.bin'; did you mean LOADER.BIN or GAME.BIN?\n", 1},
        {"a name on two disks, beside one on a single disk", {"HELLO.BAS", "MAP.DAT"},
         {"001/MAP.DAT"}, map,
         "d88get: SAMPLE: HELLO.BAS is on disks 0 and 1: choose one with --disk\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearWork();
        std::vector<std::string> args = {sample};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = get(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        std::string err = c.err;
        for (size_t at; (at = err.find("SAMPLE")) != std::string::npos;)
            err.replace(at, 6, sample);
        EXPECT_EQ(r.err, err);
        Tree expected;
        for (const std::string& file : c.files) expected[file.substr(4)] = all.at(file);
        EXPECT_EQ(snapshot(work()), expected);
    }
}

// ---- Shift_JIS names, and names that look like patterns -------------------------

// A lead byte and its trail byte are one character: a trail byte [, \ or ]
// (0x5b, 0x5c, 0x5d) is no pattern byte. An operand that is exactly a
// file's name takes that file, even when it holds *, ? or [.
TEST_F(GetTest, ShiftJisNamesAndNamesThatLookLikePatterns) {
    const std::string zo = sjis("ーゾ"), lessThan = sjis("＜"), so = sjis("ソ"), table = sjis("表");
    FsDisk d("SJIS");
    d.addFile(0, zo, "BAS", 2, 1, 0, pattern(30, 1));        // 81 5b 83 5d
    d.addFile(1, lessThan, "BAS", 2, 2, 0, pattern(40, 2));  // 81 83: what "[\x83\x5d]" would take
    d.addFile(2, so + "1", "", 2, 3, 0, pattern(50, 3));     // 83 5c: "\*" would be a plain star
    d.addFile(3, "A" + table, "", 2, 4, 0, pattern(60, 4));  // 95 5c last
    d.addFile(4, "A[1]", "BAS", 2, 5, 0, pattern(70, 5));
    d.addFile(5, "A1", "BAS", 2, 6, 0, pattern(80, 6));
    writeImage({d.disk});
    struct Case {
        std::string operand;
        std::vector<std::string> files;  // the files written, in directory order
    };
    const std::vector<Case> cases = {
        {zo + ".BAS", {zo + ".BAS"}},
        {so + "*", {so + "1."}},
        {"?1", {so + "1."}},                    // ? takes a whole pair
        {"A" + table, {"A" + table + "."}},
        {"*" + table, {"A" + table + "."}},
        {"A[1].BAS", {"A[1].BAS"}},             // the name, not the pattern that takes A1.BAS
        {"A[1]*", {"A1.BAS"}},                  // no file has that name: a pattern
        {"A?1?.BAS", {"A[1].BAS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operand);
        clearWork();
        RunResult r = get({image(), c.operand});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<std::string> listed;
        for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1)
            listed.push_back(r.out.substr(at, r.out.find(' ', at) - at));
        EXPECT_EQ(listed, c.files);
    }
    // To standard output, the file named and no other.
    RunResult r = get({image(), "-c", zo + ".BAS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == text(pattern(30, 1)));
    r = get({image(), "-c", "A[1].BAS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == text(pattern(70, 5)));
}

// In a UTF-8 locale a NAME or PATTERN typed as text is spelt in Shift_JIS
// before it is matched (its *, ? and [ stay pattern characters), and names
// are shown decoded, as d88ls shows them, each byte that does not decode as
// \xNN; the files written keep the entries' bytes as their names. Bytes
// that are no UTF-8 are the name as they are; with --raw-names, text is
// bytes too, and names are shown as bytes.
TEST_F(GetTest, NamesTypedAsTextInAUtf8Locale) {
    const std::string game = sjis("\u30B2\u30FC\u30E0"), test = "\xc3\xbd\xc4";
    FsDisk d("TEXT");
    d.addFile(0, game, "BIN", 2, 1, 0, pattern(10, 1));
    d.addFile(1, "X\x80", "TXT", 2, 2, 0, pattern(20, 2));
    d.addFile(2, test, "TXT", 2, 3, 0, pattern(30, 3));
    writeImage({d.disk});
    RunOptions utf8;
    utf8.env = {"LC_ALL=C.UTF-8"};
    struct Case {
        std::vector<std::string> args;  // after the image
        std::string file;               // the file written ("" for none)
        std::string out;                // the start of what is printed
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"\u30B2\u30FC\u30E0.BIN"}, game + ".BIN", "\u30B2\u30FC\u30E0.BIN    TRK:02 SEC:01", ""},
        {{"\u30B2*"}, game + ".BIN", "\u30B2\u30FC\u30E0.BIN    TRK:02 SEC:01", ""},
        {{"X?.TXT"}, "X\x80.TXT", "X\\x80.TXT     TRK:02 SEC:02", ""},
        {{test + ".TXT"}, test + ".TXT", "\uFF83\uFF7D\uFF84.TXT       TRK:02 SEC:03", ""},
        {{"--raw-names", "X?.TXT"}, "X\x80.TXT", "X\x80.TXT        TRK:02 SEC:02", ""},
        {{"--raw-names", "\u30B2\u30FC\u30E0.BIN"}, "", "",
         "d88get: " + image() + ": no file \u30B2\u30FC\u30E0.BIN\n"},
        {{"x?.txt"}, "", "", "d88get: " + image() + ": no file matches 'x?.txt'; did you mean X\\x80.TXT?\n"},
        {{"\U0001F600"}, "", "",
         "d88get: '\U0001F600' has a character no disk name can hold\nTry 'd88get --help' for more "
         "information.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        clearWork();
        std::vector<std::string> args = {image()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = get(args, utf8);
        EXPECT_EQ(r.status, c.file.empty() ? 1 : 0);
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        EXPECT_EQ(r.err, c.err);
        std::vector<std::string> names;
        for (const auto& [name, bytes] : snapshot(work())) names.push_back(name);
        EXPECT_EQ(names, c.file.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.file});
    }
}

// A name that holds ESC [ 2 J would clear a terminal: there the listing
// shows control bytes as \xNN, as the messages do; in a pipe it stays raw,
// as d88unpack lists it.
TEST_F(GetTest, ControlBytesInNamesOnATerminal) {
    FsDisk d("ESC");
    d.addFile(0, "\x1b[2J", "", 2, 1, 0, pattern(10, 1));
    writeImage({d.disk});
    RunOptions terminal;
    terminal.stdoutTerminal = true;
    RunResult r = get({image(), "*"}, terminal);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.terminalOut, "\\x1b[2J.      TRK:02 SEC:01 0000-000a (000a)\n");
    clearWork();
    r = get({image(), "*"});
    EXPECT_EQ(r.out, "\x1b[2J.         TRK:02 SEC:01 0000-000a (000a)\n");
    EXPECT_EQ(snapshot(work()), (Tree{{"\x1b[2J.", text(pattern(10, 1))}}));
}

// ---- Standard output -----------------------------------------------------------

TEST_F(GetTest, StandardOutputCarriesOneFileThroughAPipe) {
    const Tree all = unpacked(D88_SAMPLE_PATH);
    // Through a real pipe, whose reader copies what it gets into a file.
    const std::string piped = folder / "piped";
    RunResult r = runProgram({"/bin/sh", "-c", "\"$0\" \"$1\" --disk 1 -c GAME.BIN | cat > \"$2\"",
                              D88GET_PATH, D88_SAMPLE_PATH, piped},
                             work());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(readText(piped) == all.at("001/GAME.BIN"));

    r = get({D88_SAMPLE_PATH, "-c", "NOTES.TXT"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == all.at("000/NOTES.TXT"));

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string sample = D88_SAMPLE_PATH;
    const std::vector<Case> refused = {
        {{"-c", "*.DAT"}, "d88get: -c writes one file, but 2 match: DATA.DAT (disk 0), MAP.DAT "
                          "(disk 1)\n"},
        {{"-c", "MAP.DAT", "GAME.BIN"},
         "d88get: -c writes one file, but 2 match: GAME.BIN (disk 1), MAP.DAT (disk 1)\n"},
        {{"-c", "HELLO.BAS"},
         "d88get: " + sample + ": HELLO.BAS is on disks 0 and 1: choose one with --disk\n"},
        {{"--stdout", "MAP.DAT", "NONE"}, "d88get: " + sample + ": no file NONE\n"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {sample};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = get(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "") << "standard output gets the one file or nothing";
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(snapshot(work()).empty());
}

// ---- The folder -C names -------------------------------------------------------

TEST_F(GetTest, TheFolderIsCreatedButNotItsParent) {
    const Tree all = unpacked(D88_SAMPLE_PATH);
    const std::string sample = D88_SAMPLE_PATH;
    RunResult r = get({sample, "-C", "new", "--disk", "0", "LOADER.BIN", "DATA.DAT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(snapshot(work()), (Tree{{"new", "<dir>"},
                                      {"new/LOADER.BIN", all.at("000/LOADER.BIN")},
                                      {"new/DATA.DAT", all.at("000/DATA.DAT")}}));
    // An existing folder is used as it is, through a link to it too.
    fs::create_directory_symlink("new", work() + "/link");
    r = get({sample, "-Clink", "MAP.DAT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(work() + "/new/MAP.DAT"), all.at("001/MAP.DAT"));
    Tree before = snapshot(work());

    // Nothing is created for a name that matches nothing, nor a missing
    // parent; a file in the way is no folder.
    ASSERT_TRUE(writeFile(work() + "/plain", pattern(4, 1)));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"-C", "other", "NONE"}, "d88get: " + sample + ": no file NONE\n"},
        {{"-C", "missing/sub", "MAP.DAT"},
         "d88get: cannot create the folder missing/sub: No such file or directory\n"},
        {{"-C", "plain", "MAP.DAT"}, "d88get: cannot enter the folder plain: Not a directory\n"},
        {{"-C", "out", "-c", "MAP.DAT"},
         "d88get: -c writes to standard output: -C has no use there\n"
         "Try 'd88get --help' for more information.\n"},
    };
    before["plain"] = text(pattern(4, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {sample};
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = get(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(snapshot(work()), before);
    }
}

// ---- What d88unpack writes with a message, or refuses ----------------------------

TEST_F(GetTest, EntriesWrittenAsD88unpackWritesThem) {
    FsDisk d("ODD");
    d.addFile(0, "PART", "", 2, 1, 0, pattern(700, 1));
    d.disk.dropSector(2, 2);                                   // its second sector
    d.addFile(1, "CRC", "BIN", 3, 1, 0x100, pattern(600, 2));
    d.disk.tracks[3][1].status = 0xB0;                         // a data CRC error
    d.setEntry(2, FsDisk::entry("EMPTY", "", 4, 1, 0x200, 0x200));
    d.setEntry(3, FsDisk::entry("NOSEC", "", 4, 17, 0, 0x10));
    d.addFile(4, ".", "", 4, 2, 0, pattern(10, 3));             // spelled "..": never created
    d.addFile(5, "TWIN", "", 4, 3, 0, pattern(20, 4));
    d.addFile(6, "TWIN", "", 4, 4, 0, pattern(30, 5));          // the later one stays
    d.addFile(7, "DIR", "", 4, 5, 0, pattern(40, 6));
    d.addFile(8, "LINK", "", 4, 6, 0, pattern(50, 7));
    d.addFile(9, "IMAGE", "D88", 4, 7, 0, pattern(60, 8));
    d.addFile(10, "A/B", "", 4, 8, 0, pattern(70, 9));
    writeImage({d.disk});
    Tree files = unpacked(image());

    // A folder and a link stand at two names, and the image is in the
    // folder written to under an entry's name.
    fs::create_directory(work() + "/DIR.");
    fs::create_symlink(folder / "outside", work() + "/LINK.");
    fs::create_hard_link(image(), work() + "/IMAGE.D88");
    RunResult r = get({image(), "*", "-C", "."});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "PART.         TRK:02 SEC:01 0000-02bc (02bc)\n"
                     "CRC.BIN       TRK:03 SEC:01 0100-0358 (0258)\n"
                     "TWIN.         TRK:04 SEC:03 0000-0014 (0014)\n"
                     "TWIN.         TRK:04 SEC:04 0000-001e (001e)\n"
                     "LINK.         TRK:04 SEC:06 0000-0032 (0032)\n"
                     "A_B.          TRK:04 SEC:08 0000-0046 (0046)\n");
    EXPECT_EQ(r.err,
              "d88get: PART.: only 256 of 700 bytes could be read; the rest is written as zeros\n"
              "d88get: CRC.BIN: read through a sector with an error status, TRK:03 SEC:02 data "
              "CRC error (status 0xb0); written as the dump holds it\n"
              "d88get: EMPTY.: nothing to write: its end address 0200 is not past its start 0200\n"
              "d88get: NOSEC.: nothing to write: nothing could be read from its first sector, "
              "TRK:04 SEC:11\n"
              "d88get: ..: not written: this host does not allow the name\n"
              "d88get: cannot write ./DIR.: a folder stands at that name\n"
              "d88get: cannot write ./IMAGE.D88: that is the image being read\n");
    Tree written = snapshot(work());
    EXPECT_EQ(written["DIR."], "<dir>");
    EXPECT_TRUE(written["IMAGE.D88"] == readText(image()));
    EXPECT_FALSE(fs::exists(folder / "outside")) << "written through the link";
    for (const char* name : {"PART.", "CRC.BIN", "TWIN.", "LINK.", "A_B."}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(written[name] == files.at(std::string("000/") + name));
    }
    EXPECT_EQ(written.size(), 7u);

    // To standard output a name the host refuses is no matter, and a file
    // read in part comes padded as in a folder.
    r = get({image(), "-c", "."});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == text(pattern(10, 3)));
    r = get({image(), "-c", "PART"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == files.at("000/PART."));
    EXPECT_EQ(r.err, "d88get: PART.: only 256 of 700 bytes could be read; the rest is written as "
                     "zeros\n");
}

// SIGINT, SIGTERM and SIGHUP while a file is being replaced end the process
// with the signal and leave the old file or the new one, and no temporary
// file (d88unpack's test has the case where names cannot be swapped).
TEST_F(GetTest, InterruptionsWhileReplacingLeaveNoTemporaryFile) {
    ReadFaults faults;
    if (!faults.available()) GTEST_SKIP() << faults.why();
    FsDisk d("A");
    Bytes fresh = pattern(300, 1), before = pattern(7, 7);
    d.addFile(0, "OLD", "", 2, 1, 0, fresh);
    writeImage({d.disk});
    const std::vector<std::string> argv = {D88GET_PATH, image(), "OLD."};
    auto plant = [&] {
        clearWork();
        ASSERT_TRUE(writeFile(work() + "/OLD.", before));
    };
    plant();
    const int temporaryWrite = faults.numberOfCall(argv, work(), "write", ".d88unpack-", 1);
    ASSERT_GT(temporaryWrite, 0);
    struct Case {
        const char* when;
        std::string fault;  // then the signal's name
        Bytes left;
    };
    const Case cases[] = {
        {"while the new content is written", "write:when=" + std::to_string(temporaryWrite), before},
        {"as the names are swapped", "renameat2:when=1", fresh},
    };
    for (const auto& [name, number] : {std::pair{"SIGINT", SIGINT}, std::pair{"SIGTERM", SIGTERM},
                                       std::pair{"SIGHUP", SIGHUP}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + " " + c.when);
            plant();
            RunResult r = faults.runInjected(argv, work(), {c.fault + ":signal=" + name});
            EXPECT_EQ(r.status, 128 + number) << r.err;
            Tree left = snapshot(work());
            EXPECT_EQ(left.size(), 1u) << "a temporary file was left";
            EXPECT_TRUE(left["OLD."] == text(c.left));
        }
    }
}

// A disk whose directory cannot be read is not searched; asked for, it is
// an error.
TEST_F(GetTest, AnUnreadableDirectory) {
    FsDisk good("GOOD"), bad("BAD");
    good.addFile(0, "A", "", 2, 1, 0, pattern(10, 1));
    bad.addFile(0, "B", "", 2, 1, 0, pattern(10, 2));
    bad.disk.dropSector(1, 7);
    writeImage({good.disk, bad.disk});
    RunResult r = get({image(), "A", "B"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "A.            TRK:02 SEC:01 0000-000a (000a)\n");
    EXPECT_EQ(r.err, "d88get: " + image() + ": the directory of disk 1 cannot be read (1536 of "
                     "3840 bytes); its files are not searched\n"
                     "d88get: " + image() + ": no file B\n");
    r = get({image(), "--disk", "1", "B"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88get: " + image() + ": the directory of disk 1 cannot be read (1536 of "
                     "3840 bytes)\n");
    EXPECT_EQ(snapshot(work()), (Tree{{"A.", text(pattern(10, 1))}}));

    // A disk of another format is not called damaged: its evidence is told.
    FsDisk foreign("OTHER");
    foreign.disk.tracks.erase(1);
    writeImage({good.disk, foreign.disk});
    r = get({image(), "--disk", "1", "B"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88get: " + image() + ": disk 1 is of another format (formatted, nothing "
                     "written: all 1248 sectors of tracks 2 to 79 hold only 0xe5; track 0: 0 of "
                     "16 sectors hold data; no track 1)\n");
}

// ---- The command line ----------------------------------------------------------

TEST_F(GetTest, CommandLine) {
    writeImage({FsDisk("ONE").disk});
    ASSERT_TRUE(writeFile(folder / "text.d88", Bytes{'h', 'i', '\n'}));
    ASSERT_TRUE(writeFile(folder / "long.txt", Bytes(1000, 'A')));
    const std::string longText = "not a D88 image: the first disk's size field says 1094795585 "
                                 "bytes, more than any disk holds, and the file has 1000\n";
    const std::string tryHelp = "Try 'd88get --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, "d88get: no image given\n" + tryHelp},
        {{image()}, "d88get: no NAME or PATTERN given\n" + tryHelp},
        {{image(), "--bogus", "A"}, "d88get: unknown option '--bogus'\n" + tryHelp},
        {{image(), "--disk", "x", "A"}, "d88get: bad --disk 'x': a number from 0 to 63\n" + tryHelp},
        {{image(), "A", "--disk"}, "d88get: option '--disk' needs a value\n" + tryHelp},
        {{image(), "A", "-C"}, "d88get: option '-C' needs a value\n" + tryHelp},
        {{image(), "A", "-C", ""}, "d88get: -C needs a folder\n" + tryHelp},
        {{image(), "--disk", "1", "A"}, "d88get: " + image() + ": no disk 1: it holds 1\n"},
        {{folder / "missing.d88", "A"},
         "d88get: " + (folder / "missing.d88") + ": cannot open: No such file or directory\n"},
        {{folder / "text.d88", "A"},
         "d88get: " + (folder / "text.d88") + ": not a D88 image: shorter than one disk header (3 "
         "of 688 bytes)\n"},
        // Longer than a header: a disk whose directory does not read, which is
        // no news beside this.
        {{folder / "long.txt", "A"}, "d88get: " + (folder / "long.txt") + ": " + longText},
        {{folder / "long.txt", "--disk", "0", "A"}, "d88get: " + (folder / "long.txt") + ": " + longText},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        RunResult r = get(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    RunResult help = get({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: d88get IMAGE", 0), 0u);
    EXPECT_EQ(get({"-h"}).out, help.out);
    EXPECT_EQ(get({"--version"}).out, "d88get " D88GET_VERSION "\n");

    // A file whose header is odd but whose directory reads is an image, read
    // as d88unpack reads it: a name it does not hold is just not there.
    FsDisk odd("ODD");
    odd.addFile(0, "A", "", 2, 1, 0, pattern(5, 2));
    odd.disk.tableOverride[100] = 200;  // a track inside the header
    writeImage({odd.disk});
    RunResult r = get({image(), "-c", "A"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == text(pattern(5, 2)));
    r = get({image(), "B"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88get: " + image() + ": no file B\n");

    // An input that cannot seek is copied first: a temporary folder that is
    // not there is named, not taken for the image's own absence.
    RunOptions noFolder;
    noFolder.env = {"TMPDIR=" + (folder / "missing")};
    r = runProgram({"/bin/sh", "-c", "cat \"$1\" | \"$0\" /dev/stdin -c A", D88GET_PATH, image()},
                   work(), noFolder);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88get: /dev/stdin: cannot open: it cannot seek, so it is copied first, but no "
                     "file for the copy can be made in the temporary folder " + (folder / "missing") +
                     ": No such file or directory\n");

    // "--" ends the options: a name may start with "-".
    FsDisk dash("DASH");
    dash.addFile(0, "-C", "", 2, 1, 0, pattern(5, 1));
    writeImage({dash.disk});
    r = get({image(), "--", "-C"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(snapshot(work()), (Tree{{"-C.", text(pattern(5, 1))}}));

    // Lines that cannot be written fail the run; the file is written.
    clearWork();
    RunOptions full;
    full.stdoutPath = "/dev/full";
    r = get({image(), "--", "-C"}, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88get: cannot write to standard output\n");
    EXPECT_EQ(snapshot(work()), (Tree{{"-C.", text(pattern(5, 1))}}));
}

}  // namespace
