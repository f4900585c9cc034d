// SPDX-License-Identifier: MIT
// The Windows programs, cross-built with MinGW-w64, run under wine: each .exe
// runs in a fresh folder on the sample and on built images, with its status,
// both streams and the folder tree compared whole, as the Linux programs are
// in cli_test and d88ls_test.
//
// Environment (bash scripts/wine.sh sets all of it):
//   D88UNPACK_EXE, D88LS_EXE,
//   D88PUT_EXE, D88GET_EXE    the .exe files to run
//   WINE                      wine's loader (default: /usr/lib/wine/wine64,
//                             then wine64 or wine in /usr/bin)
//   WINEPREFIX                wine's folder (default: wine-prefix in the build
//                             tree; never the one in $HOME)
//   D88_WINE_REQUIRED=1       a missing loader or .exe fails the tests instead
//                             of skipping them

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

// The wine set-up shared by every test: found once, and started once so that
// creating the prefix (its first run takes seconds and prints notices) never
// falls inside a compared run.
struct Wine {
    std::string loader, unpackExe, lsExe, putExe, getExe;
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
    if (!isExecutable(wine.loader)) {
        wine.problem = "no wine loader (install Debian's wine64, or set WINE)";
        return wine;
    }
    for (const std::string* exe : {&wine.unpackExe, &wine.lsExe, &wine.putExe, &wine.getExe}) {
        if (exe->empty() || !fs::is_regular_file(*exe)) {
            wine.problem = "set D88UNPACK_EXE, D88LS_EXE, D88PUT_EXE and D88GET_EXE to the "
                           "cross-built programs (bash scripts/wine.sh builds and runs them)";
            return wine;
        }
    }
    std::string prefix = environment("WINEPREFIX");
    if (prefix.empty()) prefix = D88_WINE_PREFIX;
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);

    TempFolder scratch;
    fs::create_directory(scratch / "work");
    RunResult started = runProgram({wine.loader, wine.lsExe, "--version"}, scratch / "work");
    if (started.status != 0) {
        wine.problem = "wine could not run " + wine.lsExe + " (status " +
                       std::to_string(started.status) + "): " + started.err;
        wine.broken = true;
    }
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

    TempFolder folder;
};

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
Disk forbiddenNamesDisk() {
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

}  // namespace
