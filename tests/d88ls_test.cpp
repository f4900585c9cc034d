// SPDX-License-Identifier: MIT
// End-to-end tests of d88ls: the built program run on images built here,
// its listing compared whole, its JSON read back by a strict parser, and its
// whole-file lines compared with what d88unpack prints for the same image.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/d88_builder.h"
#include "programs/shared/sha1.h"
#include "tests/hostile_images.h"
#include "tests/hu_basic_builder.h"
#include "tests/json_reader.h"
#include "tests/run_program.h"
#include "tests/test_util.h"

using namespace d88test;
namespace fs = std::filesystem;

namespace {

// ---- The --json output, read by the shared strict reader into a tree -------

struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    std::string number;                              // as written
    std::u32string text;                             // code points
    std::vector<Json> items;                         // Array
    std::vector<std::pair<std::string, Json>> members;  // Object, keys ASCII

    const Json& operator[](const std::string& key) const {
        for (const auto& [k, v] : members)
            if (k == key) return v;
        ADD_FAILURE() << "no member " << key;
        static const Json none;
        return none;
    }
    const Json& operator[](size_t i) const {
        if (i < items.size()) return items[i];
        ADD_FAILURE() << "no item " << i;
        static const Json none;
        return none;
    }
    bool has(const std::string& key) const {
        for (const auto& member : members)
            if (member.first == key) return true;
        return false;
    }
    long integer() const {
        EXPECT_EQ(kind, Number);
        return std::strtol(number.c_str(), nullptr, 10);
    }
    // The string read back as bytes: each code point U+0000 to U+00FF is one.
    std::string bytes() const {
        EXPECT_EQ(kind, String);
        std::string out;
        for (char32_t c : text) {
            EXPECT_LE(c, 0xFFu);
            out.push_back(char(c));
        }
        return out;
    }
};

// Reads `text` with the shared strict reader and copies it into a tree.
void copyNode(const d88json::JsonDocument& document, const d88json::JsonDocument::Node& node,
              Json* out) {
    using Node = d88json::JsonDocument::Node;
    out->kind = Json::Kind(int(node.kind));
    out->boolean = node.boolean;
    out->number = node.written;
    out->text = node.codePoints;
    document.forEach(node, [&](const Node& child) {
        Json copy;
        copyNode(document, child, &copy);
        if (node.kind == d88json::JsonDocument::Object)
            out->members.emplace_back(child.key, std::move(copy));
        else
            out->items.push_back(std::move(copy));
    });
}

bool readJson(const std::string& text, Json* value) {
    static d88json::JsonDocument document;
    if (!document.read(text)) return false;
    copyNode(document, document.root(), value);
    return true;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Reads JSON Lines output strictly; every line must be one object.
std::vector<Json> readJsonLines(const std::string& out) {
    std::vector<Json> objects;
    EXPECT_TRUE(out.empty() || out.back() == '\n');
    for (const std::string& line : splitLines(out)) {
        Json value;
        EXPECT_TRUE(readJson(line, &value)) << line;
        EXPECT_EQ(value.kind, Json::Object) << line;
        objects.push_back(std::move(value));
    }
    return objects;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The two lines that open a disk of this file system made by FsDisk: its
// header with the measured geometry, and what it holds.
std::string fsDiskLines(const std::string& header, int tracks, const std::string& kind) {
    return header + ", " + std::to_string(tracks) +
           " tracks: 16 sectors of 256 bytes, double density\n" + kind + "\n";
}
std::string plausible(int entries) {
    return "this file system: the directory reads and its " + std::to_string(entries) +
           (entries == 1 ? " entry is plausible" : " entries are plausible");
}
const std::string blank =
    "blank: the directory is empty and unwritten, and no sector of track 2 and later holds data";

class LsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(work());
        fs::create_directory(unpackFolder());
    }

    std::string work() const { return folder / "work"; }
    std::string unpackFolder() const { return folder / "unpacked"; }
    std::string imagePath(const std::string& name = "image.d88") const { return folder / name; }

    void writeImage(const std::vector<TestDisk>& disks, const std::string& name = "image.d88") {
        ASSERT_TRUE(writeFile(imagePath(name), buildImage(disks)));
    }

    // Runs d88ls with `args`, in a folder that must stay empty, and checks
    // that the images it was given are unchanged.
    // Names are shown as raw bytes, as d88unpack prints them, in the C
    // locale the tests run d88ls in unless they ask for another.
    RunResult ls(const std::vector<std::string>& args, const std::string& locale = "C") {
        std::map<std::string, std::string> before;
        for (const std::string& a : args)
            if (fs::is_regular_file(a)) before[a] = readText(a);
        std::vector<std::string> argv = {D88LS_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = {"LC_ALL=" + locale};
        RunResult r = runProgram(argv, work(), options);
        EXPECT_TRUE(snapshot(work()).empty()) << "d88ls wrote into its folder";
        for (const auto& [path, bytes] : before) EXPECT_EQ(readText(path), bytes) << path;
        return r;
    }

    // Runs d88unpack -d on the image and returns its standard output.
    std::string unpackListing(const std::string& image) {
        return runProgram({D88UNPACK_PATH, image, "-d"}, unpackFolder()).out;
    }

    // Every listing line d88unpack prints is, byte for byte, the start of a
    // d88ls line, followed by the state; and d88ls lists no other file in a
    // state that d88unpack writes.
    void expectSameListing(const std::string& unpackOut, const std::string& lsOut) {
        std::vector<std::string> written;
        for (const std::string& line : splitLines(lsOut)) {
            size_t at = line.find(")  ");
            if (at == std::string::npos) continue;
            std::string state = line.substr(at + 3);
            for (const char* writes : {"whole", "partial", "suspect", "another format"})
                if (state.rfind(writes, 0) == 0) written.push_back(line.substr(0, at + 1) + "\n");
        }
        std::string joined;
        for (const std::string& line : written) joined += line;
        EXPECT_EQ(joined, unpackOut);
    }

    TempFolder folder;
};

// ---- Whole images -----------------------------------------------------------

TEST_F(LsTest, WholeImageListsLikeTheUnpacker) {
    FsDisk a("GAME DISK A");
    a.addFile(0, "MAIN", "BAS", 2, 1, 0x0000, pattern(700, 1));
    a.addFile(1, "LOADER", "BIN", 3, 16, 0xC000, pattern(600, 2));  // track 3 on to track 4
    a.addFile(2, "\x83Q\x81[", "DAT", 6, 1, 0x8000, pattern(0x1234, 3));
    a.addFile(3, "", "BIN", 9, 1, 0x0100, pattern(1, 4));            // ".BIN"
    FsDisk b("B");
    b.disk.mediaType = 0x10;
    b.addFile(0, "README", "TXT", 10, 5, 0x0100, pattern(768, 5));
    FsDisk c("SIXTEEN BYTES!!!", 4);
    c.disk.mediaType = 0x30;
    writeImage({a.disk, b.disk, c.disk});

    RunResult r = ls({imagePath()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, imagePath() + ": 3 disks\n" +
                     fsDiskLines("disk 000 [GAME DISK A] 2D (0x00), 348848 bytes", 80, plausible(4)) +
                     "MAIN.BAS      TRK:02 SEC:01 0000-02bc (02bc)  whole\n"
                     "LOADER.BIN    TRK:03 SEC:10 c000-c258 (0258)  whole\n"
                     "\x83Q\x81[.DAT      TRK:06 SEC:01 8000-9234 (1234)  whole\n"
                     ".BIN          TRK:09 SEC:01 0100-0101 (0001)  whole\n" +
                     fsDiskLines("disk 001 [B] 2DD (0x10), 348848 bytes", 80, plausible(1)) +
                     "note: the media byte says 2DD, but the tracks fit 2D: 327680 bytes, up to "
                     "4096 on a track\n"
                     "README.TXT    TRK:0a SEC:05 0100-0400 (0300)  whole\n" +
                     fsDiskLines("disk 002 [SIXTEEN BYTES!!!] 0x30, 18096 bytes", 4, blank) +
                         imagePath() + ": ok: 5 whole files\n");
    expectSameListing(unpackListing(imagePath()), r.out);
}

TEST_F(LsTest, ImageEndIsComparedWithTheDisks) {
    FsDisk a("A", 4), b("B", 4);
    a.addFile(0, "A", "", 2, 1, 0, pattern(10, 1));
    b.addFile(0, "B", "", 2, 1, 0, pattern(10, 2));
    Bytes whole = buildImage({a.disk, b.disk});  // two disks of 18,096 bytes
    Bytes padded = whole;
    padded.resize(whole.size() + 100, 0);
    // Cut inside disk A, after its file: disk B's header is gone with the rest.
    Bytes cut(whole.begin(), whole.begin() + 10000);

    ASSERT_TRUE(writeFile(imagePath("padded.d88"), padded));
    ASSERT_TRUE(writeFile(imagePath("cut.d88"), cut));
    const std::string fileA = "A.            TRK:02 SEC:01 0000-000a (000a)  whole\n";
    const std::string fileB = "B.            TRK:02 SEC:01 0000-000a (000a)  whole\n";

    RunResult r = ls({imagePath("padded.d88")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, imagePath("padded.d88") + ": 2 disks\n" +
                         fsDiskLines("disk 000 [A] 2D (0x00), 18096 bytes", 4, plausible(1)) + fileA +
                         fsDiskLines("disk 001 [B] 2D (0x00), 18096 bytes", 4, plausible(1)) + fileB +
                         "100 bytes after the last disk\n" + imagePath("padded.d88") +
                         ": ok: 2 whole files\n");

    r = ls({imagePath("cut.d88")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, imagePath("cut.d88") + ": 1 disk\n" +
                         "disk 000 [A] 2D (0x00), 18096 bytes, 4 tracks: 3 to 16 sectors of 256 "
                         "bytes, double density, 1 track without a readable record\n" +
                         plausible(1) + "\n" + fileA +
                         "layout clash: disk 000 track 002 record 01.00.03.01 at 0x26d0 runs past "
                         "the end of the file at 0x2710\n"
                         "image cut short: disk 000 ends 8096 bytes past the end of the file\n" +
                         imagePath("cut.d88") +
                         ": damaged: 1 whole file, cut short, 1 layout clash\n");

    r = ls({"--json", imagePath("cut.d88"), imagePath("padded.d88")});
    std::vector<Json> lines = readJsonLines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["file_size"].integer(), 10000);
    EXPECT_EQ(lines[0]["disks_end"].integer(), 18096);
    EXPECT_EQ(lines[0]["cut_bytes"].integer(), 8096);
    EXPECT_EQ(lines[0]["status"].bytes(), "damaged");
    EXPECT_EQ(lines[1]["trailing_bytes"].integer(), 100);
    EXPECT_EQ(lines[1]["cut_bytes"].integer(), 0);
    EXPECT_EQ(lines[1]["status"].bytes(), "ok");
}

// ---- Damage -----------------------------------------------------------------

// Disk 0: a whole file, a partial one, a name that cannot be created, two
// entries d88unpack skips, and a second file of an earlier name. TestDisk 1: a
// directory with a sector missing. TestDisk 2: whole, but d88unpack never gets there.
std::vector<TestDisk> damagedImage() {
    FsDisk a("DAMAGED");
    a.addFile(0, "GOOD", "BIN", 2, 1, 0, pattern(300, 1));
    a.addFile(1, "BROKEN", "DAT", 3, 1, 0x1000, pattern(1024, 2));
    a.disk.dropSector(3, 3);  // BROKEN.DAT delivers its first two sectors only
    Bytes noName = FsDisk::entry("", "BIN", 2, 1, 0, 16);
    noName[0] = 0;                                            // an empty host name
    a.setEntry(2, noName);
    a.setEntry(3, FsDisk::entry("EMPTY", "", 2, 1, 0x100, 0x100));  // length 0
    a.setEntry(4, FsDisk::entry("GONE", "BIN", 100, 1, 0, 0x10));   // no track 100
    a.addFile(5, "GOOD", "BIN", 5, 1, 0, pattern(10, 3));
    FsDisk b("NODIR");
    b.disk.dropSector(1, 3);
    FsDisk c("LATER");
    c.addFile(0, "LAST", "BIN", 2, 1, 0, pattern(20, 4));
    return {a.disk, b.disk, c.disk};
}

TEST_F(LsTest, DamageIsListedAndGivesStatus2) {
    writeImage(damagedImage());
    const std::string good1 = "GOOD.BIN      TRK:02 SEC:01 0000-012c (012c)  whole";
    const std::string broken =
        "BROKEN.DAT    TRK:03 SEC:01 1000-1400 (0400)  partial: 512 of 1024 bytes readable";
    // The empty name and the run off the disk are odd entries: damage on a
    // disk of this file system. The odd entry is listed although d88unpack
    // skips it.
    const std::string refused =
        "              TRK:02 SEC:01 0000-0010 (0010)  not written: the name cannot be created; "
        "implausible entry: control bytes in the name";
    const std::string gone =
        "GONE.BIN      TRK:64 SEC:01 0000-0010 (0010)  skipped: first sector unreadable; "
        "implausible entry: run goes past the disk's last track";
    const std::string good2 =
        "GOOD.BIN      TRK:05 SEC:01 0000-000a (000a)  whole, replaces an earlier file of this disk";
    const std::string last =
        "LAST.BIN      TRK:02 SEC:01 0000-0014 (0014)  not reached by d88unpack";
    const std::string head =
        imagePath() + ": 3 disks\n" +
        "disk 000 [DAMAGED] 2D (0x00), 348576 bytes, 80 tracks: 15 to 16 sectors of 256 bytes, "
        "double density\n"
        "this file system: 2 of 6 entries implausible: control bytes in the name (1), run goes "
        "past the disk's last track (1)\n";
    const std::string disks12 =
        "disk 001 [NODIR] 2D (0x00), 348576 bytes, 80 tracks: 15 to 16 sectors of 256 bytes, "
        "double density\n"
        "this file system: track 1 holds 14 of the directory's 15 sectors\n"
        "directory unreadable: 512 of 3840 bytes read; d88unpack stops at this disk\n"
        "disk 002 [LATER] 2D (0x00), 348848 bytes, 80 tracks: 16 sectors of 256 bytes, double "
        "density, not reached by d88unpack\n" +
        plausible(1) + "\n";
    const std::string summary =
        imagePath() +
        ": damaged: 2 whole files, 1 partial file, 1 refused name, 2 implausible entries, 1 "
        "unreadable directory, 1 file not reached by d88unpack\n";

    RunResult r = ls({imagePath()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, head + good1 + "\n" + broken + "\n" + refused + "\n" + gone + "\n" + good2 +
                         "\n" + disks12 + last + "\n" + summary);

    // --all adds the skipped entries and every entry's raw fields, in stored order.
    RunResult all = ls({"--all", imagePath()});
    EXPECT_EQ(all.status, 2);
    EXPECT_EQ(all.out,
              head + good1 + "  raw 474f4f442020 42494e 02 01 0000 2c01 00\n" + broken +
                  "  raw 42524f4b454e 444154 03 01 0010 0014 00\n" + refused +
                  "  raw 002020202020 42494e 02 01 0000 1000 00\n"
                  "EMPTY.        TRK:02 SEC:01 0100-0100 (0000)  skipped: no data (end address "
                  "not after start)  raw 454d50545920 202020 02 01 0001 0001 00\n" +
                  gone + "  raw 474f4e452020 42494e 64 01 0000 1000 00\n" + good2 +
                  "  raw 474f4f442020 42494e 05 01 0000 0a00 00\n" + disks12 + last +
                  "  raw 4c4153542020 42494e 02 01 0000 1400 00\n" + summary);

    // d88unpack stops at disk 1, so only disk 0's files are compared.
    std::string firstDisk = r.out.substr(0, r.out.find("disk 001"));
    expectSameListing(unpackListing(imagePath()), firstDisk);
}

TEST_F(LsTest, DamageInJson) {
    writeImage(damagedImage());
    RunResult r = ls({"--json", "--all", imagePath()});
    EXPECT_EQ(r.status, 2);
    std::vector<Json> lines = readJsonLines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    const Json& image = lines[0];
    EXPECT_EQ(image["status"].bytes(), "damaged");
    EXPECT_EQ(image["whole_files"].integer(), 2);
    EXPECT_EQ(image["not_reached_files"].integer(), 1);
    EXPECT_EQ(image["implausible_entries"].integer(), 2);
    EXPECT_EQ(image["partial_files"].integer(), 1);
    EXPECT_EQ(image["refused_names"].integer(), 1);
    EXPECT_EQ(image["unreadable_directories"].integer(), 1);
    ASSERT_EQ(image["disks"].items.size(), 3u);

    const Json& files = image["disks"][0]["files"];
    ASSERT_EQ(files.items.size(), 6u);
    struct Expected {
        const char* name;
        const char* state;
        long readable;
        bool replaces;
    };
    const Expected expected[] = {{"GOOD.BIN", "whole", 300, false},
                                 {"BROKEN.DAT", "partial", 512, false},
                                 {"", "name_refused", 16, false},
                                 {"EMPTY.", "skipped", 0, false},
                                 {"GONE.BIN", "skipped", 0, false},
                                 {"GOOD.BIN", "whole", 10, true}};
    for (size_t k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        const Json& f = files[k];
        EXPECT_EQ(f["entry"].integer(), long(k));
        EXPECT_EQ(f["name"].bytes(), expected[k].name);
        EXPECT_EQ(f["state"].bytes(), expected[k].state);
        EXPECT_EQ(f["readable"].integer(), expected[k].readable);
        EXPECT_EQ(f["replaces_earlier"].boolean, expected[k].replaces);
        EXPECT_EQ(f["raw_hex"].bytes().size(), 32u);
    }
    EXPECT_EQ(files[1]["length"].integer(), 1024);
    EXPECT_EQ(files[3]["skip_reason"].bytes(), "no_data");
    EXPECT_EQ(files[4]["skip_reason"].bytes(), "first_sector_unreadable");

    const Json& noDir = image["disks"][1];
    EXPECT_FALSE(noDir["directory_readable"].boolean);
    EXPECT_EQ(noDir["directory_bytes"].integer(), 512);
    EXPECT_FALSE(noDir["unpack_reaches"].boolean) << "d88unpack stops at this disk";
    EXPECT_TRUE(noDir["unpack_stops_here"].boolean);
    EXPECT_EQ(noDir["kind"].bytes(), "this_file_system");
    EXPECT_TRUE(noDir["files"].items.empty());
    const Json& later = image["disks"][2];
    EXPECT_FALSE(later["unpack_reaches"].boolean);
    EXPECT_FALSE(later["unpack_stops_here"].boolean);
    EXPECT_TRUE(later["directory_readable"].boolean);
    EXPECT_EQ(later["files"][0]["state"].bytes(), "not_reached");
    EXPECT_EQ(later["files"][0]["state_if_reached"].bytes(), "whole");
}

// ---- Several images ---------------------------------------------------------

TEST_F(LsTest, SeveralImagesWithOneMissing) {
    FsDisk a("A");
    a.addFile(0, "A", "", 2, 1, 0, pattern(10, 1));
    writeImage({a.disk}, "good.d88");
    writeImage(damagedImage(), "damaged.d88");
    std::string good = imagePath("good.d88"), damaged = imagePath("damaged.d88");
    std::string missing = imagePath("missing.d88");

    // Missing or not an image at all (a folder): status 1, the others still listed.
    for (const std::string& absent : {missing, folder.path()}) {
        SCOPED_TRACE(absent);
        RunResult r = ls({good, absent, damaged});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "d88ls: " + absent + ": cannot open: " +
                             (absent == missing ? "No such file or directory" : "Is a directory") +
                             "\n");
        EXPECT_EQ(r.out.find(good + ": 1 disk\n"), 0u);
        EXPECT_NE(r.out.find(good + ": ok: 1 whole file\n" + damaged + ": 3 disks\n"),
                  std::string::npos);
    }

    // Without the missing one the damaged image decides the status.
    EXPECT_EQ(ls({good, damaged}).status, 2);
    EXPECT_EQ(ls({good, good}).status, 0);

    // JSON: one line per image named, in order, the missing one included.
    RunResult r = ls({"-j", good, missing, damaged});
    EXPECT_EQ(r.status, 1);
    std::vector<Json> lines = readJsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["image"].bytes(), good);
    EXPECT_EQ(lines[0]["status"].bytes(), "ok");
    EXPECT_EQ(lines[1]["image"].bytes(), missing);
    EXPECT_FALSE(lines[1]["opened"].boolean);
    EXPECT_EQ(lines[1]["status"].bytes(), "unopened");
    EXPECT_EQ(lines[2]["status"].bytes(), "damaged");
}

// ---- JSON for any bytes -----------------------------------------------------

// Sixteen small disks whose names hold every byte value 1 to 255, and a
// directory whose names hold every byte a name can carry, under an image
// path with quotes, a backslash, a control byte and a Latin-1 byte.
struct AllBytes {
    std::vector<TestDisk> disks;
    std::vector<std::string> diskNames;
    std::vector<std::string> entryNames;  // as decoded from each entry
};

AllBytes allBytesImage() {
    AllBytes all;
    for (int d = 0; d < 16; d++) {
        std::string name;
        for (int b = 16 * d + 1; b <= 16 * d + 16 && b <= 255; b++) name.push_back(char(b));
        all.diskNames.push_back(name);
        all.disks.push_back(FsDisk(name, 4).disk);
    }
    // Name bytes: everything but NUL and space, which end a field; 0xFF is
    // never first, where it would end the directory.
    std::string pool;
    for (int b = 1; b <= 255; b++)
        if (b != ' ') pool.push_back(char(b));
    FsDisk disk("FILES", 4);
    int k = 0;
    for (size_t at = 0; at < pool.size(); at += 9, k++) {
        std::string nine = pool.substr(at, 9);
        while (nine.size() < 9) nine.push_back('Z');
        std::string name = nine.substr(0, 6), ext = nine.substr(6);
        if ((unsigned char)name[0] == 0xFF) std::swap(name[0], name[1]);
        disk.setEntry(k, FsDisk::entry(name, ext, 2, 1, 0, 1));
        all.entryNames.push_back(name + "." + ext);
    }
    // A NUL inside a name ends the host name there.
    disk.setEntry(k, FsDisk::entry(std::string("AB\0CD", 5), "E", 2, 1, 0, 1));
    all.entryNames.push_back("AB");
    all.disks.push_back(disk.disk);
    return all;
}

TEST_F(LsTest, JsonIsStrictAndLosslessForEveryByte) {
    AllBytes all = allBytesImage();
    std::string path = imagePath("q\"uo\\te \x01\xe9.d88");
    writeImage(all.disks, "q\"uo\\te \x01\xe9.d88");
    RunResult r = ls({"--json", "--all", "--sectors", path});
    // Control bytes in names make those entries implausible: damage on a
    // disk of this file system, but the names are still given whole.
    EXPECT_EQ(r.status, 2);
    for (unsigned char c : r.out) ASSERT_LT(c, 0x80) << "output is not ASCII";

    std::vector<Json> lines = readJsonLines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    const Json& image = lines[0];
    EXPECT_EQ(image["image"].bytes(), path);
    EXPECT_EQ(image["image_hex"].bytes(), hex(path));
    const Json& disks = image["disks"];
    ASSERT_EQ(disks.items.size(), 17u);
    for (size_t d = 0; d < 16; d++) {
        EXPECT_EQ(disks[d]["name"].bytes(), all.diskNames[d]);
        EXPECT_EQ(disks[d]["name_hex"].bytes(), hex(all.diskNames[d]));
    }
    const Json& files = disks[16]["files"];
    ASSERT_EQ(files.items.size(), all.entryNames.size());
    for (size_t k = 0; k < files.items.size(); k++) {
        SCOPED_TRACE(k);
        std::string host = all.entryNames[k];
        for (char& c : host)
            if (c == '/') c = '_';  // the one byte this host maps
        EXPECT_EQ(files[k]["entry_name"].bytes(), all.entryNames[k]);
        EXPECT_EQ(files[k]["entry_name_hex"].bytes(), hex(all.entryNames[k]));
        EXPECT_EQ(files[k]["name"].bytes(), host);
        EXPECT_EQ(files[k]["name_hex"].bytes(), hex(host));
        EXPECT_EQ(files[k]["state"].bytes(), "whole");
    }
    EXPECT_EQ(files[files.items.size() - 1]["raw_hex"].bytes(),
              "41420043442045202002010000010000");
}

// A second opinion from another strict reader, where the machine has one.
TEST_F(LsTest, PythonJsonModuleAcceptsTheOutput) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    AllBytes all = allBytesImage();
    writeImage(all.disks);
    writeImage(damagedImage(), "damaged.d88");
    RunResult r = ls({"-jas", imagePath(), imagePath("damaged.d88"), imagePath("none.d88")});
    ASSERT_TRUE(writeFile(folder / "out.jsonl", Bytes(r.out.begin(), r.out.end())));
    const std::string script =
        "import json,sys\n"
        "def no_dups(pairs):\n"
        "    keys=[k for k,_ in pairs]\n"
        "    assert len(keys)==len(set(keys))\n"
        "    return dict(pairs)\n"
        "def bad(c): raise ValueError(c)\n"
        "def check(v):\n"
        "    if isinstance(v,dict):\n"
        "        for k,x in v.items():\n"
        "            if k.endswith('_hex') and k!='raw_hex':\n"
        "                assert bytes.fromhex(x)==v[k[:-4]].encode('latin-1')\n"
        "            check(x)\n"
        "    elif isinstance(v,list):\n"
        "        for x in v: check(x)\n"
        "lines=open(sys.argv[1],'rb').read().decode('utf-8').split('\\n')\n"
        "assert lines[-1]==''\n"
        "objs=[json.loads(l,object_pairs_hook=no_dups,parse_constant=bad) for l in lines[:-1]]\n"
        "assert len(objs)==3\n"
        "for o in objs: check(o)\n";
    ASSERT_TRUE(writeFile(folder / "check.py", Bytes(script.begin(), script.end())));
    std::string command = "python3 '" + (folder / "check.py") + "' '" + (folder / "out.jsonl") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// ---- Sector IDs ---------------------------------------------------------------

Sector sector(int c, int h, int r, int n, std::optional<uint16_t> count = {}) {
    Sector s;
    s.c = uint8_t(c);
    s.h = uint8_t(h);
    s.r = uint8_t(r);
    s.n = uint8_t(n);
    s.count = count;
    s.data.assign(size_t(128) << n, 0xE5);
    return s;
}

TEST_F(LsTest, SectorIdsOfOddTracks) {
    FsDisk f("IDS", 2);
    TestDisk& disk = f.disk;
    disk.tracks[5] = {sector(2, 1, 1, 1), sector(2, 1, 1, 1), sector(2, 1, 3, 1)};  // duplicates
    disk.tracks[6] = {sector(3, 0, 1, 1, 0), sector(3, 0, 2, 1, 0)};  // count 0: the list ends
    disk.tracks[7] = {sector(0xFF, 0, 0xF5, 3), sector(3, 1, 2, 3)};   // 1,024-byte sectors
    disk.tracks[163] = {sector(81, 1, 1, 1)};                          // the table's last entry
    disk.tableOverride[8] = uint32_t(disk.build().size());             // at the disk's very end
    writeImage({disk});

    std::string track0 = "track 000: 16 sectors:", track1 = "track 001: 16 sectors:";
    char id[16];
    for (int r = 1; r <= 16; r++) {
        std::snprintf(id, sizeof id, " 00.00.%02x.01", r);
        track0 += id;
        std::snprintf(id, sizeof id, " 00.01.%02x.01", r);
        track1 += id;
    }
    RunResult r = ls({"--sectors", imagePath()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, imagePath() + ": 1 disk\n"
                     "disk 000 [IDS] 2D (0x00), 13104 bytes, 7 tracks: 1 to 16 sectors of 256 and "
                     "1024 bytes, double density, 1 track without a readable record\n" +
                         blank +
                         "\nnote: the media byte says 2D, but the tracks fit 2DD: 11520 bytes, up "
                         "to 4096 on a track\n"
                         "sectors in doubt outside files and the directory: 2 (not damage; --map "
                         "names them)\n" +
                         track0 + "\n" + track1 + "\n" +
                         "track 005: 3 sectors: 02.01.01.01 02.01.01.01 02.01.03.01\n"
                         "track 006: 1 sector: 03.00.01.01\n"
                         "track 007: 2 sectors: ff.00.f5.03 03.01.02.03\n"
                         "track 008: no sector record readable\n"
                         "track 163: 1 sector: 51.01.01.01\n" +
                         imagePath() + ": ok\n");

    RunResult j = ls({"--json", "--sectors", imagePath()});
    std::vector<Json> lines = readJsonLines(j.out);
    ASSERT_EQ(lines.size(), 1u);
    const Json& tracks = lines[0]["disks"][0]["tracks"];
    ASSERT_EQ(tracks.items.size(), 7u);
    auto ids = [](const Json& track) {
        std::string s;
        for (const Json& one : track["ids"].items)
            for (const Json& byte : one.items) s += std::to_string(byte.integer()) + ",";
        return s;
    };
    EXPECT_EQ(tracks[2]["track"].integer(), 5);
    EXPECT_EQ(ids(tracks[2]), "2,1,1,1,2,1,1,1,2,1,3,1,");
    EXPECT_EQ(ids(tracks[3]), "3,0,1,1,");
    EXPECT_EQ(ids(tracks[4]), "255,0,245,3,3,1,2,3,");
    EXPECT_EQ(tracks[5]["offset"].integer(), int64_t(disk.build().size()));
    EXPECT_EQ(ids(tracks[5]), "");
    EXPECT_FALSE(tracks[5]["ids_cut"].boolean);
    EXPECT_EQ(tracks[6]["track"].integer(), 163);
}

TEST_F(LsTest, OverlongSectorListIsMarkedCut) {
    // The list ends at the record whose index is its own sector count less
    // one: with counts of 2 and then 1, no record does, and the list runs on
    // to the end of the image: 70,000 records.
    FsDisk f("LONG", 2);
    std::vector<Sector>& track = f.disk.tracks[2];
    for (int i = 0; i < 70000; i++) {
        Sector s;
        s.r = uint8_t(i);
        s.count = uint16_t(i == 0 ? 2 : 1);
        track.push_back(s);
    }
    writeImage({f.disk});
    RunResult r = ls({"--sectors", "--json", imagePath()});
    EXPECT_EQ(r.status, 0);
    std::vector<Json> lines = readJsonLines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    const Json& t = lines[0]["disks"][0]["tracks"][2];
    EXPECT_EQ(t["track"].integer(), 2);
    EXPECT_TRUE(t["ids_cut"].boolean);
    EXPECT_EQ(t["ids"].items.size(), 65536u);

    r = ls({"--sectors", imagePath()});
    // The records hold no data: each is marked with its stored length.
    EXPECT_NE(r.out.find("track 002: 65536 sectors (list cut): 00.00.00.01(len 0) "
                         "00.00.01.01(len 0) "),
              std::string::npos);
}

// ---- The command line -----------------------------------------------------------

TEST_F(LsTest, CommandLine) {
    FsDisk a("A");
    a.addFile(0, "A", "", 2, 1, 0, pattern(10, 1));
    writeImage({a.disk});
    const std::string image = imagePath();
    const std::string plain = ls({image}).out;
    const std::string all = ls({"--all", "--json", image}).out;
    ASSERT_NE(plain, "");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // exact, or "" for none
        std::string err;  // exact
    };
    const std::string tryHelp = "Try 'd88ls --help' for more information.\n";
    const std::vector<Case> cases = {
        {{image, "--all", "--json"}, 0, all, ""},      // options after the image
        {{"-aj", image}, 0, all, ""},                  // grouped short options
        {{"-a", "-j", image}, 0, all, ""},
        {{"-x", image}, 1, "", "d88ls: unknown option '-x'\n" + tryHelp},
        {{image, "--sector"}, 1, "", "d88ls: unknown option '--sector'\n" + tryHelp},
        {{}, 1, "", "d88ls: no image given\n" + tryHelp},
        {{"-a"}, 1, "", "d88ls: no image given\n" + tryHelp},
        {{"--", "-a"}, 1, "", "d88ls: -a: cannot open: No such file or directory\n"},  // an image
        {{"--version"}, 0, "d88ls " D88LS_VERSION "\n", ""},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        RunResult r = ls(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }

    // Help goes to standard output, whatever else the line holds.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h", image}, {image, "-ah"}}) {
        RunResult r = ls(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: d88ls [options] IMAGE...\n", 0), 0u);
        EXPECT_NE(r.out.find("--sectors"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
}

// ---- What d88unpack cannot reach or read ------------------------------------

TEST_F(LsTest, DisksBeyondTheSixtyFourthAreTold) {
    std::vector<TestDisk> disks;
    for (int j = 0; j < 66; j++) {
        FsDisk d("D" + std::to_string(j), 2);
        disks.push_back(d.disk);  // 9,392 bytes each
    }
    writeImage(disks);
    RunResult r = ls({imagePath()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "");
    const std::string tail =
        fsDiskLines("disk 063 [D63] 2D (0x00), 9392 bytes", 2, blank) +
        "18784 bytes after disk 063 hold more disks: d88unpack reads 64 disks at most and does "
        "not reach them\n" +
        imagePath() + ": incomplete: more than 64 disks\n";
    ASSERT_GT(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);

    r = ls({"--json", imagePath()});
    EXPECT_EQ(r.status, 3);
    std::vector<Json> lines = readJsonLines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["disk_count"].integer(), 64);
    EXPECT_TRUE(lines[0]["more_disks"].boolean);
    EXPECT_EQ(lines[0]["trailing_bytes"].integer(), 18784);
    EXPECT_EQ(lines[0]["status"].bytes(), "incomplete");

    // Less than a whole header after the 64th disk is only padding.
    disks.resize(64);
    Bytes image = buildImage(disks);
    image.resize(image.size() + 687, 0);
    ASSERT_TRUE(writeFile(imagePath(), image));
    r = ls({imagePath()});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n687 bytes after the last disk\n"), std::string::npos);
}

TEST_F(LsTest, ImageThatCannotSeekIsListed) {
    FsDisk a("A");
    a.addFile(0, "A", "", 2, 1, 0, pattern(10, 1));
    Bytes image = buildImage({a.disk});
    image.resize(image.size() + 5, 0);
    writeImage({a.disk});
    std::string fifo = folder / "pipe.d88";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t writer = fork();
    if (writer == 0) {
        int fd = open(fifo.c_str(), O_WRONLY);
        for (size_t done = 0; fd >= 0 && done < image.size();) {
            ssize_t n = write(fd, image.data() + done, image.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        _exit(0);
    }
    RunResult r = ls({fifo});
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, fifo + ": 1 disk\n" +
                         fsDiskLines("disk 000 [A] 2D (0x00), 348848 bytes", 80, plausible(1)) +
                         "A.            TRK:02 SEC:01 0000-000a (000a)  whole\n"
                            "5 bytes after the last disk\n" +
                         fifo + ": ok: 1 whole file\n");
}

// An input that cannot seek is copied to a temporary file first; when that
// fails, the message says which step failed and where, not only "cannot
// open".
TEST_F(LsTest, ACopyThatCannotBeMadeIsExplained) {
    writeImage({FsDisk("A").disk});
    const std::string piped = "cat \"$1\" | \"$0\" /dev/stdin";
    RunOptions noFolder;
    noFolder.env = {"TMPDIR=" + (folder / "missing")};
    RunOptions sizeLimit;  // the copy, 348848 bytes, passes the limit
    sizeLimit.beforeExec = [] {
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
    };
    sizeLimit.env = {"TMPDIR=" + folder.path()};
    RunResult r = runProgram({"/bin/sh", "-c", piped, D88LS_PATH, imagePath()}, work(), noFolder);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88ls: /dev/stdin: cannot open: it cannot seek, so it is copied first, but no "
                     "file for the copy can be made in the temporary folder " + (folder / "missing") +
                     ": No such file or directory\n");
    r = runProgram({"/bin/sh", "-c", piped, D88LS_PATH, imagePath()}, work(), sizeLimit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88ls: /dev/stdin: cannot open: it cannot seek, so it is copied first, but the "
                     "copy in the temporary folder " + folder.path() + " could not be written whole: "
                     "File too large\n");
}

TEST_F(LsTest, ReadErrorOfAnImageIsReported) {
    ReadFaults faults;
    if (!faults.available()) GTEST_SKIP() << faults.why();
    // The whole disk's read (the image's third) fails, so its bytes are read
    // 32 KiB at a time where they are needed. d88ls reads them in another
    // order than d88unpack (it walks every track first): its seventh read
    // of this image fills the buffer from track 2 on, which ends inside
    // sector 9 of track 9, and the eighth, which fails too, would fetch the
    // rest, so 24 of BROKEN's 32 sectors arrive.
    FsDisk a("A", 10);
    a.addFile(0, "FIRST", "", 2, 1, 0, pattern(300, 1));
    a.addFile(1, "BROKEN", "", 8, 1, 0, pattern(0x2000, 2));
    writeImage({a.disk});
    std::vector<std::string> argv = {D88LS_PATH, imagePath()};
    int first = faults.numberOfFirstRead(argv, work(), fs::canonical(imagePath()).string());
    ASSERT_GT(first, 0);
    RunResult r = faults.runFailingReads(argv, work(), first + 2, first + 7);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "d88ls: " + imagePath() +
                         ": read error: what could not be read is listed as missing\n");
    EXPECT_EQ(r.out, imagePath() + ": 1 disk\n" +
                         fsDiskLines("disk 000 [A] 2D (0x00), 44208 bytes", 10, plausible(2)) +
                         "FIRST.        TRK:02 SEC:01 0000-012c (012c)  whole\n"
                         "BROKEN.       TRK:08 SEC:01 0000-2000 (2000)  partial: 6144 "
                         "of 8192 bytes readable\n" +
                         imagePath() +
                         ": read error: 1 whole file, 1 partial file\n");
}

// ---- What each disk holds -------------------------------------------------

// A disk of another format: 80 tracks of nine 512-byte sectors.
TestDisk nineBy512Disk() {
    TestDisk d;
    d.name = "MSX";
    for (int t = 0; t < 80; t++)
        for (int r = 1; r <= 9; r++) {
            Sector s;
            s.c = uint8_t(t >> 1);
            s.h = uint8_t(t & 1);
            s.r = uint8_t(r);
            s.n = 2;
            s.data.assign(512, 0xE5);
            d.tracks[t].push_back(s);
        }
    return d;
}

FsDisk genuineDisk() {
    FsDisk a("GENUINE");
    a.addFile(0, "MAIN", "BAS", 2, 1, 0, pattern(700, 1));
    return a;
}

TEST_F(LsTest, KindsDecideTheExitStatus) {
    FsDisk damaged = genuineDisk();
    damaged.disk.tracks[2][1].status = 0xB0;  // MAIN.BAS's second sector
    FsDisk junk("JUNK");
    junk.setEntry(0, FsDisk::entry("\x01\x02", "\n", 2, 1, 0, 0x20));
    junk.setEntry(1, FsDisk::entry("\x7f", "", 1, 2, 0, 0x20));  // into the directory
    Bytes padded = buildImage({genuineDisk().disk});
    padded.resize(padded.size() + 700, 0);  // a header of zeros: no tracks

    struct Case {
        const char* what;
        Bytes image;
        int status;
        std::string verdict;  // the JSON status
        std::vector<std::string> kinds;
    };
    const std::vector<Case> cases = {
        {"this file system, blank", buildImage({genuineDisk().disk, FsDisk("BLANK").disk}), 0,
         "ok", {"this_file_system", "blank"}},
        {"zero padding after the disk", padded, 0, "ok",
         std::vector<std::string>{"this_file_system"}},
        {"another format", buildImage({nineBy512Disk()}), 3, "other_format", {"another_format"}},
        {"another format after this one", buildImage({genuineDisk().disk, nineBy512Disk()}), 3,
         "other_format", {"this_file_system", "another_format"}},
        {"junk directory", buildImage({junk.disk}), 3, "other_format", {"another_format"}},
        {"damage wins", buildImage({nineBy512Disk(), damaged.disk}), 2, "damaged",
         {"another_format", "this_file_system"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(imagePath(), c.image));
        RunResult r = ls({"--json", imagePath()});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        std::vector<Json> lines = readJsonLines(r.out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["status"].bytes(), c.verdict);
        const Json& disks = lines[0]["disks"];
        for (size_t j = 0; j < c.kinds.size(); j++) EXPECT_EQ(disks[j]["kind"].bytes(), c.kinds[j]);
        // Padding repeats its zero header to the 64th disk: every one "no tracks".
        for (size_t j = c.kinds.size(); j < disks.items.size(); j++)
            EXPECT_EQ(disks[j]["kind"].bytes(), "no_tracks");
        EXPECT_EQ(ls({imagePath()}).status, c.status) << "text and JSON agree";
    }

    // d88unpack still writes the junk files, and d88ls lists them as such.
    ASSERT_TRUE(writeFile(imagePath(), buildImage({junk.disk})));
    const std::string junkLines =
        "\x01\x02.\n          TRK:02 SEC:01 0000-0020 (0020)"
        "  another format: d88unpack writes it all the same\n"
        "\x7f.            TRK:01 SEC:02 0000-0020 (0020)"
        "  another format: d88unpack writes it all the same\n";
    RunResult r = ls({imagePath()});
    EXPECT_EQ(r.out, imagePath() + ": 1 disk\n" +
                         fsDiskLines("disk 000 [JUNK] 2D (0x00), 348848 bytes", 80,
                                     "another format: 2 of 2 entries implausible: control bytes "
                                     "in the name (2), run starts inside the directory (1)") +
                         junkLines + imagePath() +
                         ": other format: 1 disk of another format\n");
    EXPECT_EQ(unpackListing(imagePath()),
              "\x01\x02.\n          TRK:02 SEC:01 0000-0020 (0020)\n"
              "\x7f.            TRK:01 SEC:02 0000-0020 (0020)\n");

    // A disk of another format first: d88unpack stops there, and the files
    // after it are not reached.
    ASSERT_TRUE(writeFile(imagePath(), buildImage({nineBy512Disk(), genuineDisk().disk})));
    r = ls({imagePath()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, imagePath() + ": 2 disks\n"
                                   "disk 000 [MSX] 2D (0x00), 380848 bytes, 80 tracks: 9 sectors of "
                                   "512 bytes, double density\n"
                                   "another format: formatted, nothing written: all 711 sectors of tracks 1 to 79 hold only "
                  "0xe5; track 0: 0 of 9 sectors hold data; track 1: 9 sectors of 512 bytes (N=2)\n"
                                   "directory unreadable: 0 of 3840 bytes read; d88unpack stops at "
                                   "this disk\n"
                                   "disk 001 [GENUINE] 2D (0x00), 348848 bytes, 80 tracks: 16 "
                                   "sectors of 256 bytes, double density, not reached by d88unpack\n" +
                         plausible(1) +
                         "\nMAIN.BAS      TRK:02 SEC:01 0000-02bc (02bc)  not reached by d88unpack\n" +
                         imagePath() +
                         ": other format: 1 disk of another format, 1 file not reached by "
                         "d88unpack\n");
}

TEST_F(LsTest, SectorsInDoubtAreNamed) {
    FsDisk a("DOUBT");
    a.addFile(0, "CRC", "", 2, 1, 0, pattern(600, 1));
    a.addFile(1, "GONE", "", 3, 1, 0, pattern(300, 2));
    a.addFile(2, "TWICE", "", 4, 1, 0, pattern(256, 3));
    a.addFile(3, "SHORT", "", 5, 1, 0, pattern(1024, 4));
    a.addFile(4, "FINE", "", 6, 1, 0, pattern(10, 5));
    a.disk.tracks[2][1].status = 0xB0;          // CRC: data CRC error in its second sector
    a.disk.tracks[2][2].status = 0xE0;          // and no address mark in its third
    a.disk.tracks[3][0].deletedMark = 0x10;     // GONE: deleted data
    a.disk.tracks[4].push_back(a.disk.tracks[4][0]);  // TWICE: its ID twice on the track
    a.disk.tracks[5][1].data.resize(128);       // SHORT: the run stops in its second sector
    a.disk.tracks[1][2].status = 0xA0;          // the directory's third sector
    writeImage({a.disk});

    RunResult r = ls({imagePath()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out,
              imagePath() + ": 1 disk\n" +
                  "disk 000 [DOUBT] 2D (0x00), 348992 bytes, 80 tracks: 16 to 17 sectors of 256 "
                  "bytes, double density\n" +
                  plausible(5) + "\n" +
                  "directory sector in doubt: TRK:01 SEC:03 ID CRC error (status 0xa0)\n"
                  "CRC.          TRK:02 SEC:01 0000-0258 (0258)  suspect; TRK:02 SEC:02 data CRC "
                  "error (status 0xb0); TRK:02 SEC:03 no address mark (status 0xe0)\n"
                  "GONE.         TRK:03 SEC:01 0000-012c (012c)  suspect; TRK:03 SEC:01 deleted "
                  "data\n"
                  "TWICE.        TRK:04 SEC:01 0000-0100 (0100)  suspect; TRK:04 SEC:01 ID "
                  "02.00.01.01 occurs 2 times on its track\n"
                  "SHORT.        TRK:05 SEC:01 0000-0400 (0400)  partial: 256 of 1024 bytes "
                  "readable; TRK:05 SEC:02 stored length 128 not 256\n"
                  "FINE.         TRK:06 SEC:01 0000-000a (000a)  whole\n"
                  // TWICE's second copy, which the reader never takes
                  "sectors in doubt outside files and the directory: 1 (not damage; --map names "
                  "them)\n" +
                  imagePath() +
                  ": damaged: 1 whole file, 1 partial file, 3 suspect files, 1 directory sector "
                  "in doubt\n");
    expectSameListing(unpackListing(imagePath()), r.out);

    RunResult j = ls({"--json", imagePath()});
    std::vector<Json> lines = readJsonLines(j.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["suspect_files"].integer(), 3);
    EXPECT_EQ(lines[0]["directory_sectors_in_doubt"].integer(), 1);
    const Json& disk = lines[0]["disks"][0];
    EXPECT_EQ(disk["directory_problems"][0]["status"].integer(), 0xA0);
    const Json& crc = disk["files"][0];
    EXPECT_EQ(crc["state"].bytes(), "suspect");
    ASSERT_EQ(crc["sector_problems"].items.size(), 2u);
    EXPECT_EQ(crc["sector_problems"][0]["r"].integer(), 2);
    EXPECT_EQ(crc["sector_problems"][0]["status"].integer(), 0xB0);
    EXPECT_EQ(crc["sector_problems"][0]["faults"][0].bytes(), "error_status");
    EXPECT_EQ(disk["files"][1]["sector_problems"][0]["faults"][0].bytes(), "deleted_data");
    EXPECT_EQ(disk["files"][2]["sector_problems"][0]["occurrences"].integer(), 2);
    EXPECT_EQ(disk["files"][3]["sector_problems"][0]["stored_length"].integer(), 128);

    // --sectors marks the same sectors.
    RunResult s = ls({"--sectors", imagePath()});
    EXPECT_NE(s.out.find(" 00.01.03.01(a0) "), std::string::npos);
    EXPECT_NE(s.out.find(" 01.00.02.01(b0) 01.00.03.01(e0) "), std::string::npos);
    EXPECT_NE(s.out.find(" 01.01.01.01(del) "), std::string::npos);
    EXPECT_NE(s.out.find(" 02.01.02.01(len 128) "), std::string::npos);
}

TEST_F(LsTest, NamesOnATerminalAreEscaped) {
    FsDisk a("BELL\x07" "ESC\x1b[2J");
    a.addFile(0, "\x01" "A", "\x7f", 2, 1, 0, pattern(10, 1));
    a.addFile(1, "PLAIN", "", 3, 1, 0, pattern(10, 2));  // so that the disk is this file system's
    writeImage({a.disk});
    RunOptions terminal;
    terminal.stdoutTerminal = true;
    RunResult r = runProgram({D88LS_PATH, imagePath()}, work(), terminal);
    EXPECT_EQ(r.status, 2);  // control bytes in a name: an implausible entry
    RunResult piped = ls({imagePath()});
    std::string escaped = piped.out;
    auto replace = [&escaped](const std::string& from, const std::string& to) {
        size_t at = escaped.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        escaped.replace(at, from.size(), to);
    };
    replace("BELL\x07" "ESC\x1b" "[2J", "BELL\\x07ESC\\x1b[2J");
    // The listing line pads the escaped name to its 12 columns.
    replace("\x01" "A.\x7f          TRK", "\\x01A.\\x7f    TRK");
    EXPECT_EQ(r.terminalOut, escaped);
    EXPECT_NE(piped.out.find("\x01" "A.\x7f"), std::string::npos) << "raw in a pipe";
}

// ---- The map, the owner of a sector, and files that are no image ------------------

// A small disk with a file, a crosslinked pair, data no entry accounts for
// and a sector in doubt outside any file, as the map draws it.
TestDisk mapDisk() {
    FsDisk d("MAP", 4);
    d.addFile(0, "MAIN", "BAS", 2, 1, 0, pattern(600, 1));   // 2:1-2:3
    d.setEntry(1, FsDisk::entry("X", "", 2, 3, 0, 0x100));   // 2:3 again
    d.sectorData(3, 2)[0] = 0x00;                            // data, no entry
    d.disk.tracks[3][15].status = 0xB0;                      // 3:16, free but in doubt
    d.disk.dropSector(3, 9);
    return d.disk;
}

TEST_F(LsTest, MapDrawsEverySector) {
    writeImage({mapDisk()});
    RunResult r = ls({"--map", imagePath()});
    EXPECT_EQ(r.status, 0) << r.err;  // a sector in doubt outside files is no damage
    const std::string expected =
        "MAIN.BAS      TRK:02 SEC:01 0000-0258 (0258)  whole\n"
        "X.            TRK:02 SEC:03 0000-0100 (0100)  whole\n"
        "map: = reserved  @ directory  A-Z a-z 0-9 * files  + crosslinked  . free  : free, "
        "holding data  ~ foreign  _ missing\n"
        "map 000: ================\n"
        "map 001: @@@@@@@@@@@@@@@=\n"
        "map 002: AA+.............\n"
        "map 003: .:......_.......\n"
        "files: A MAIN.BAS\n"
        "in doubt: TRK:03 SEC:10 data CRC error (status 0xb0): free\n"
        "free: 27 sectors (6912 bytes): 26 blank, 1 holding data; longest run 21 sectors (5376 "
        "bytes); directory slots: 2 used, 238 left; sectors in doubt: 0 in files, 0 in the "
        "directory, 1 elsewhere\n";
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;

    // Without --map, only the count of sectors in doubt outside the files.
    r = ls({imagePath()});
    EXPECT_NE(r.out.find("sectors in doubt outside files and the directory: 1 (not damage; "
                         "--map names them)\n"),
              std::string::npos)
        << r.out;

    // JSON: free space on every disk; with --map every record's role.
    std::vector<Json> lines = readJsonLines(ls({"--json", "--map", imagePath()}).out);
    ASSERT_EQ(lines.size(), 1u);
    const Json& disk = lines[0]["disks"].items[0];
    EXPECT_EQ(disk["free"]["sectors"].integer(), 27);
    EXPECT_EQ(disk["free"]["longest_run"].integer(), 21);  // 2:4 to 3:8: data no entry owns is free
    EXPECT_EQ(disk["free"]["slots_left"].integer(), 238);
    EXPECT_EQ(disk["unhealthy"]["elsewhere"].integer(), 1);
    const Json& track2 = disk["map"]["tracks"].items[2];
    EXPECT_EQ(track2["track"].integer(), 2);
    ASSERT_EQ(track2["records"].items.size(), 16u);
    const Json& third = track2["records"].items[2];
    EXPECT_EQ(third["r"].integer(), 3);
    EXPECT_EQ(third["role"].bytes(), "crosslinked");
    EXPECT_EQ(third["file"].integer(), 0);
    EXPECT_EQ(third["file_sector"].integer(), 2);
    const Json& hole = disk["map"]["tracks"].items[3]["records"].items[8];
    EXPECT_EQ(hole["role"].bytes(), "missing");
    EXPECT_EQ(hole["file"].kind, Json::Null);
    EXPECT_EQ(disk["map"]["tracks"].items[3]["records"].items[15]["health"].items[0].bytes(),
              "error_status");
}

// Until a disk's files are known, nothing on it is free: on a disk of
// another format no reader takes, and on one whose directory cannot be read,
// what no file or area claims is unknown in every output; a blank disk keeps
// its free sectors.
TEST_F(LsTest, SectorsOfAnUnreadDiskAreUnknown) {
    FsDisk other("OTHER", 8);  // an empty directory, and data past it
    for (int r = 1; r <= 16; r++) other.sectorData(6, r) = pattern(256, unsigned(40 + r));
    FsDisk unreadable("NODIR", 8);
    unreadable.disk.dropSector(1, 3);
    writeImage({other.disk, unreadable.disk, FsDisk("BLANK", 8).disk});
    const bool unread[] = {true, true, false};

    RunResult r = ls({"--map", imagePath()});
    std::vector<std::string> rows[3];
    int disk = -1;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("disk 00", 0) == 0) disk++;
        if (line.rfind("map 00", 0) == 0 && disk >= 0) rows[disk].push_back(line.substr(9));
    }
    for (int d = 0; d < 3; d++) {
        SCOPED_TRACE(d);
        ASSERT_EQ(rows[d].size(), 8u) << r.out;
        std::string cells;
        for (const std::string& row : rows[d]) cells += row;
        EXPECT_EQ(cells.find_first_of(".:") == std::string::npos, unread[d]) << cells;
        EXPECT_EQ(cells.find('-') != std::string::npos, unread[d]) << cells;
    }
    EXPECT_EQ(rows[0][6], "----------------") << "data on another format's disk is not free data";
    EXPECT_EQ(rows[2][2], "................");
    const std::string key =
        "map: - unknown (the disk's files are not known: nothing is called free)\n";
    size_t first = r.out.find(key);
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(key, first + 1), std::string::npos) << "once for each unread disk";
    EXPECT_EQ(r.out.find(key, r.out.find("disk 002")), std::string::npos);
    EXPECT_NE(r.out.find("free: 0 sectors (0 bytes): 0 blank, 0 holding data; longest run 0"),
              std::string::npos);

    r = ls({"--owner", "06:01", imagePath()});
    EXPECT_NE(r.out.find("disk 000 TRK:06 SEC:01: unknown; no fault\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("disk 001 TRK:06 SEC:01: unknown; no fault\n"), std::string::npos);
    EXPECT_NE(r.out.find("disk 002 TRK:06 SEC:01: free; no fault\n"), std::string::npos);

    std::vector<Json> json = readJsonLines(ls({"--json", "--map", imagePath()}).out);
    ASSERT_EQ(json.size(), 1u);
    for (int d = 0; d < 3; d++) {
        SCOPED_TRACE(d);
        const Json& listed = json[0]["disks"].items[size_t(d)];
        std::map<std::string, int> roles;
        for (const Json& track : listed["map"]["tracks"].items)
            for (const Json& cell : track["records"].items) roles[cell["role"].bytes()]++;
        EXPECT_EQ(roles["free"] + roles["free_data"] == 0, unread[d]);
        EXPECT_EQ(roles["unknown"], unread[d] ? 6 * 16 : 0);
        EXPECT_EQ(listed["free"]["sectors"].integer(), unread[d] ? 0 : 6 * 16);
    }

    for (int d = 0; d < 3; d++) {
        SCOPED_TRACE(d);
        r = ls({"--svg", "--disk", std::to_string(d), imagePath()});
        EXPECT_EQ(r.out.find("data-role=\"free") == std::string::npos, unread[d]);
        EXPECT_EQ(r.out.find("data-role=\"unknown\"") != std::string::npos, unread[d]);
        EXPECT_NE(r.out.find("unknown</text>"), std::string::npos) << "the legend names it";
    }

    // d88put still finds the space it found: the unknown sectors are taken
    // when forced.
    ASSERT_TRUE(writeFile(folder / "data", pattern(300, 5)));
    r = runProgram(
        {D88PUT_PATH, imagePath(), "--disk", "0", "--dry-run", "--force", folder / "data"}, work());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("+ data.         TRK:02 SEC:01 0000-012c"), std::string::npos) << r.out;
}

// The free space d88ls reports is exactly what d88put can use.
TEST_F(LsTest, LongestFreeRunIsWhatD88putCanAdd) {
    writeImage({mapDisk()});
    ASSERT_TRUE(writeFile(folder / "fits", pattern(21 * 256, 3)));
    ASSERT_TRUE(writeFile(folder / "toobig", pattern(21 * 256 + 1, 4)));
    RunResult r = runProgram({D88PUT_PATH, imagePath(), "--dry-run", folder / "toobig"}, work());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the longest run is 21"), std::string::npos) << r.err;
    r = runProgram({D88PUT_PATH, imagePath(), "--dry-run", folder / "fits"}, work());
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(LsTest, OwnerOfASector) {
    writeImage({mapDisk(), FsDisk("OTHER", 2).disk});
    struct Case {
        const char* sector;
        std::string first, second;  // the answer for disk 0 and for disk 1
    };
    const std::vector<Case> cases = {
        {"02:02", "file MAIN.BAS (entry 0), its sector 1, bytes 256-511 of 600; no fault",
         "no such track on this disk"},
        {"02:03",
         "crosslinked: MAIN.BAS (entry 0), its sector 2, bytes 512-599 of 600, and 1 more entry; "
         "no fault",
         "no such track on this disk"},
        {"01:04", "directory; no fault", "directory; no fault"},
        {"03:10", "free; in doubt: TRK:03 SEC:10 data CRC error (status 0xb0)",
         "no such track on this disk"},
        {"03:09", "missing", "no such track on this disk"},
        {"00:10", "reserved; no fault", "reserved; no fault"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sector);
        RunResult r = ls({"--owner", c.sector, imagePath()});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string at = std::string(" TRK:") + c.sector;
        at.replace(at.find(':', 5), 1, " SEC:");
        EXPECT_EQ(r.out, imagePath() + ": 2 disks\ndisk 000" + at + ": " + c.first +
                             "\ndisk 001" + at + ": " + c.second + "\n");
    }
    std::vector<Json> lines = readJsonLines(ls({"--json", "--owner=02:02", imagePath()}).out);
    ASSERT_EQ(lines.size(), 1u);
    const Json& owner = lines[0]["disks"].items[0]["owner"];
    EXPECT_EQ(owner["role"].bytes(), "file");
    EXPECT_EQ(owner["name"].bytes(), "MAIN.BAS");
    EXPECT_EQ(owner["bytes"].items[0].integer(), 256);
    EXPECT_EQ(owner["bytes"].items[1].integer(), 512);
    for (const char* bad : {"2:2x", "a4:01", "02:00", "02:11", "0202"}) {
        RunResult r = ls({"--owner", bad, imagePath()});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_NE(r.err.find("bad --owner"), std::string::npos) << bad;
    }
}

// Files that are no D88 image at all: said so, status 3, nothing else.
TEST_F(LsTest, NotAD88Image) {
    // Odd headers without a directory to read: d88unpack takes nothing.
    FsDisk insideHeader("A", 4);
    insideHeader.disk.tableOverride[2] = 0x100;
    insideHeader.disk.tracks.erase(1);
    FsDisk pastDisk("B", 4);
    pastDisk.disk.tableOverride[3] = 0x7FFFFFFF;
    pastDisk.disk.tracks.erase(1);
    FsDisk tiny("C", 4);
    tiny.disk.sizeField = 600;
    const std::string page = "<html><body>404 Not Found</body></html>\n";
    std::string text;
    for (int i = 0; i < 40; i++) text += "This is a plain text file, not a disk image.\n";
    struct Case {
        const char* what;
        Bytes bytes;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "shorter than one disk header (0 of 688 bytes)"},
        {"a saved web page", Bytes(page.begin(), page.end()),
         "shorter than one disk header (40 of 688 bytes)"},
        {"text", Bytes(text.begin(), text.end()),
         "the first disk's size field says 1629516911 bytes, more than any disk holds, and the "
         "file has 1800"},
        {"a size field below the header", tiny.disk.build(),
         "the first disk's size field says 600 bytes, less than its header"},
        {"a track inside the header", insideHeader.disk.build(),
         "the first disk's track 2 starts at 256, inside its header"},
        {"a track past the disk", pastDisk.disk.build(),
         "the first disk's track 3 starts at 2147483647, past the disk's end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(imagePath("odd.d88"), c.bytes));
        RunResult r = ls({imagePath("odd.d88")});
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.out, imagePath("odd.d88") + ": not a D88 image: " + c.why + "\n");
        std::vector<Json> lines = readJsonLines(ls({"--json", imagePath("odd.d88")}).out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["status"].bytes(), "not_d88");
        EXPECT_EQ(lines[0]["not_d88"].bytes(), c.why);
    }
}

// Some older writers end the track table after 160 entries, and their first
// track starts at 0x2A0: such an image is read with 160 tracks, listed with
// a note, and its first track, lying inside the 688 bytes a header takes in
// the layout d88put keeps, is a layout clash d88put refuses.
TEST_F(LsTest, TrackTableOf160EntriesIsListed) {
    std::string sample = readText(D88_SAMPLE_PATH);
    Bytes bytes = withShortTrackTables(Bytes(sample.begin(), sample.end()));
    ASSERT_TRUE(writeFile(imagePath(), bytes));
    RunResult r = ls({imagePath()});
    EXPECT_EQ(r.status, 2);
    const std::string note =
        "note: the track table has 160 entries, as some older tools write it: its first track "
        "starts at 0x2a0, where entries 160 to 163 of a table of 164 would be\n";
    for (const std::string& line :
         {"disk 000 [SAMPLE DISK 1] 2D (0x00), 174752 bytes, 40 tracks: 16 sectors of 256 bytes, "
          "double density\nthis file system: the directory reads and its 4 entries are "
          "plausible\n" + note,
          "disk 001 [SAMPLE DISK 2] 2D (0x00), 174752 bytes, 40 tracks: 16 sectors of 256 bytes, "
          "double density\nthis file system: the directory reads and its 3 entries are "
          "plausible\n" + note,
          std::string("layout clash: disk 000 track 000 record 00.00.01.01 at 0x2a0 shares bytes "
                      "with disk 000 header at 0x0 from 0x2a0 (and 1 more)\n"),
          imagePath() + ": damaged: 7 whole files, 2 layout clashes\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    expectSameListing(unpackListing(imagePath()), r.out);

    std::vector<Json> lines = readJsonLines(ls({"--json", imagePath()}).out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["disks"][1]["track_table_entries"].integer(), 160);
    writeImage({FsDisk("LONG", 2).disk}, "long.d88");
    lines = readJsonLines(ls({"--json", imagePath("long.d88")}).out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["disks"][0]["track_table_entries"].integer(), 164);

    RunResult put = runProgram({D88PUT_PATH, imagePath(), "--disk", "0", "--dry-run",
                                imagePath("long.d88"), "--as", "NEW.BIN"},
                               work());
    EXPECT_EQ(put.status, 1);
    EXPECT_NE(put.err.find("layout clash: disk 000 track 000 record 00.00.01.01 at 0x2a0 shares "
                           "bytes with disk 000 header at 0x0 from 0x2a0; such an image is never "
                           "changed"),
              std::string::npos)
        << put.err;
    EXPECT_EQ(readText(imagePath()), std::string(bytes.begin(), bytes.end()));
}

// Whatever d88unpack takes files from is an image, and d88ls lists every one
// of them, however odd its first header: a track inside the header is a
// layout clash, a size field far past the file an image cut short.
TEST_F(LsTest, WhatD88unpackTakesFilesFromIsListed) {
    auto withFiles = [](const std::string& name) {
        FsDisk d(name, 8);
        d.addFile(0, "FIRST", "BIN", 2, 1, 0, pattern(300, 1));
        d.addFile(1, "SECOND", "DAT", 4, 3, 0x100, pattern(1000, 2));
        return d;
    };
    struct Case {
        std::string what;
        Bytes bytes;
        int status;
    };
    std::vector<Case> cases;
    FsDisk inside = withFiles("INSIDE");
    inside.disk.tableOverride[5] = 0x100;
    cases.push_back({"a track inside the header", inside.disk.build(), 2});
    FsDisk huge = withFiles("HUGE");
    huge.disk.sizeField = 1u << 30;
    cases.push_back({"a size field far past the file", huge.disk.build(), 2});
    FsDisk past = withFiles("PAST");
    past.disk.tableOverride[7] = 0x7FFFFFFF;
    cases.push_back({"a track past the disk", past.disk.build(), 0});
    // Tables pointing into the header at random, as a dump tool gone wrong
    // might write them; now and then at track 1, and then nothing is taken.
    for (unsigned seed = 1; seed <= 24; seed++) {
        FsDisk d = withFiles("RANDOM");
        Bytes noise = pattern(8, seed);
        for (int i = 0; i < 1 + noise[0] % 4; i++)
            d.disk.tableOverride[noise[1 + i] % 8] = 16 + (noise[5 + i % 3] * 7 + i) % 672;
        cases.push_back({"random " + std::to_string(seed), d.disk.build(), -1});
    }
    int taken = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(imagePath(), c.bytes));
        fs::remove_all(unpackFolder());
        fs::create_directory(unpackFolder());
        std::string unpacked = unpackListing(imagePath());
        RunResult r = ls({imagePath()});
        if (c.status >= 0) {
            EXPECT_EQ(r.status, c.status) << r.out;
            EXPECT_NE(unpacked.find("FIRST.BIN"), std::string::npos) << unpacked;
        }
        if (unpacked.find("TRK:") == std::string::npos) continue;
        taken++;
        EXPECT_EQ(r.out.find("not a D88 image"), std::string::npos) << r.out;
        expectSameListing(unpacked, r.out);
    }
    EXPECT_GT(taken, int(cases.size()) / 2) << "the images must give d88unpack files to take";
}

// --svg: one document for the image, or for one disk of it; the picture
// itself is checked in svg_map_test.
TEST_F(LsTest, SvgOfAnImage) {
    writeImage({mapDisk(), FsDisk("SECOND", 2).disk});
    RunResult r = ls({"--svg", imagePath()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
    EXPECT_NE(r.out.find("data-disk=\"0\""), std::string::npos);
    EXPECT_NE(r.out.find("data-disk=\"1\""), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 7), "</svg>\n");
    r = ls({"--svg", "--disk", "1", imagePath()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("data-disk=\"0\""), std::string::npos);
    EXPECT_NE(r.out.find("data-disk=\"1\""), std::string::npos);

    const std::string tryHelp = "Try 'd88ls --help' for more information.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--svg", imagePath(), imagePath()}, 1, "d88ls: --svg draws one image\n" + tryHelp},
        {{"--svg", "--json", imagePath()}, 1, "d88ls: --svg goes with --disk alone\n" + tryHelp},
        {{"--disk", "0", imagePath()}, 1, "d88ls: --disk goes with --svg\n" + tryHelp},
        {{"--svg", "--disk", "x", imagePath()}, 1,
         "d88ls: bad --disk 'x': a number from 0 to 63\n" + tryHelp},
        {{"--svg", "--disk", "2", imagePath()}, 1,
         "d88ls: " + imagePath() + ": no disk 2: it holds 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        RunResult bad = ls(c.args);
        EXPECT_EQ(bad.status, c.status);
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(bad.err, c.err);
    }
}

// Names decoded from Shift_JIS where the locale is UTF-8, aligned by what a
// terminal shows; raw bytes in the C locale and with --raw-names; always
// name_text in JSON, where a byte that does not decode is \xNN as in the
// listing.
TEST_F(LsTest, NamesAsText) {
    FsDisk d(std::string("\x83Q\x81[\x83\x80", 6));                                 // ゲーム
    d.addFile(0, std::string("\xc3\xbd\xc4", 3), "TXT", 2, 1, 0, pattern(10, 1));  // ﾃｽﾄ
    d.addFile(1, std::string("\x8a\xbf\x8e\x9a", 4), "BAS", 2, 2, 0, pattern(10, 2));  // 漢字
    d.addFile(2, std::string("\x80\xfd", 2), "", 2, 3, 0, pattern(10, 3));  // no character
    d.addFile(3, "PLAIN", "", 2, 4, 0, pattern(10, 4));
    writeImage({d.disk});
    struct Case {
        const char* what;
        std::string raw;        // the name column of the listing line, in the C locale
        std::string decoded;    // in a UTF-8 locale (UTF-8 bytes), padded to 12 columns
        std::u32string text;    // name_text
    };
    const std::vector<Case> cases = {
        {"half-width katakana", "\xc3\xbd\xc4.TXT     ",
         "\xef\xbe\x83\xef\xbd\xbd\xef\xbe\x84.TXT     ", U"\uff83\uff7d\uff84.TXT"},
        {"kanji", "\x8a\xbf\x8e\x9a.BAS    ", "\xe6\xbc\xa2\xe5\xad\x97.BAS    ",
         U"\u6f22\u5b57.BAS"},
        {"bytes that do not decode", "\x80\xfd.         ", "\\x80\\xfd.   ", U"\\x80\\xfd."},
        {"ASCII", "PLAIN.      ", "PLAIN.      ", U"PLAIN."},
    };
    RunResult c = ls({imagePath()});
    RunResult decoded = ls({imagePath()}, "C.UTF-8");
    RunResult raw = ls({"--raw-names", imagePath()}, "C.UTF-8");
    EXPECT_EQ(raw.out, c.out) << "--raw-names shows the bytes, as the C locale does";
    EXPECT_NE(decoded.out.find("disk 000 [\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0] "),
              std::string::npos)
        << decoded.out;
    std::vector<Json> lines = readJsonLines(ls({"--json", imagePath()}).out);
    ASSERT_EQ(lines.size(), 1u);
    const Json& disk = lines[0]["disks"][0];
    EXPECT_TRUE(disk["name_text"].text == U"\u30b2\u30fc\u30e0");
    for (size_t k = 0; k < cases.size(); k++) {
        const Case& t = cases[k];
        SCOPED_TRACE(t.what);
        EXPECT_NE(c.out.find("\n" + t.raw + "  TRK:"), std::string::npos) << c.out;
        EXPECT_NE(decoded.out.find("\n" + t.decoded + "  TRK:"), std::string::npos)
            << decoded.out;
        EXPECT_TRUE(disk["files"][k]["name_text"].text == t.text);
    }
}

// An entry whose end comes before its start is skipped; --all shows it
// without a length wrapped past 0xffff.
TEST_F(LsTest, EndBeforeStart) {
    FsDisk d("BACKWARDS");
    d.addFile(0, "A", "", 2, 1, 0, pattern(10, 1));
    d.setEntry(1, FsDisk::entry("BACK", "", 2, 2, 0x2000, 0x1000));
    writeImage({d.disk});
    RunResult r = ls({"--all", imagePath()});
    EXPECT_NE(r.out.find("BACK.         TRK:02 SEC:02 2000-1000 (end before start)  skipped: no "
                         "data (end address not after start)"),
              std::string::npos)
        << r.out;
}

// ---- Long chains of records -------------------------------------------------

// Each record of an image is read once, however many entries of the track
// table point into its chain and however many sectors are looked up in it:
// every program reads the image a few times over at the most, and a refill
// of its 32 KiB buffer or two where each track starts. Walking each track
// from its start for every sector looked up read the chain once per lookup.
TEST_F(LsTest, LongRecordChainsAreReadOnceByEveryProgram) {
    ReadFaults tracer;
    if (!tracer.available()) GTEST_SKIP() << tracer.why();
    ChainLayout repeated, shifted, joined, filled;
    repeated.fillersBefore = 16384;  // 17 entries at the chain's start
    shifted.fillersBefore = joined.fillersBefore = 16384;
    shifted.tracks = joined.tracks = filled.tracks = 164;
    shifted.shifted = true;          // entry t at record t
    joined.joined = true;            // entry t inside record t, meeting the chain after it
    // 164 entries at a chain whose first 1,024 records, all a track is
    // examined for, hold 2,000 bytes of 0xE5 each: d88ls reads each record's
    // data once to find the disk formatted and nothing written.
    filled.fillersBefore = 1100;
    filled.fillerBytes = 2000;
    const struct {
        const char* what;
        ChainLayout layout;
    } cases[] = {{"one start", repeated},
                 {"starts one record apart", shifted},
                 {"starts that meet the chain", joined},
                 {"records holding data, at one start", filled}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChainImage chain = chainImage(c.layout);
        std::string image = fs::canonical(folder.path()).string() + "/chain.d88";
        ASSERT_TRUE(writeFile(image, chain.bytes));
        const int64_t bound = 3 * int64_t(chain.bytes.size()) + 2 * 32768 * c.layout.tracks;

        fs::remove_all(unpackFolder());
        fs::create_directory(unpackFolder());
        EXPECT_LE(tracer.bytesRead({D88UNPACK_PATH, image}, unpackFolder(), image), bound)
            << "d88unpack";
        EXPECT_LE(tracer.bytesRead({D88LS_PATH, image}, work(), image), bound) << "d88ls";
        EXPECT_LE(tracer.bytesRead({D88GET_PATH, image, "-C", "got", "*"}, work(), image), bound)
            << "d88get";

        // And what they read is right: every file whole, as the chain holds it.
        for (const auto& [name, bytes] : chain.files) {
            EXPECT_EQ(readText(unpackFolder() + "/000/" + name),
                      std::string(bytes.begin(), bytes.end())) << name;
            EXPECT_EQ(readText(work() + "/got/" + name), std::string(bytes.begin(), bytes.end()))
                << name;
        }
        fs::remove_all(work() + "/got");
        RunResult r = ls({image});
        EXPECT_EQ(r.status, 2) << "the tracks share their records: a layout clash";
        expectSameListing(unpackListing(image), r.out);
    }
}

}  // namespace

// ---- Disks of a foreign format -------------------------------------------------

// A Hu-BASIC disk: its reader's files are listed by path with their size,
// attributes and state; JSON gives each its bytes' SHA-1; the map shows
// the format's own areas and its files; a size past the chain is named.
TEST_F(LsTest, ForeignFilesAreListedMappedAndFingerprinted) {
    HuDisk d;
    d.writeChain({2}, pattern(700, 1));
    d.setEntry(0, HuDisk::entry(0x02, "MAIN", "BAS", 2, 700));
    d.makeFolderCluster(10);
    d.setEntry(1, HuDisk::entry(0x80, "SUB", "", 10));
    d.writeChain({11}, pattern(40, 2));
    d.setEntry(0, HuDisk::entry(0x01, "X", "", 11, 40, 0xC000, 0xC003), 10 * 16);
    d.writeChain({12}, pattern(300, 3));
    d.setEntry(2, HuDisk::entry(0x01, "LONG", "", 12, 5000));  // one cluster: 4096 bytes
    // A disk of this file system after it has its own entries, and no
    // foreign files.
    FsDisk after("B");
    after.addFile(0, "README", "TXT", 10, 5, 0x0100, pattern(768, 5));
    writeImage({d.disk, after.disk});

    RunResult r = ls({"--map", imagePath()});
    EXPECT_NE(r.out.find("Hu-BASIC: 3 files, 1 folder\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Hu-BASIC: 3 files, 1 folder\n"), r.out.rfind("Hu-BASIC: 3 files")) << r.out;
    EXPECT_NE(r.out.find("README.TXT    TRK:0a SEC:05 0100-0400 (0300)  whole\n"), std::string::npos);
    EXPECT_NE(r.out.find("  MAIN.BAS                   700  basic cluster 2  whole\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  SUB/X                       40  binary load c000 exec c003 cluster 11"
                         "  whole\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  LONG                      5000  binary load 0000 exec 0000 cluster 12  "
                         "shorter than its size: size 5000 but the chain holds 512 bytes\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("map: ^ boot  # allocation table"), std::string::npos);
    EXPECT_NE(r.out.find("files: A MAIN.BAS"), std::string::npos) << r.out;

    r = ls({"--json", imagePath()});
    std::vector<Json> lines = readJsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    const Json& disk = lines[0]["disks"][0];
    EXPECT_EQ(disk["format_read"]["key"].bytes(), "hu_basic");
    const Json& files = disk["format_files"];
    ASSERT_EQ(files.items.size(), 4u);
    EXPECT_EQ(files[0]["name"].bytes(), "MAIN.BAS");
    EXPECT_EQ(files[0]["size"].integer(), 700);
    EXPECT_EQ(files[0]["state"].bytes(), "whole");
    EXPECT_EQ(files[0]["attributes"]["type"].bytes(), "basic");
    const Bytes main = pattern(700, 1);
    EXPECT_EQ(files[0]["sha1"].bytes(), d88::sha1Hex(main.data(), main.size()));
    EXPECT_EQ(files[1]["name"].bytes(), "SUB");
    EXPECT_TRUE(files[1]["folder"].boolean);
    EXPECT_FALSE(files[1].has("sha1"));
    EXPECT_EQ(files[2]["name_text"].bytes(), "SUB/X");
    EXPECT_EQ(files[2]["attributes"]["load_address"].integer(), 0xC000);
    EXPECT_EQ(files[3]["state"].bytes(), "shorter_than_size");
    EXPECT_FALSE(lines[0]["disks"][1].has("format_files"));
    // A file of a named format not whole is damage.
    EXPECT_EQ(lines[0]["format_files_in_doubt"].integer(), 1);
    EXPECT_EQ(lines[0]["status"].bytes(), "damaged");
    EXPECT_EQ(r.status, 2);
}

// SHA-1 as FIPS 180 gives it for its examples, and across the lengths at
// which the padding takes a second block.
TEST(Sha1, KnownDigests) {
    auto of = [](const std::string& text) {
        return d88::sha1Hex(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    };
    EXPECT_EQ(of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(of(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(of(std::string(55, 'a')), "c1c8bbdc22796e28c0e15163d20899b65621d65a");
    EXPECT_EQ(of(std::string(56, 'a')), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
    EXPECT_EQ(of(std::string(64, 'a')), "0098ba824b5c16427bd7a1122a5a442a25ec644d");
}
