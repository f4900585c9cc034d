// SPDX-License-Identifier: MIT
// The page's view of an image and the files it hands out (web/page_view.h),
// built natively: the names its zips and links give the files.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "programs/d88ls/d88ls.h"
#include "tests/d88_builder.h"
#include "tests/hu_basic_builder.h"
#include "tests/json_reader.h"
#include "tests/memory_image.h"
#include "tests/test_util.h"
#include "web/page_sectors.h"
#include "web/page_view.h"
#include "web/short_names.h"

using namespace d88;
using namespace d88test;

namespace {

// Names that Windows takes for one file (letter case, the dots that end a
// name, the characters written as '_'), and two that decode alike (bytes
// that are no character).
TestDisk foldingDisk() {
    FsDisk d("FOLDS");
    d.addFile(0, "A_B", "C", 2, 1, 0, pattern(10, 1));
    d.addFile(1, "A:B", "C", 2, 2, 0, pattern(11, 2));
    d.addFile(2, "abc", "BAS", 2, 3, 0, pattern(12, 3));
    d.addFile(3, "ABC", "BAS", 2, 4, 0, pattern(13, 4));
    d.addFile(4, "MAIN", "", 2, 5, 0, pattern(14, 5));
    d.addFile(5, "MAIN.", "", 2, 6, 0, pattern(15, 6));
    d.addFile(6, "X\x80", "TXT", 2, 7, 0, pattern(16, 7));
    d.addFile(7, "X\xA0", "TXT", 2, 8, 0, pattern(17, 8));
    d.addFile(8, "X_x80", "TXT", 2, 9, 0, pattern(18, 9));
    return d.disk;
}

// The paths of a manifest from unpackedFiles, in order.
std::vector<std::string> pathsOf(const std::string& manifest) {
    std::vector<std::string> paths;
    const std::string key = "\"path\":\"";
    for (size_t at = manifest.find(key); at != std::string::npos; at = manifest.find(key, at)) {
        at += key.size();
        paths.push_back(manifest.substr(at, manifest.find('"', at) - at));
    }
    return paths;
}

// The zips hold the names d88unpack writes on the host the page is for:
// on Windows a name that folds onto an earlier file's is kept apart under
// d88unpack's own name of its own; elsewhere only names whose text is alike
// are (X_x80, and X with the byte 0x80, which decodes to no character; two
// such bytes stay apart by their values). The links of the page's files
// give the same names.
TEST(PageView, ZipsKeepApartWhatTheHostWouldFoldTogether) {
    MemoryImage memory;
    D88Image image;
    ASSERT_TRUE(memory.open(image, buildImage({foldingDisk()})));
    struct Case {
        NameRule rule;
        std::vector<std::string> paths;
    };
    for (const Case& c :
         {Case{makeSafeWindowsName,
               {"000/", "000/A_B.C", "000/A_B~1.C", "000/abc.BAS", "000/ABC~1.BAS", "000/MAIN.",
                "000/MAIN~1..", "000/X_x80.TXT", "000/X_xa0.TXT", "000/X_x80~1.TXT"}},
          Case{makeSafePosixName,
               {"000/", "000/A_B.C", "000/A:B.C", "000/abc.BAS", "000/ABC.BAS", "000/MAIN.",
                "000/MAIN..", "000/X_x80.TXT", "000/X_xa0.TXT", "000/X_x80~1.TXT"}}}) {
        std::string manifest;
        std::vector<unsigned char> bytes;
        unpackedFiles(image, -1, -1, c.rule, &manifest, &bytes);
        EXPECT_EQ(pathsOf(manifest), c.paths);
        std::string view = describeImage(image, "folds.d88", c.rule);
        for (size_t i = 1; i < c.paths.size(); i++)
            EXPECT_NE(view.find("\"save_as\":\"" + c.paths[i].substr(4) + "\""), std::string::npos)
                << c.paths[i];
    }
}

// Names Windows refuses (devices) or changes (a dot at the end dropped), and
// plain ones.
TestDisk devicesDisk() {
    FsDisk d("DEVICES");
    d.addFile(0, "CON", "BAS", 2, 1, 0, pattern(10, 1));
    d.addFile(1, "nul", "txt", 2, 2, 0, pattern(11, 2));
    d.addFile(2, "AUX", "", 2, 3, 0, pattern(12, 3));
    d.addFile(3, "MAIN.", "", 2, 4, 0, pattern(13, 4));
    d.addFile(4, "PLAIN", "TXT", 2, 5, 0, pattern(14, 5));
    return d.disk;
}

// Each file's entry number and state in a JSON text of the page's view, or of
// d88ls's findings.
std::vector<std::pair<long long, std::string>> statesOf(const std::string& json) {
    d88json::JsonDocument document;
    EXPECT_TRUE(document.read(json)) << json;
    std::vector<std::pair<long long, std::string>> states;
    const auto* disks = document.find(document.root(), "disks");
    if (disks == nullptr) return states;
    document.forEach(*disks, [&](const d88json::JsonDocument::Node& disk) {
        const auto* files = document.find(disk, "files");
        if (files == nullptr) return;
        document.forEach(*files, [&](const d88json::JsonDocument::Node& file) {
            const auto* entry = document.find(file, "entry");
            const auto* state = document.find(file, "state");
            if (entry != nullptr && state != nullptr)
                states.emplace_back(entry->integer, state->text);
        });
    });
    return states;
}

// One rule for the names a host refuses or changes: the page's view and its
// findings (d88ls's JSON, run in the page under the same rule) tell the same
// state for every file, on Windows as elsewhere.
TEST(PageView, ViewAndFindingsNameFilesByOneRule) {
    TempFolder folder;
    std::string path = folder / "devices.d88";
    ASSERT_TRUE(writeFile(path, buildImage({devicesDisk()})));
    struct Case {
        const char* host;
        NameRule rule;
        const char* conState;  // CON.BAS, a device on Windows
    };
    const Case cases[] = {{"Windows", makeSafeWindowsName, "name_refused"},
                          {"POSIX", makeSafePosixName, "whole"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        MemoryImage memory;
        D88Image image;
        ASSERT_TRUE(memory.open(image, buildImage({devicesDisk()})));
        std::string view = describeImage(image, "devices.d88", c.rule);

        std::vector<std::string> arguments = {"d88ls", "--json", path};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ASSERT_NE(err, nullptr);
        runList(int(arguments.size()), argv.data(), image, out, err, c.rule);
        std::string findings;
        std::rewind(out);
        for (int ch; (ch = std::fgetc(out)) != EOF;) findings += char(ch);
        std::fclose(out);
        std::fclose(err);

        auto viewStates = statesOf(view);
        auto findingStates = statesOf(findings);
        EXPECT_EQ(viewStates, findingStates) << view << "\n" << findings;
        ASSERT_EQ(findingStates.size(), 5u) << findings;
        EXPECT_EQ(findingStates[0].second, c.conState);
        EXPECT_EQ(findingStates[1].second, c.conState) << "nul.txt";
        EXPECT_EQ(findingStates[2].second, c.conState) << "AUX";
        EXPECT_EQ(findingStates[4].second, "whole");
    }
}

// A Hu-BASIC disk: a binary with its addresses and a date, a folder, and in
// it a hidden read-only text file.
HuDisk huDisk() {
    HuDisk d;
    const Bytes stamp = {0x22, 0x23, 0x02, 0x21, 0x33, 0x00};  // 2022-02-02 21:33:00
    d.writeChain({2}, pattern(700, 1));
    d.setEntry(0, HuDisk::entry(0x01, "PROG", "BIN", 2, 700, 0xC000, 0xC003, stamp));
    d.makeFolderCluster(10);
    d.setEntry(1, HuDisk::entry(0x80, "SUB", "", 10));
    d.writeChain({11}, pattern(300, 4));
    d.setEntry(0, HuDisk::entry(0x01 | 0x10 | 0x40, "INNER", "BIN", 11, 300), 10 * 16);
    return d;
}

// A disk of a format read here is shown by that format's files, with their
// paths, sizes and attributes, and not by what this file system's reading
// makes of it; each is handed out with its bytes, in its folders.
TEST(PageView, AForeignDiskShowsAndHandsOutItsFormatsFiles) {
    MemoryImage memory;
    D88Image image;
    ASSERT_TRUE(memory.open(image, buildImage({huDisk().disk})));
    std::string view = describeImage(image, "hu.d88", makeSafePosixName);
    d88json::JsonDocument document;
    ASSERT_TRUE(document.read(view)) << view;
    const auto* disks = document.find(document.root(), "disks");
    ASSERT_NE(disks, nullptr);
    struct Shown {
        std::string path;
        long long size;
        bool folder;
        std::string type;
        long long load;
        bool hidden;
        std::string saveAs;
    };
    std::vector<Shown> shown;
    size_t nativeFiles = 0;
    document.forEach(*disks, [&](const d88json::JsonDocument::Node& disk) {
        nativeFiles += size_t(document.find(disk, "files")->count);
        const auto* files = document.find(disk, "format_files");
        if (files == nullptr) return;
        document.forEach(*files, [&](const d88json::JsonDocument::Node& file) {
            const auto* attributes = document.find(file, "attributes");
            const auto* type = document.find(*attributes, "type");
            const auto* load = document.find(*attributes, "load_address");
            const auto* saveAs = document.find(file, "save_as");
            shown.push_back({document.find(file, "path")->text,
                             document.find(file, "size")->integer,
                             document.find(file, "folder")->boolean,
                             type->kind == d88json::JsonDocument::String ? type->text : "",
                             load->kind == d88json::JsonDocument::Number ? load->integer : -1,
                             document.find(*attributes, "hidden")->boolean,
                             saveAs->kind == d88json::JsonDocument::String ? saveAs->text : ""});
        });
    });
    EXPECT_EQ(nativeFiles, 0u) << view;
    ASSERT_EQ(shown.size(), 3u) << view;
    EXPECT_EQ(shown[0].path, "PROG.BIN");
    EXPECT_EQ(shown[0].size, 700);
    EXPECT_EQ(shown[0].load, 0xC000);
    EXPECT_EQ(shown[0].saveAs, "PROG.BIN");
    EXPECT_EQ(shown[1].path, "SUB");
    EXPECT_TRUE(shown[1].folder);
    EXPECT_EQ(shown[2].path, "SUB/INNER.BIN");
    EXPECT_EQ(shown[2].size, 300);
    EXPECT_TRUE(shown[2].hidden);
    EXPECT_EQ(shown[2].saveAs, "INNER.BIN");
    EXPECT_NE(view.find("\"date\":\"2022-02-02 21:33:00\""), std::string::npos) << view;

    std::string manifest;
    std::vector<unsigned char> bytes;
    formatFiles(image, 0, nullptr, -1, makeSafePosixName, &manifest, &bytes);
    EXPECT_EQ(pathsOf(manifest),
              (std::vector<std::string>{"000/", "000/PROG.BIN", "000/SUB/", "000/SUB/INNER.BIN"}));
    Bytes both = pattern(700, 1);
    Bytes inner = pattern(300, 4);
    both.insert(both.end(), inner.begin(), inner.end());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), both);

    // Chosen files: a folder and a number past the list are left out.
    const int chosen[] = {2, 1, 9, -1};
    formatFiles(image, 0, chosen, 4, makeSafePosixName, &manifest, &bytes);
    EXPECT_EQ(pathsOf(manifest), std::vector<std::string>{"000/SUB/INNER.BIN"});
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), inner);
    formatFiles(image, 1, chosen, 1, makeSafePosixName, &manifest, &bytes);
    EXPECT_EQ(manifest, "[]");
}

// A file of a foreign format that is not whole is damage of the image, on
// the page as in d88ls: its state says what reading found, and the image's
// verdict is d88ls's.
TEST(PageView, AForeignFileNotWholeMakesTheVerdictD88lsGives) {
    HuDisk hu = huDisk();
    hu.dropSector(2 * 16 + 1);  // PROG.BIN's second sector
    TempFolder folder;
    std::string path = folder / "hu.d88";
    ASSERT_TRUE(writeFile(path, buildImage({hu.disk})));
    MemoryImage memory;
    D88Image image;
    ASSERT_TRUE(memory.open(image, buildImage({hu.disk})));
    std::string view = describeImage(image, "hu.d88", makeSafePosixName);
    EXPECT_NE(view.find("\"path\":\"PROG.BIN\",\"path_hex\":\"50524f472e42494e\",\"folder\":"
                        "false,\"size\":700,\"state\":\"sector_missing\""),
              std::string::npos)
        << view;

    std::vector<std::string> arguments = {"d88ls", "--json", path};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    runList(int(arguments.size()), argv.data(), image, out, err, makeSafePosixName);
    std::string findings;
    std::rewind(out);
    for (int ch; (ch = std::fgetc(out)) != EOF;) findings += char(ch);
    std::fclose(out);
    std::fclose(err);
    d88json::JsonDocument viewDocument, findingsDocument;
    ASSERT_TRUE(viewDocument.read(view));
    ASSERT_TRUE(findingsDocument.read(findings)) << findings;
    const auto* viewStatus = viewDocument.find(viewDocument.root(), "status");
    const auto* listedStatus = findingsDocument.find(findingsDocument.root(), "status");
    ASSERT_NE(viewStatus, nullptr);
    ASSERT_NE(listedStatus, nullptr) << findings;
    EXPECT_EQ(listedStatus->text, "damaged");
    EXPECT_EQ(viewStatus->text, listedStatus->text);
}

// A disk whose track 3 holds a sector in doubt, a foreign record and a gap
// where an ID is missing, beside a file's run on track 2.
TestDisk sectorsDisk() {
    FsDisk d("SECTORS");
    d.addFile(0, "RUN", "BIN", 2, 1, 0x8000, pattern(600, 9));
    std::vector<Sector>& track = d.disk.tracks.at(3);
    track[3].deletedMark = 0x10;
    track[3].status = 0xB0;
    track[3].data = pattern(256, 7);
    Sector foreign;
    foreign.c = 1;
    foreign.h = 1;
    foreign.r = 0x20;
    foreign.n = 0;
    foreign.data = pattern(128, 5);
    track.push_back(foreign);
    d.disk.dropSector(3, 6);
    return d.disk;
}

long long integerOf(const d88json::JsonDocument& document, const char* key) {
    const auto* node = document.find(document.root(), key);
    return node != nullptr ? node->integer : -1;
}

// A sector is the record the map draws in that column, its bytes those the
// image stores at its data offset; a track is every record's data in
// stored order, foreign ones included.
TEST(PageSectors, MapCellsAndTracksGiveTheStoredBytes) {
    TestDisk disk = sectorsDisk();
    Bytes built = buildImage({disk});
    MemoryImage memory;
    D88Image image;
    ASSERT_TRUE(memory.open(image, built));
    std::string facts;
    std::vector<unsigned char> bytes;
    auto storedAt = [&](long long offset, size_t size) {
        return std::vector<unsigned char>(built.begin() + offset, built.begin() + offset + long(size));
    };

    struct Case {
        int track, column;
        const char* role;
        int r;          // the record's R
        size_t length;  // bytes of data
        long long file;
    };
    const Case cases[] = {
        {2, 0, "file", 1, 256, 0},       // the file's first sector
        {2, 2, "file", 3, 256, 0},       // its last, 88 bytes of it the file's
        {3, 3, "free_data", 4, 256, -1},  // in doubt: deleted data, CRC error
        {3, 15, "free", 16, 256, -1},    // the shape's last ID: R 6 dropped, R 16 still 16th
        {3, 16, "foreign", 0x20, 128, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("track " + std::to_string(c.track) + " column " + std::to_string(c.column));
        ASSERT_TRUE(mapSectorBytes(image, 0, c.track, c.column, &facts, &bytes));
        d88json::JsonDocument document;
        ASSERT_TRUE(document.read(facts)) << facts;
        EXPECT_EQ(document.find(document.root(), "role")->text, c.role);
        EXPECT_EQ(integerOf(document, "r"), c.r);
        EXPECT_EQ(integerOf(document, "file"), c.file);
        ASSERT_EQ(bytes.size(), c.length);
        EXPECT_EQ(bytes, storedAt(integerOf(document, "offset"), c.length));
    }
    ASSERT_TRUE(mapSectorBytes(image, 0, 3, 3, &facts, &bytes));
    EXPECT_NE(facts.find("\"deleted\":16,\"status\":176"), std::string::npos) << facts;

    // The missing ID: its place on the map, no bytes.
    ASSERT_TRUE(mapSectorBytes(image, 0, 3, 5, &facts, &bytes));
    EXPECT_NE(facts.find("\"missing\":true,\"r\":6,\"role\":\"missing\""), std::string::npos) << facts;
    EXPECT_TRUE(bytes.empty());

    ASSERT_TRUE(trackBytes(image, 0, 3, &facts, &bytes));
    Bytes expected;
    for (const Sector& sector : disk.tracks.at(3))
        expected.insert(expected.end(), sector.data.begin(), sector.data.end());
    EXPECT_EQ(bytes, std::vector<unsigned char>(expected.begin(), expected.end()));
    EXPECT_NE(facts.find("\"records\":16"), std::string::npos) << facts;

    // What the map does not draw is refused, with nothing handed out.
    for (auto [index, track, column] : {std::tuple{1, 2, 0}, std::tuple{-1, 2, 0},
                                       std::tuple{0, 200, 0}, std::tuple{0, 2, 16},
                                       std::tuple{0, 3, 17}, std::tuple{0, 2, -1}}) {
        EXPECT_FALSE(mapSectorBytes(image, index, track, column, &facts, &bytes));
        EXPECT_TRUE(bytes.empty());
    }
    EXPECT_FALSE(trackBytes(image, 0, 200, &facts, &bytes));
    EXPECT_FALSE(trackBytes(image, 1, 3, &facts, &bytes));
}

// The list's columns: each file's size, start and addresses, as its entry
// stores them.
TEST(PageView, FilesCarryTheirEntryFields) {
    MemoryImage memory;
    D88Image image;
    ASSERT_TRUE(memory.open(image, buildImage({sectorsDisk()})));
    std::string view = describeImage(image, "sectors.d88", makeSafePosixName);
    EXPECT_NE(view.find("\"size\":600,\"track\":2,\"sector\":1,\"load\":32768,\"end\":33368,"),
              std::string::npos)
        << view;
}

}  // namespace

// A disk of another format whose bytes read as two implausible entries (a
// name with a control byte, a run inside the directory) and one plausible
// file: only the plausible one is offered, in the list and in the zips.
TestDisk garbageDisk() {
    FsDisk d("GARBAGE");
    d.addFile(0, "GOOD", "TXT", 2, 1, 0, pattern(100, 1));
    d.addFile(1, "A\x01" "B", "BIN", 2, 2, 0, pattern(200, 2));
    d.setEntry(2, FsDisk::entry("INDIR", "DAT", 1, 1, 0x0000, 0x0200));
    return d.disk;
}

// Entries recognition calls implausible on a disk of another format are not
// offered as files; a disk whose format is read gives that format's files in
// the image's zip, as its list shows them.
TEST(PageView, GarbageEntriesOfAnotherFormatAreNotOffered) {
    MemoryImage memory;
    D88Image image;
    ASSERT_TRUE(memory.open(image, buildImage({garbageDisk(), huDisk().disk})));
    std::string view = describeImage(image, "garbage.d88", makeSafePosixName);
    ASSERT_NE(view.find("\"kind\":\"another_format\""), std::string::npos) << view;
    EXPECT_NE(view.find("\"save_as\":\"GOOD.TXT\""), std::string::npos) << view;
    EXPECT_EQ(view.find("\"save_as\":\"A"), std::string::npos) << view;
    EXPECT_EQ(view.find("\"save_as\":\"INDIR.DAT\""), std::string::npos) << view;

    std::string manifest;
    std::vector<unsigned char> bytes;
    unpackedFiles(image, -1, -1, makeSafePosixName, &manifest, &bytes);
    EXPECT_EQ(pathsOf(manifest),
              (std::vector<std::string>{"000/", "000/GOOD.TXT", "001/", "001/PROG.BIN", "001/SUB/",
                                        "001/SUB/INNER.BIN"}));
    EXPECT_EQ(bytes.size(), 100u + 700u + 300u);
    unpackedFiles(image, 0, 2, makeSafePosixName, &manifest, &bytes);
    EXPECT_EQ(manifest, "[]") << "the entry in the directory is not handed out alone either";
}

// A name too long for an entry is offered one that fits, 6.3 bytes, unique
// on the disk (letter case aside), never cutting a kanji in two.
TEST(PageView, ATooLongNameIsOfferedOneThatFits) {
    struct Case {
        std::string name;
        std::vector<std::string> taken;
        std::string offered;
    };
    const Case cases[] = {
        {"NEWFILE.TXT", {}, "NEWFIL.TXT"},
        {"NEWFILE.TXT", {"newfil.txt"}, "NEWFI1.TXT"},
        {"NEWFILE.TXT", {"NEWFIL.TXT", "NEWFI1.TXT"}, "NEWFI2.TXT"},
        {"DATA.TEXT", {}, "DATA.TEX"},
        {"LONGNAME", {}, "LONGNA"},
        {"a.b.LONGNAME.BASIC", {}, "a.b.LO.BAS"},
        // A漢字漢字 is 9 bytes: the third kanji would be cut in two.
        {"A\x8a\xbf\x8e\x9a\x8a\xbf\x8e\x9a.TXT", {}, "A\x8a\xbf\x8e\x9a.TXT"},
        {".PROFILE", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shorterEntryName(c.name, c.taken), c.offered) << c.name;
}
