// SPDX-License-Identifier: MIT
// The Windows programs, cross-built with MinGW-w64, run under wine: each .exe
// runs in a fresh folder on the sample and on built images, with its status,
// both streams and the folder tree compared whole, as the Linux programs are
// in cli_test and d88ls_test.
//
// Environment (bash scripts/wine.sh sets all of it):
//   D88UNPACK_EXE, D88LS_EXE,
//   D88PUT_EXE, D88GET_EXE,
//   D88CONV_EXE               the .exe files to run
//   WINE                      wine's loader (default: /usr/lib/wine/wine64,
//                             then wine64 or wine in /usr/bin)
//   WINEPREFIX                wine's folder (default: wine-prefix in the build
//                             tree; never the one in $HOME)
//   D88_WINE_LOCPATH          where the locale ja_JP.UTF-8 is, for code page 932
//   D88_HOLD_EXE              tests/windows_hold_file.cpp, built for Windows
//   D88_WINE_REQUIRED=1       a missing loader or .exe fails the tests instead
//                             of skipping them

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/d88_builder.h"
#include "tests/expected_text.h"
#include "tests/run_program.h"
#include "tests/test_util.h"

using namespace d88test;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool isExecutable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

std::string findLoader() {
    std::string chosen = environment("WINE");
    if (!chosen.empty()) return chosen;
    for (const char* path : {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"})
        if (isExecutable(path)) return path;
    return "";
}

// A Unix path as a Windows program names it: wine maps drive Z: to "/".
std::string windowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// The system's own words for a sharing violation (FormatMessage), as wine 8
// has them in English; Windows says "The process cannot access the file
// because it is being used by another process".
const std::string sharingViolation = "Sharing violation";

// Wine takes its code page from the locale: ja_JP.UTF-8 (made by
// scripts/wine.sh with localedef into D88_WINE_LOCPATH, so nothing is
// installed) gives 932, C.UTF-8 gives 1252. Both are UTF-8 locales, so that
// wine reads the command line and names files on Linux in UTF-8.
void useCodePage(int codePage) {
    const char* locales = std::getenv("D88_WINE_LOCPATH");
    if (codePage == 932 && locales != nullptr) setenv("LOCPATH", locales, 1);
    setenv("LC_ALL", codePage == 932 ? "ja_JP.UTF-8" : "C.UTF-8", 1);
}

// The wine set-up shared by every test: found once, and started once so that
// creating the prefix (its first run takes seconds and prints notices) never
// falls inside a compared run.
struct Wine {
    std::string loader, unpackExe, lsExe, putExe, getExe, convExe;
    std::string prefix;   // the English one; the Japanese one has "-932" after it
    std::string problem;  // why the tests cannot run; empty when they can
    bool broken = false;  // wine and the .exe files are there, but do not run
};

Wine prepareWine() {
    Wine wine;
    wine.loader = findLoader();
    wine.unpackExe = environment("D88UNPACK_EXE");
    wine.lsExe = environment("D88LS_EXE");
    wine.putExe = environment("D88PUT_EXE");
    wine.getExe = environment("D88GET_EXE");
    wine.convExe = environment("D88CONV_EXE");
    if (!isExecutable(wine.loader)) {
        wine.problem = "no wine loader (install Debian's wine64, or set WINE)";
        return wine;
    }
    for (const std::string* exe :
         {&wine.unpackExe, &wine.lsExe, &wine.putExe, &wine.getExe, &wine.convExe}) {
        if (exe->empty() || !fs::is_regular_file(*exe)) {
            wine.problem = "set D88UNPACK_EXE, D88LS_EXE, D88PUT_EXE, D88GET_EXE and D88CONV_EXE "
                           "to the cross-built programs (bash scripts/wine.sh builds and runs "
                           "them)";
            return wine;
        }
    }
    std::string prefix = environment("WINEPREFIX");
    if (prefix.empty()) prefix = D88_WINE_PREFIX;
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);

    TempFolder scratch;
    fs::create_directory(scratch / "work");
    // Each code page has a prefix of its own; both are started here.
    for (const char* codePage : {"932", "1252"}) {
        setenv("WINEPREFIX", (prefix + (std::string(codePage) == "932" ? "-932" : "")).c_str(), 1);
        useCodePage(std::string(codePage) == "932" ? 932 : 1252);
        RunResult started = runProgram({wine.loader, wine.lsExe, "--version"}, scratch / "work");
        if (started.status != 0) {
            wine.problem = "wine could not run " + wine.lsExe + " (status " +
                           std::to_string(started.status) + "): " + started.err;
            wine.broken = true;
        }
    }
    setenv("WINEPREFIX", prefix.c_str(), 1);
    unsetenv("LC_ALL");
    unsetenv("LOCPATH");
    wine.prefix = prefix;
    return wine;
}

const Wine& wine() {
    static const Wine prepared = prepareWine();
    return prepared;
}

class WindowsRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wine().problem.empty()) {
            if (wine().broken || environment("D88_WINE_REQUIRED") == "1") FAIL() << wine().problem;
            GTEST_SKIP() << "Windows programs not run: " << wine().problem;
        }
        fs::create_directory(work());
    }

    std::string work() const { return folder / "work"; }

    // Runs a Windows program in the work folder. Its streams are compared
    // byte for byte: lines end in "\n" alone, as on Linux.
    RunResult run(const std::string& exe, const std::vector<std::string>& args,
                  bool merged = false) {
        std::vector<std::string> argv = {wine().loader, exe};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, work(), merged);
    }

    // The same with wine's code page 932 (a Japanese Windows) or 1252 (an
    // English one), each in a prefix of its own. Wine reads the command line
    // as UTF-8 and gives files UTF-8 names on Linux under both.
    RunResult runAs(int codePage, const std::string& exe, const std::vector<std::string>& args,
                    const std::string& in = "") {
        setenv("WINEPREFIX", (wine().prefix + (codePage == 932 ? "-932" : "")).c_str(), 1);
        useCodePage(codePage);
        std::vector<std::string> argv = {wine().loader, exe};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult result = runProgram(argv, in.empty() ? work() : in);
        setenv("WINEPREFIX", wine().prefix.c_str(), 1);
        unsetenv("LC_ALL");
        unsetenv("LOCPATH");
        return result;
    }

    TempFolder folder;
};

// Both code pages, for the cases that must hold on either.
class WindowsCodePages : public WindowsRun, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(CodePages, WindowsCodePages, ::testing::Values(932, 1252));

TEST_F(WindowsRun, UnpackTheSample) {
    RunResult r = run(wine().unpackExe, {windowsPath(D88_SAMPLE_PATH)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "\n[SAMPLE DISK 1] -> 000\n"
              "HELLO.BAS     TRK:02 SEC:01 0000-0026 (0026)\n"
              "LOADER.BIN    TRK:02 SEC:02 c000-c500 (0500)\n"
              "DATA.DAT      TRK:03 SEC:0e 4000-5800 (1800)\n"
              "NOTES.TXT     TRK:05 SEC:09 0000-006c (006c)\n"
              "\n[SAMPLE DISK 2] -> 001\n"
              "GAME.BIN      TRK:02 SEC:01 8000-b000 (3000)\n"
              "MAP.DAT       TRK:05 SEC:01 0100-0200 (0100)\n"
              "HELLO.BAS     TRK:05 SEC:02 0000-0026 (0026)\n");

    // The tree is the one the Linux program makes, file for file.
    fs::create_directory(folder / "native");
    RunResult native = runProgram({D88UNPACK_PATH, D88_SAMPLE_PATH}, folder / "native");
    ASSERT_EQ(native.status, 0);
    Tree tree = snapshot(work());
    EXPECT_EQ(tree, snapshot(folder / "native"));
    std::vector<std::string> names;
    for (const auto& entry : tree) names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"000", "000/DATA.DAT", "000/HELLO.BAS",
                                               "000/LOADER.BIN", "000/NOTES.TXT", "001",
                                               "001/GAME.BIN", "001/HELLO.BAS", "001/MAP.DAT"}));
}

TEST_F(WindowsRun, ListTheSample) {
    ASSERT_TRUE(fs::copy_file(D88_SAMPLE_PATH, folder / "sample.d88"));
    RunResult r = run(wine().lsExe, {"..\\sample.d88"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "..\\sample.d88: 2 disks\n"
              "disk 000 [SAMPLE DISK 1] 2D (0x00), 174768 bytes, 40 tracks: 16 sectors of 256 bytes, "
              "double density\n"
              "this file system: the directory reads and its 4 entries are plausible\n"
              "HELLO.BAS     TRK:02 SEC:01 0000-0026 (0026)  whole\n"
              "LOADER.BIN    TRK:02 SEC:02 c000-c500 (0500)  whole\n"
              "DATA.DAT      TRK:03 SEC:0e 4000-5800 (1800)  whole\n"
              "NOTES.TXT     TRK:05 SEC:09 0000-006c (006c)  whole\n"
              "disk 001 [SAMPLE DISK 2] 2D (0x00), 174768 bytes, 40 tracks: 16 sectors of 256 bytes, "
              "double density\n"
              "this file system: the directory reads and its 3 entries are plausible\n"
              "GAME.BIN      TRK:02 SEC:01 8000-b000 (3000)  whole\n"
              "MAP.DAT       TRK:05 SEC:01 0100-0200 (0100)  whole\n"
              "HELLO.BAS     TRK:05 SEC:02 0000-0026 (0026)  whole\n"
              "..\\sample.d88: ok: 7 whole files\n");
    EXPECT_TRUE(snapshot(work()).empty());
}

// Names holding every character Windows forbids, a control byte, device
// names and names that only resemble one.
TestDisk forbiddenNamesDisk() {
    FsDisk d("NAMES");
    d.addFile(0, "A<B>C", "D:E", 2, 1, 0, pattern(10, 1));
    d.addFile(1, "Q\"U\\O", "|", 2, 2, 0, pattern(11, 2));
    d.addFile(2, "WH?", "*", 2, 3, 0, pattern(12, 3));
    d.addFile(3, "C\x01T", "\x1f", 2, 4, 0, pattern(13, 4));
    d.addFile(4, "CON", "", 2, 5, 0, pattern(14, 5));
    d.addFile(5, "com1", "txt", 2, 6, 0, pattern(15, 6));
    d.addFile(6, "AUX", "", 2, 7, 0, pattern(16, 7));
    d.addFile(7, "CONIN$", "", 2, 8, 0, pattern(17, 8));
    d.addFile(8, "COM10", "", 2, 9, 0, pattern(18, 9));
    d.addFile(9, "CONX", "TXT", 2, 10, 0, pattern(19, 10));
    return d.disk;
}

// The listing of forbiddenNamesDisk: the mapped names, without the refused ones.
const std::string namesListing = "\n[NAMES] -> 000\n"
                                 "A_B_C.D_E     TRK:02 SEC:01 0000-000a (000a)\n"
                                 "Q_U_O._       TRK:02 SEC:02 0000-000b (000b)\n"
                                 "WH_._         TRK:02 SEC:03 0000-000c (000c)\n"
                                 "C_T._         TRK:02 SEC:04 0000-000d (000d)\n";
const std::string namesListingEnd = "COM10.        TRK:02 SEC:09 0000-0012 (0012)\n"
                                    "CONX.TXT      TRK:02 SEC:0a 0000-0013 (0013)\n";

TEST_F(WindowsRun, UnpackForbiddenAndDeviceNames) {
    ASSERT_TRUE(writeFile(folder / "names.d88", buildImage({forbiddenNamesDisk()})));
    RunResult r = run(wine().unpackExe, {windowsPath(folder / "names.d88")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, namesListing + namesListingEnd);
    const std::string refused =
        writeFailed("CON.") + writeFailed("com1.txt") + writeFailed("AUX.") + writeFailed("CONIN$.");
    EXPECT_EQ(r.err, refused);
    // Windows drops the dot that ends a name, so "COM10." is made as COM10.
    const Tree tree = {{"000", "<dir>"},
                       {"000/A_B_C.D_E", text(pattern(10, 1))},
                       {"000/Q_U_O._", text(pattern(11, 2))},
                       {"000/WH_._", text(pattern(12, 3))},
                       {"000/C_T._", text(pattern(13, 4))},
                       {"000/COM10", text(pattern(18, 9))},
                       {"000/CONX.TXT", text(pattern(19, 10))}};
    EXPECT_EQ(snapshot(work()), tree);

    // Again over the tree it made, both streams into one file: every file is
    // replaced through a temporary file, nothing else is left behind, and the
    // messages stand between the lines where they arose.
    for (const auto& [name, bytes] : tree) {
        if (bytes != "<dir>") {
            ASSERT_TRUE(writeFile(work() + "/" + name, pattern(3, 3)));
        }
    }
    RunResult again = run(wine().unpackExe, {windowsPath(folder / "names.d88")}, true);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, namesListing + refused + namesListingEnd);
    EXPECT_EQ(snapshot(work()), tree);
}

TEST_F(WindowsRun, ListForbiddenAndDeviceNames) {
    ASSERT_TRUE(writeFile(folder / "names.d88", buildImage({forbiddenNamesDisk()})));
    RunResult r = run(wine().lsExe, {windowsPath(folder / "names.d88")});
    const std::string path = windowsPath(folder / "names.d88");
    const std::string refused = "  not written: the name cannot be created\n";
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, path + ": 1 disk\n"
                     "disk 000 [NAMES] 2D (0x00), 348848 bytes, 80 tracks: 16 sectors of 256 bytes, double "
                     "density\n"
                     "this file system: 1 of 10 entries implausible: control bytes in the name (1)\n"
                     "A_B_C.D_E     TRK:02 SEC:01 0000-000a (000a)  whole\n"
                     "Q_U_O._       TRK:02 SEC:02 0000-000b (000b)  whole\n"
                     "WH_._         TRK:02 SEC:03 0000-000c (000c)  whole\n"
                     "C_T._         TRK:02 SEC:04 0000-000d (000d)  whole; implausible entry: control bytes "
                     "in the name\n"
                     "CON.          TRK:02 SEC:05 0000-000e (000e)" + refused +
                     "com1.txt      TRK:02 SEC:06 0000-000f (000f)" + refused +
                     "AUX.          TRK:02 SEC:07 0000-0010 (0010)" + refused +
                     "CONIN$.       TRK:02 SEC:08 0000-0011 (0011)" + refused +
                     "COM10.        TRK:02 SEC:09 0000-0012 (0012)  whole\n"
                     "CONX.TXT      TRK:02 SEC:0a 0000-0013 (0013)  whole\n" +
                     path + ": damaged: 6 whole files, 4 refused names, 1 implausible entry\n");
    EXPECT_TRUE(snapshot(work()).empty());
}

// d88put.exe makes a blank image, puts a file into it through a temporary
// file renamed over the image (MoveFileEx on Windows), refuses what it must,
// and d88unpack.exe gets the file back.
TEST_F(WindowsRun, PutAndUnpackAgain) {
    const std::string image = windowsPath(folder / "put.d88");
    RunResult r = run(wine().putExe, {"--new", image, "--name", "PUT"});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes data = pattern(700, 9);
    ASSERT_TRUE(writeFile(work() + "/HELLO.BAS", data));
    r = run(wine().putExe, {image, "--load", "8000", "HELLO.BAS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "+ HELLO.BAS     TRK:02 SEC:01 8000-82bc (02bc)\n");
    EXPECT_EQ(r.err, "");

    // A refusal changes nothing and leaves no temporary file.
    std::string before = readText(folder / "put.d88");
    r = run(wine().putExe, {image, "--as", "TOOLONG.BAS", "HELLO.BAS"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88put: 'TOOLONG.BAS' cannot be an entry name: the name before the last dot "
                     "is longer than 6 bytes\n");
    EXPECT_TRUE(readText(folder / "put.d88") == before);
    r = run(wine().putExe, {"--new", image});
    EXPECT_EQ(r.status, 1) << "an existing image is never overwritten";
    EXPECT_TRUE(readText(folder / "put.d88") == before);

    fs::remove(work() + "/HELLO.BAS");
    r = run(wine().unpackExe, {image});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\n[PUT] -> 000\nHELLO.BAS     TRK:02 SEC:01 8000-82bc (02bc)\n");
    EXPECT_EQ(snapshot(work()), (std::map<std::string, std::string>{
                                    {"000", "<dir>"}, {"000/HELLO.BAS", text(data)}}));
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".d88put-"), std::string::npos);
}

// d88conv.exe writes a disk as a raw image and back, splits the sample into
// its disks' own bytes, replaces a file only with --force (renamed over it),
// and never writes over its input, under another name included.
TEST_F(WindowsRun, ConvertSplitAndRefuseTheInput) {
    std::string sample = readText(D88_SAMPLE_PATH);
    ASSERT_TRUE(writeFile(work() + "/sample.d88", Bytes(sample.begin(), sample.end())));
    RunResult r = run(wine().convExe, {"--disk", "1", "sample.d88", "one.2d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "one.2d: disk 1 of sample.d88 as a raw image, 20,2,16,256 (163840 bytes)\n");
    r = run(wine().convExe, {"--geometry", "20,2,16,256", "one.2d", "back.d88"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run(wine().convExe, {"back.d88", "one.2d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88conv: one.2d: exists already (--force replaces it)\n");
    std::string raw = readText(work() + "/one.2d");
    r = run(wine().convExe, {"--force", "back.d88", "one.2d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readText(work() + "/one.2d") == raw) << "the raw image back from its D88 disk";

    r = run(wine().convExe, {"--split", "sample.d88"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string first = readText(work() + "/sample-000.d88");
    std::string second = readText(work() + "/sample-001.d88");
    EXPECT_TRUE(first + second == sample) << "the disks' own bytes, back to back";

    // The input, by its name and through a hard link: refused, unchanged.
    ASSERT_EQ(::link((work() + "/sample.d88").c_str(), (work() + "/linked.2d").c_str()), 0);
    for (const char* output : {"sample.d88", "linked.2d"}) {
        r = run(wine().convExe, {"--force", "--to", "raw", "--disk", "0", "sample.d88", output});
        EXPECT_EQ(r.status, 1) << output;
        EXPECT_EQ(r.err, "d88conv: " + std::string(output) +
                             ": that is an input; nothing is written over it\n");
    }
    EXPECT_TRUE(readText(work() + "/sample.d88") == sample);
    for (const auto& entry : fs::directory_iterator(work()))
        EXPECT_EQ(entry.path().filename().string().find(".d88put-"), std::string::npos);
}

// d88get.exe writes files of the sample into a new folder as the Linux
// d88unpack writes them, passes a file with "\r\n" in it through standard
// output unchanged, and gets its patterns unexpanded by the C runtime.
TEST_F(WindowsRun, GetFromTheSample) {
    fs::create_directory(folder / "native");
    ASSERT_EQ(runProgram({D88UNPACK_PATH, D88_SAMPLE_PATH}, folder / "native").status, 0);
    Tree native = snapshot(folder / "native");
    const std::string sample = windowsPath(D88_SAMPLE_PATH);

    // Were "L*" matched against the folder, it would reach d88get as LATE.
    ASSERT_TRUE(writeFile(work() + "/LATE", Bytes{'x'}));
    RunResult r = run(wine().getExe, {sample, "--disk", "0", "-C", "out", "HELLO.BAS", "L*"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "HELLO.BAS     TRK:02 SEC:01 0000-0026 (0026)\n"
                     "LOADER.BIN    TRK:02 SEC:02 c000-c500 (0500)\n");
    fs::remove(work() + "/LATE");
    EXPECT_EQ(snapshot(work()), (Tree{{"out", "<dir>"},
                                      {"out/HELLO.BAS", native.at("000/HELLO.BAS")},
                                      {"out/LOADER.BIN", native.at("000/LOADER.BIN")}}));

    r = run(wine().getExe, {sample, "-c", "NOTES.TXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == native.at("000/NOTES.TXT")) << "standard output is not binary";

    // Its help says to type a pattern as it is: cmd would pass '...' on
    // with its quotes.
    r = run(wine().getExe, {"--help"});
    EXPECT_NE(r.out.find("\n  d88get game.d88 -C out *.BAS\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("'*.BAS'"), std::string::npos) << r.out;

    r = run(wine().getExe, {sample, "hello.bas", "*.TXT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "NOTES.TXT     TRK:05 SEC:09 0000-006c (006c)\n");
    EXPECT_EQ(r.err, "d88get: " + sample + ": no file hello.bas; did you mean HELLO.BAS?\n");
    EXPECT_TRUE(readText(work() + "/NOTES.TXT") == native.at("000/NOTES.TXT"));
}

// The names Windows refuses are refused by d88get.exe too, in its own
// words; to standard output a device name is no matter.
TEST_F(WindowsRun, GetForbiddenAndDeviceNames) {
    ASSERT_TRUE(writeFile(folder / "names.d88", buildImage({forbiddenNamesDisk()})));
    const std::string image = windowsPath(folder / "names.d88");
    RunResult r = run(wine().getExe, {image, "*"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, namesListing.substr(namesListing.find("A_B_C")) + namesListingEnd);
    const std::string refused = ": not written: this host does not allow the name\n";
    EXPECT_EQ(r.err, "d88get: CON." + refused + "d88get: com1.txt" + refused + "d88get: AUX." +
                         refused + "d88get: CONIN$." + refused);
    EXPECT_EQ(snapshot(work()), (Tree{{"A_B_C.D_E", text(pattern(10, 1))},
                                      {"Q_U_O._", text(pattern(11, 2))},
                                      {"WH_._", text(pattern(12, 3))},
                                      {"C_T._", text(pattern(13, 4))},
                                      {"COM10", text(pattern(18, 9))},
                                      {"CONX.TXT", text(pattern(19, 10))}}));
    r = run(wine().getExe, {image, "-c", "CON"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == text(pattern(14, 5)));
}

// Names that Windows takes for one file: letter case, the dots that end a
// name, and the characters mapped to '_'. Every file is written under a
// name of its own, the later ones kept apart, and the status says so.
TestDisk foldingNamesDisk() {
    FsDisk d("FOLDS");
    d.addFile(0, "A_B", "C", 2, 1, 0, pattern(10, 1));
    d.addFile(1, "A:B", "C", 2, 2, 0, pattern(11, 2));
    d.addFile(2, "A*B", "C", 2, 3, 0, pattern(12, 3));
    d.addFile(3, "A?B", "C", 2, 4, 0, pattern(13, 4));
    d.addFile(4, "abc", "BAS", 2, 5, 0, pattern(14, 5));
    d.addFile(5, "ABC", "BAS", 2, 6, 0, pattern(15, 6));
    d.addFile(6, "MAIN", "", 2, 7, 0, pattern(16, 7));
    d.addFile(7, "MAIN.", "", 2, 8, 0, pattern(17, 8));
    return d.disk;
}

TEST_P(WindowsCodePages, NoFileLostToNamesThatFoldTogether) {
    ASSERT_TRUE(writeFile(folder / "folds.d88", buildImage({foldingNamesDisk()})));
    const std::string image = windowsPath(folder / "folds.d88");
    const Tree tree = {{"A_B.C", text(pattern(10, 1))},   {"A_B~1.C", text(pattern(11, 2))},
                       {"A_B~2.C", text(pattern(12, 3))}, {"A_B~3.C", text(pattern(13, 4))},
                       {"abc.BAS", text(pattern(14, 5))}, {"ABC~1.BAS", text(pattern(15, 6))},
                       {"MAIN", text(pattern(16, 7))},    {"MAIN~1", text(pattern(17, 8))}};
    const std::string listing = "A_B.C         TRK:02 SEC:01 0000-000a (000a)\n"
                                "A_B~1.C       TRK:02 SEC:02 0000-000b (000b)\n"
                                "A_B~2.C       TRK:02 SEC:03 0000-000c (000c)\n"
                                "A_B~3.C       TRK:02 SEC:04 0000-000d (000d)\n"
                                "abc.BAS       TRK:02 SEC:05 0000-000e (000e)\n"
                                "ABC~1.BAS     TRK:02 SEC:06 0000-000f (000f)\n"
                                "MAIN.         TRK:02 SEC:07 0000-0010 (0010)\n"
                                "MAIN~1..      TRK:02 SEC:08 0000-0011 (0011)\n";

    RunResult r = runAs(GetParam(), wine().unpackExe, {image, "-d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(r.err, keptApart("A_B.C", "A_B.C", "A_B~1.C") + keptApart("A_B.C", "A_B.C", "A_B~2.C") +
                         keptApart("A_B.C", "A_B.C", "A_B~3.C") +
                         keptApart("ABC.BAS", "abc.BAS", "ABC~1.BAS") +
                         keptApart("MAIN..", "MAIN.", "MAIN~1.."));
    EXPECT_EQ(snapshot(work()), tree);

    // Again over what it wrote: the same names, nothing more.
    r = runAs(GetParam(), wine().unpackExe, {image, "-d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(work()), tree);

    fs::create_directory(folder / "get");
    r = runAs(GetParam(), wine().getExe, {image, "-C", "out", "*"}, folder / "get");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, listing);
    EXPECT_NE(r.err.find("d88get: ABC.BAS: written as ABC~1.BAS: on this host its name is that "
                         "of abc.BAS, written before\n"),
              std::string::npos)
        << r.err;
    Tree got;
    for (const auto& [name, bytes] : tree) got["out/" + name] = bytes;
    got["out"] = "<dir>";
    EXPECT_EQ(snapshot(folder / "get"), got);

    // d88ls tells it in its findings, in text and JSON.
    r = runAs(GetParam(), wine().lsExe, {image});
    EXPECT_NE(r.out.find("ABC~1.BAS     TRK:02 SEC:06 0000-000f (000f)  whole, kept apart: its name "
                         "folds onto abc.BAS on this host\n"),
              std::string::npos)
        << r.out;
    r = runAs(GetParam(), wine().lsExe, {"--json", image});
    EXPECT_NE(r.out.find("\"kept_apart_from\":\"MAIN.\""), std::string::npos) << r.out;
}

// Shift_JIS names whose second byte is 0x5C or 0x7C (ソ, 表, ポ) are
// written as themselves, whatever the system's code page, and ソフト.BAS
// never lands on ダフト.BAS.
TEST_P(WindowsCodePages, JapaneseNamesAreWrittenAsTheyAre) {
    FsDisk d("KANA");
    d.addFile(0, "\x83\x5C\x83\x74\x83\x67", "BAS", 2, 1, 0, pattern(20, 1));  // ソフト
    d.addFile(1, "\x83\x5F\x83\x74\x83\x67", "BAS", 2, 2, 0, pattern(21, 2));  // ダフト
    d.addFile(2, "\x95\x5C", "BAS", 2, 3, 0, pattern(22, 3));                  // 表
    d.addFile(3, "\x83\x7C\x81\x5B", "\x83\x67", 2, 4, 0, pattern(23, 4));     // ポー.ト
    // A lead byte with no trail byte after it is a character of its own
    // (code page 932 has none for it: ・), and the dot after it stays.
    d.addFile(4, "X\x81", "TXT", 2, 5, 0, pattern(24, 5));
    ASSERT_TRUE(writeFile(folder / "kana.d88", buildImage({d.disk})));
    RunResult r = runAs(GetParam(), wine().unpackExe, {windowsPath(folder / "kana.d88"), "-d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "\x83\x5C\x83\x74\x83\x67.BAS    TRK:02 SEC:01 0000-0014 (0014)\n"
                     "\x83\x5F\x83\x74\x83\x67.BAS    TRK:02 SEC:02 0000-0015 (0015)\n"
                     "\x95\x5C.BAS        TRK:02 SEC:03 0000-0016 (0016)\n"
                     "\x83\x7C\x81\x5B.\x83\x67       TRK:02 SEC:04 0000-0017 (0017)\n"
                     "X\x81.TXT        TRK:02 SEC:05 0000-0018 (0018)\n");
    EXPECT_EQ(snapshot(work()), (Tree{{"ソフト.BAS", text(pattern(20, 1))},
                                      {"ダフト.BAS", text(pattern(21, 2))},
                                      {"表.BAS", text(pattern(22, 3))},
                                      {"ポー.ト", text(pattern(23, 4))},
                                      {"X・.TXT", text(pattern(24, 5))}}));
}

// d88put takes a file's name as the characters it has: the path is split
// into folders before it is turned into Shift_JIS, so ソ is never cut at
// its 0x5C; --as names the entry the same way.
TEST_P(WindowsCodePages, PutTakesJapaneseNamesWhole) {
    const std::string image = windowsPath(folder / "put.d88");
    ASSERT_EQ(runAs(GetParam(), wine().putExe, {"--new", image}).status, 0);
    fs::create_directory(work() + "/フォルダ");
    ASSERT_TRUE(writeFile(work() + "/フォルダ/ソフト.BAS", pattern(30, 1)));
    RunResult r = runAs(GetParam(), wine().putExe, {image, "--disk", "0", "フォルダ\\ソフト.BAS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "+ \x83\x5C\x83\x74\x83\x67.BAS    TRK:02 SEC:01 0000-001e (001e)\n");
    r = runAs(GetParam(), wine().putExe, {image, "--as", "表.BAS", "フォルダ\\ソフト.BAS"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "+ \x95\x5C.BAS        TRK:02 SEC:02 0000-001e (001e)\n");
    r = runAs(GetParam(), wine().putExe, {image, "--as", "한.BAS", "フォルダ\\ソフト.BAS"});
    EXPECT_EQ(r.status, 1);

    // The Linux d88unpack writes the entries' own bytes.
    fs::create_directory(folder / "native");
    ASSERT_EQ(runProgram({D88UNPACK_PATH, folder / "put.d88", "-d"}, folder / "native").status, 0);
    EXPECT_EQ(snapshot(folder / "native"),
              (Tree{{"\x83\x5C\x83\x74\x83\x67.BAS", text(pattern(30, 1))},
                    {"\x95\x5C.BAS", text(pattern(30, 1))}}));
}

// An image in a folder with Japanese characters opens on either code page,
// for every program.
TEST_P(WindowsCodePages, JapanesePathsOpen) {
    const std::string place = folder / "日本語 フォルダ";
    fs::create_directory(place);
    ASSERT_TRUE(fs::copy_file(D88_SAMPLE_PATH, place + "/ゲーム.d88"));
    const std::string image = windowsPath(place + "/ゲーム.d88");
    RunResult r = runAs(GetParam(), wine().lsExe, {image});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, image.size() + 9), image + ": 2 disks") << r.out;
    r = runAs(GetParam(), wine().unpackExe, {image});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(work() + "/001/GAME.BIN"));
    r = runAs(GetParam(), wine().getExe, {image, "--disk", "1", "-C", windowsPath(place + "/出力"), "MAP.DAT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(place + "/出力/MAP.DAT"));
    ASSERT_TRUE(writeFile(work() + "/NEW.BIN", pattern(40, 1)));
    r = runAs(GetParam(), wine().putExe, {image, "--disk", "0", "NEW.BIN"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = runAs(GetParam(), wine().putExe, {"--new", windowsPath(place + "/新しい.d88")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(place + "/新しい.d88"));
}

// ---- The console -------------------------------------------------------------
//
// With its standard streams on a terminal, wine gives a program a console
// that draws on that terminal in UTF-8, hiding the cursor for each update it
// makes ("\x1b[?25l"). So what a console shows can be read back, and how
// many pieces it was written in.

// The text a console drew: escape sequences and carriage returns taken out.
std::string shownText(const std::string& terminal) {
    std::string text;
    for (size_t i = 0; i < terminal.size(); i++) {
        if (terminal[i] == '\r') continue;
        if (terminal[i] == '\x1b' && i + 1 < terminal.size() && terminal[i + 1] == '[') {
            i += 2;
            while (i < terminal.size() && !std::isalpha((unsigned char)terminal[i])) i++;
            continue;
        }
        text += terminal[i];
    }
    return text;
}

size_t consoleUpdates(const std::string& terminal) {
    size_t count = 0;
    for (size_t at = terminal.find("\x1b[?25l"); at != std::string::npos;
         at = terminal.find("\x1b[?25l", at + 1))
        count++;
    return count;
}

// Console code pages: 932 and 1252 as the system's, and 65001 set with
// chcp in a console of the 1252 system.
class WindowsConsoles : public WindowsRun, public ::testing::WithParamInterface<int> {
protected:
    // Runs a program with both streams on a console.
    RunResult runOnConsole(const std::string& exe, const std::vector<std::string>& args) {
        int codePage = GetParam();
        setenv("WINEPREFIX", (wine().prefix + (codePage == 932 ? "-932" : "")).c_str(), 1);
        useCodePage(codePage == 932 ? 932 : 1252);
        std::vector<std::string> argv = {wine().loader, exe};
        argv.insert(argv.end(), args.begin(), args.end());
        if (codePage == 65001) {
            std::string line = "chcp 65001 >nul & " + windowsPath(exe);
            for (const std::string& arg : args) line += " " + arg;
            argv = {wine().loader, "cmd", "/c", line};
        }
        RunOptions options;
        options.stdoutTerminal = true;
        options.stderrTerminal = true;
        RunResult result = runProgram(argv, work(), options);
        setenv("WINEPREFIX", wine().prefix.c_str(), 1);
        unsetenv("LC_ALL");
        unsetenv("LOCPATH");
        return result;
    }
};
INSTANTIATE_TEST_SUITE_P(CodePages, WindowsConsoles, ::testing::Values(932, 1252, 65001));

// Japanese names and messages reach the console whole, as text, whatever
// its code page, a line at a time; the lines of both streams in the order
// they were written.
TEST_P(WindowsConsoles, ConsoleShowsWholeLinesAsText) {
    FsDisk d("KANA");
    d.addFile(0, "\x83\x5C\x83\x74\x83\x67", "BAS", 2, 1, 0, pattern(20, 1));  // ソフト
    d.addFile(1, "\xBF\xCC\xC4", "BAS", 2, 2, 0, pattern(21, 2));                // ｿﾌﾄ
    d.addFile(2, "\xBF\xCC\xC4", "bas", 2, 3, 0, pattern(22, 3));
    d.addFile(3, "\x95\x5C", "TXT", 2, 4, 0, pattern(23, 4));                      // 表
    ASSERT_TRUE(writeFile(folder / "kana.d88", buildImage({d.disk})));
    const std::string image = windowsPath(folder / "kana.d88");
    const std::string first = "ソフト.BAS    TRK:02 SEC:01 0000-0014 (0014)\n"
                              "ｿﾌﾄ.BAS       TRK:02 SEC:02 0000-0015 (0015)\n";
    const std::string last = "ｿﾌﾄ~1.bas     TRK:02 SEC:03 0000-0016 (0016)\n"
                             "表.TXT        TRK:02 SEC:04 0000-0017 (0017)\n";

    RunResult r = runOnConsole(wine().unpackExe, {image, "-d"});
    EXPECT_EQ(r.status, 1);
    std::string shown = shownText(r.terminalOut);
    EXPECT_NE(shown.find(first +
                         "ファイル ｿﾌﾄ.bas はこのホストでは ｿﾌﾄ.BAS と同じ名前になるため, "
                         "ｿﾌﾄ~1.bas として書き込みました.\n" +
                         last),
              std::string::npos)
        << shown;
    // Wine's console draws a write in one or a few updates, never one for
    // each of the 230 bytes.
    EXPECT_LT(consoleUpdates(r.terminalOut), 20u) << "written a byte at a time";

    r = runOnConsole(wine().lsExe, {image});
    shown = shownText(r.terminalOut);
    EXPECT_NE(shown.find("ソフト.BAS    TRK:02 SEC:01 0000-0014 (0014)  whole\n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("表.TXT        TRK:02 SEC:04 0000-0017 (0017)  whole\n"), std::string::npos)
        << shown;

    fs::remove_all(work());
    fs::create_directory(work());
    r = runOnConsole(wine().getExe, {image, "-C", "out", "*"});
    EXPECT_EQ(r.status, 1);
    shown = shownText(r.terminalOut);
    EXPECT_NE(shown.find(first +
                         "d88get: ｿﾌﾄ.bas: written as ｿﾌﾄ~1.bas: on this host its name is that of "
                         "ｿﾌﾄ.BAS, written before\n" +
                         last),
              std::string::npos)
        << shown;
}

// ---- Reasons ---------------------------------------------------------------

// Runs `body` while tests/windows_hold_file.cpp (built by scripts/wine.sh)
// holds `path` open without sharing it, as an emulator may hold an image.
// False when it did not take the file within a minute.
bool whileHeld(const std::string& path, const std::string& scratch,
               const std::function<void()>& body) {
    const std::string ready = scratch + "/held", release = scratch + "/release";
    std::vector<std::string> argv = {wine().loader, environment("D88_HOLD_EXE"), windowsPath(path),
                                     windowsPath(ready), windowsPath(release)};
    pid_t pid = fork();
    if (pid == 0) {
        int none = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; fd++) dup2(none, fd);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    for (int i = 0; i < 1200 && !fs::exists(ready); i++) usleep(50000);
    bool held = fs::exists(ready);
    if (held) body();
    writeFile(release, Bytes{});
    int status = 0;
    waitpid(pid, &status, 0);
    return held;
}

// What the programs give as the reason is the system's own, for what
// happened: an image another program holds without sharing it (never "No
// such file or directory"), a file where -C names a folder (never "Invalid
// argument"), an entry named as the image in other letters (never
// "Permission denied").
TEST_F(WindowsRun, ReasonsSayWhatHappened) {
    ASSERT_TRUE(fs::copy_file(D88_SAMPLE_PATH, folder / "held.d88"));
    const std::string held = windowsPath(folder / "held.d88");
    ASSERT_TRUE(writeFile(work() + "/NEW.BIN", pattern(40, 1)));
    std::vector<RunResult> runs;
    if (environment("D88_HOLD_EXE").empty()) {
        if (environment("D88_WINE_REQUIRED") == "1") FAIL() << "D88_HOLD_EXE is not set";
    } else {
        ASSERT_TRUE(whileHeld(folder / "held.d88", folder.path(), [&] {
            runs.push_back(run(wine().putExe, {held, "NEW.BIN"}));
            runs.push_back(run(wine().lsExe, {held}));
            runs.push_back(run(wine().getExe, {held, "HELLO.BAS"}));
        }));
        const std::string reason = "cannot open: " + sharingViolation + "\n";
        EXPECT_EQ(runs[0].status, 1);
        EXPECT_EQ(runs[0].err, "d88put: " + held + ": " + reason);
        EXPECT_EQ(runs[1].status, 1);
        EXPECT_EQ(runs[1].err, "d88ls: " + held + ": " + reason);
        EXPECT_EQ(runs[2].status, 1);
        EXPECT_EQ(runs[2].err, "d88get: " + held + ": " + reason);
        EXPECT_TRUE(readText(folder / "held.d88") == readText(D88_SAMPLE_PATH));
    }

    ASSERT_TRUE(writeFile(work() + "/afile", Bytes{'x'}));
    RunResult r = run(wine().getExe, {held, "--disk", "0", "-C", "afile", "HELLO.BAS"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88get: cannot enter the folder afile: Not a directory\n");

    // game.d88 holds GAME.D88: on Windows the same name.
    FsDisk d("GAME");
    d.addFile(0, "GAME", "D88", 2, 1, 0, pattern(50, 1));
    d.addFile(1, "MAIN", "BAS", 2, 2, 0, pattern(51, 2));
    const Bytes game = buildImage({d.disk});
    ASSERT_TRUE(writeFile(work() + "/game.d88", game));
    r = run(wine().getExe, {"game.d88", "GAME.D88", "MAIN.BAS"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88get: cannot write GAME.D88: that is the image being read\n");
    EXPECT_EQ(r.out, "MAIN.BAS      TRK:02 SEC:02 0000-0033 (0033)\n");
    r = run(wine().unpackExe, {"game.d88", "-d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, writeFailed("GAME.D88"));
    EXPECT_TRUE(readText(work() + "/game.d88") == text(game));
}

// Two d88put on one image at once: the second waits for the first, and
// both files are in the image afterwards, round after round.
TEST_F(WindowsRun, TwoWritersAtOnceBothFinish) {
    const std::string image = windowsPath(folder / "two.d88");
    ASSERT_EQ(run(wine().putExe, {"--new", image}).status, 0);
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string a = "A" + std::to_string(round) + ".BIN", b = "B" + std::to_string(round) + ".BIN";
        ASSERT_TRUE(writeFile(work() + "/" + a, pattern(300, unsigned(round))));
        ASSERT_TRUE(writeFile(work() + "/" + b, pattern(301, unsigned(round))));
        std::string put = "'" + wine().loader + "' '" + wine().putExe + "' '" + image + "' ";
        RunResult r = runProgram({"/bin/sh", "-c",
                                  put + a + " & one=$!; " + put + b + " & two=$!; " +
                                      "wait $one; first=$?; wait $two; second=$?; "
                                      "echo \"$first $second\""},
                                 work());
        EXPECT_EQ(r.out.substr(r.out.size() - 4), "0 0\n") << r.out << r.err;
    }
    fs::create_directory(folder / "native");
    ASSERT_EQ(runProgram({D88UNPACK_PATH, folder / "two.d88", "-d"}, folder / "native").status, 0);
    EXPECT_EQ(snapshot(folder / "native").size(), 12u);
}

}  // namespace
