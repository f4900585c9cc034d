// SPDX-License-Identifier: MIT
// make_corpus.cpp - writes the fuzzers' seed corpus: small images laid out by
// the tests' builder, good ones and broken ones.
//
//     make_corpus <folder>
//
// replaces <folder>/fuzz_reader, <folder>/fuzz_conv, <folder>/fuzz_extract, <folder>/fuzz_list, <folder>/fuzz_mount,
// <folder>/fuzz_put and <folder>/fuzz_get. A fuzz_extract seed is a flag byte ("-d", a planted
// link, the image among the files) and the image; a fuzz_list seed a flag
// byte (text as well, a pipe, a missing second image, no --all and
// --sectors) and the image; a fuzz_reader seed is the call arguments that
// target reads first, and the image; a fuzz_put seed is d88put's arguments
// (flags, disk, load address, and per operand a name and a size) and the
// image; a fuzz_get seed d88get's arguments (flags, disk, operands) and the
// image. It also writes <folder>/fuzz_mount/fat12-*: images alone.

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/cpm_builder.h"
#include "tests/d88_builder.h"
#include "tests/f_basic_builder.h"
#include "tests/fat12_builder.h"
#include "tests/hostile_images.h"
#include "tests/hu_basic_builder.h"
#include "tests/n88_basic_builder.h"

using namespace d88test;
namespace fs = std::filesystem;

namespace {

using Seed = std::pair<std::string, Bytes>;

// Tracks 1 to 3 hold the directory and room for a few small files, which is
// enough to reach every part of the extraction while keeping seeds small.
// Track 0 is no part of the file system, so it is left out.
constexpr int SmallTracks = 4;

FsDisk smallFsDisk(const std::string& name, int trackCount = SmallTracks) {
    FsDisk d(name, trackCount);
    d.disk.tracks.erase(0);
    return d;
}

TestDisk smallDiskWithFiles(const std::string& name, unsigned seed) {
    FsDisk d = smallFsDisk(name);
    d.addFile(0, "MAIN", "", 2, 1, 0x8000, pattern(0x200, seed));
    d.addFile(1, "DATA", "BIN", 2, 15, 0xC000, pattern(0x400, seed + 1));  // into track 3
    d.addFile(2, " X", "C", 3, 16, 0x0100, pattern(1, seed + 2));
    return d.disk;
}

TestDisk oddNamesDisk() {
    FsDisk d = smallFsDisk("NAMES");
    const char* const names[][2] = {{"A/B", "C"}, {"..", ""}, {".", ""},   {"CON", ""},
                                    {"nul", "TXT"}, {"COM1", ""}, {"LPT9", "X"}, {"A:B", "?*"},
                                    {"\x83\x51\x81\x5B", "\x83\x80"}, {"\x01\x1F", "<>|"}};
    int k = 0;
    for (const auto& n : names) {
        d.addFile(k, n[0], n[1], 2, 1 + k, 0x100, pattern(40, unsigned(k)));
        k++;
    }
    Bytes nulName = FsDisk::entry("AB", "C", 3, 1, 0, 0x20);
    nulName[1] = 0;  // the name ends inside its field
    d.setEntry(k++, nulName);
    d.setEntry(k++, Bytes(16, 0));  // empty name, length 0
    d.setEntry(k++, FsDisk::entry("SAME", "DAT", 2, 1, 0, 0x300));
    d.setEntry(k++, FsDisk::entry("SAME", "DAT", 3, 1, 0, 0x10));
    return d.disk;
}

// Shift_JIS names whose trail bytes are [, ] and \ (ー ゾ .BAS, ソ1, 表),
// one whose bytes a set misread from the first would take (＜.BAS), and
// names that look like patterns of fuzz_put's list.
TestDisk shiftJisNamesDisk() {
    FsDisk d = smallFsDisk("SJIS");
    const char* const names[][2] = {{"\x81\x5b\x83\x5d", "BAS"}, {"\x81\x83", "BAS"},
                                    {"\x83\x5c" "1", ""},         {"\x95\x5c", ""},
                                    {"[A-M]*", ""},                 {"AB", "C"}};
    int k = 0;
    for (const auto& n : names) {
        d.addFile(k, n[0], n[1], 2, 1 + k, 0x100, pattern(40 + size_t(k), unsigned(k)));
        k++;
    }
    return d.disk;
}

TestDisk unreadableEntriesDisk() {
    FsDisk d = smallFsDisk("SKIPS");
    d.setEntry(0, FsDisk::entry("EMPTY", "", 2, 1, 0x100, 0x100));
    d.setEntry(1, FsDisk::entry("BACK", "", 2, 1, 0x200, 0x100));
    d.setEntry(2, FsDisk::entry("FAR", "", 200, 1, 0, 0x10));
    d.setEntry(3, FsDisk::entry("NOSEC", "", 2, 17, 0, 0x10));
    d.setEntry(4, FsDisk::entry("PART", "", 3, 10, 0, 0xFFFF));  // runs off the disk
    d.setEntry(5, FsDisk::entry("BIG", "", 2, 1, 0, 0xFFFF));
    return d.disk;
}

// Every entry in use: no end marker anywhere.
TestDisk fullDirectoryDisk() {
    FsDisk d = smallFsDisk("FULL");
    for (int k = 0; k < 240; k++) {
        std::string name = "F" + std::to_string(k);
        d.setEntry(k, FsDisk::entry(name, "", 2 + k % 2, 1 + k % 16, 0, 1 + k));
    }
    return d.disk;
}

TestDisk oddTrackTableDisk() {
    FsDisk d = smallFsDisk("TABLE");
    d.addFile(0, "F", "", 2, 1, 0, pattern(0x300, 7));
    d.disk.tableOverride[3] = 0xFFFFFFF0;   // beyond the disk
    d.disk.tableOverride[5] = 0x20;         // inside the header
    d.disk.tableOverride[163] = uint32_t(d.disk.build().size() - 8);  // record cut by the end
    d.disk.tableOverride[2] = 0;            // absent
    return d.disk;
}

TestDisk oddSectorsDisk() {
    FsDisk d = smallFsDisk("SECTORS");
    d.addFile(0, "F", "", 2, 1, 0, pattern(0x800, 9));
    std::vector<Sector>& t2 = d.disk.tracks[2];
    t2[0].count = 0;                 // a count that ends the track at once
    t2[3].dataLength = 0xFFFF;       // claims more data than it holds
    t2[4].n = 7;                     // a 16 KiB size code
    std::swap(t2[5], t2[9]);         // out of order
    t2[6].r = t2[7].r;               // a duplicated ID
    std::vector<Sector>& t3 = d.disk.tracks[3];
    for (Sector& s : t3) s.count = 3;  // fewer than stored
    t3.resize(8);
    d.disk.tracks[4] = {Sector{2, 0, 1, 2, 1, Bytes(512, 0x11), {}},
                        Sector{2, 0, 2, 0, 1, Bytes(128, 0x22), {}}};
    return d.disk;
}

std::vector<Seed> images() {
    std::vector<Seed> seeds;
    seeds.push_back({"empty", {}});
    seeds.push_back({"short-header", Bytes(687, 0)});
    TestDisk bare;
    bare.name = "BARE";
    seeds.push_back({"header-only", buildImage({bare})});
    seeds.push_back({"one-disk", buildImage({smallDiskWithFiles("GAME DISK A", 1)})});
    seeds.push_back({"two-disks", buildImage({smallDiskWithFiles("A", 2), smallDiskWithFiles(
                                                  "\x83\x51\x81\x5B\x83\x80", 3)})});
    seeds.push_back({"odd-names", buildImage({oddNamesDisk()})});
    seeds.push_back({"unreadable-entries", buildImage({unreadableEntriesDisk()})});
    seeds.push_back({"full-directory", buildImage({fullDirectoryDisk()})});
    seeds.push_back({"odd-track-table", buildImage({oddTrackTableDisk()})});
    seeds.push_back({"odd-sectors", buildImage({oddSectorsDisk()})});

    TestDisk cut = smallDiskWithFiles("CUT", 4);
    for (size_t at : {size_t(300), size_t(688 + 10), size_t(688 + 4352 + 1000), size_t(12000)}) {
        cut.cutAt = at;
        seeds.push_back({"cut-" + std::to_string(at), buildImage({cut})});
    }

    // The third disk has no directory track: the run stops there.
    FsDisk second = smallFsDisk("B", 2);
    second.setEntry(0, FsDisk::entry("NONE", "", 2, 1, 0, 0x10));
    TestDisk noDirectory;
    noDirectory.name = "NODIR";
    seeds.push_back({"third-directory-missing",
                     buildImage({smallDiskWithFiles("A", 5), second.disk, noDirectory,
                                 smallFsDisk("D", 2).disk})});

    TestDisk zeroSize = smallDiskWithFiles("AGAIN", 8);
    zeroSize.sizeField = 0;  // every disk of the index is this one
    seeds.push_back({"zero-size-field", buildImage({zeroSize})});
    TestDisk hugeSize = smallDiskWithFiles("HUGE", 9);
    hugeSize.sizeField = 0xFFFFFFFF;
    seeds.push_back({"huge-size-field", buildImage({hugeSize})});
    TestDisk smallSize = smallDiskWithFiles("SMALL", 10);
    smallSize.sizeField = 5000;  // tracks past the size are not there
    seeds.push_back({"small-size-field", buildImage({smallSize})});

    std::vector<TestDisk> many(65);
    for (size_t i = 0; i < many.size(); i++) many[i].name = "D" + std::to_string(i);
    seeds.push_back({"65-bare-disks", buildImage(many)});
    return seeds;
}

// A disk of another format: 2 cylinders of 9 sectors of 512 bytes a side,
// where this file system would find no directory.
TestDisk otherFormatDisk(const std::string& name) {
    TestDisk d;
    d.name = name;
    d.mediaType = 0x10;
    for (int t = 0; t < 4; t++)
        for (int r = 1; r <= 9; r++)
            d.tracks[t].push_back(Sector{uint8_t(t >> 1), uint8_t(t & 1), uint8_t(r), 2, {},
                                         pattern(512, unsigned(16 * t + r)), {}});
    return d;
}

// A directory of bytes that only happen to stand there, among them names
// with control bytes, quotes and backslashes, which a listing must escape.
TestDisk junkDirectoryDisk() {
    FsDisk d = smallFsDisk("JUNK\x1b[2J\n\"\\");
    for (int r = 1; r <= 15; r++) d.sectorData(1, r) = pattern(256, unsigned(100 + r));
    d.setEntry(0, FsDisk::entry("\n\r\t\x7f", "\x1b[m", 2, 1, 0, 0x100));
    d.setEntry(1, FsDisk::entry("\"Q\\", "\x01\x02", 3, 16, 0x10, 0x20));
    d.setEntry(2, FsDisk::entry("\x83\x51", "\x1f", 200, 0, 0x300, 0x100));
    return d.disk;
}

// Files and a directory read through sectors whose dump recorded errors,
// deleted data, single density or a short stored length; write-protected.
TestDisk sectorStatusDisk() {
    FsDisk d = smallFsDisk("STATUS");
    d.disk.writeProtect = 0x10;
    d.addFile(0, "ERRORS", "", 2, 1, 0, pattern(0x600, 21));
    d.addFile(1, "DELETE", "", 3, 1, 0, pattern(0x300, 22));
    d.addFile(2, "CLEAN", "", 3, 8, 0, pattern(0x100, 23));
    std::vector<Sector>& t2 = d.disk.tracks[2];
    const uint8_t statuses[] = {0xA0, 0xB0, 0xE0, 0xF0, 0x10, 0x01};
    for (int i = 0; i < 6; i++) t2[size_t(i)].status = statuses[i];
    t2[2].deletedMark = 0x10;
    std::vector<Sector>& t3 = d.disk.tracks[3];
    t3[0].deletedMark = 0x10;
    t3[1].density = 0x40;
    t3[2].data.resize(200);  // shorter than its size code says
    d.disk.tracks[1][4].status = 0xB0;  // a directory sector in doubt
    return d.disk;
}

// A file whose run goes through a sector ID that occurs twice on its track,
// and a directory sector stored twice with different data; the reader takes
// the first of each.
TestDisk repeatedIdDisk() {
    FsDisk d = smallFsDisk("REPEAT");
    d.addFile(0, "TWICE", "", 2, 1, 0, pattern(0x500, 31));
    std::vector<Sector>& t2 = d.disk.tracks[2];
    Sector again = t2[2];
    again.data = pattern(256, 32);
    t2.push_back(again);
    std::vector<Sector>& t1 = d.disk.tracks[1];
    Sector directoryAgain = t1[0];
    directoryAgain.data.assign(256, 0xFF);
    t1.push_back(directoryAgain);
    return d.disk;
}

// Images for the listing: what d88ls tells apart, and what it must escape.
std::vector<Seed> listImages() {
    std::vector<Seed> seeds;
    seeds.push_back({"other-format", buildImage({otherFormatDisk("OTHER")})});
    seeds.push_back({"junk-directory", buildImage({junkDirectoryDisk()})});
    seeds.push_back({"sector-status", buildImage({sectorStatusDisk()})});
    seeds.push_back({"repeated-id", buildImage({repeatedIdDisk()})});
    TestDisk bare;
    bare.name = "EMPTY";
    // d88unpack stops at the second disk and never reaches the third's files.
    seeds.push_back({"mixed-disks", buildImage({smallDiskWithFiles("FILES", 41),
                                                otherFormatDisk("OTHER"), sectorStatusDisk(),
                                                bare})});
    // Another format first: d88unpack stops there, and never reaches the
    // files of the disk after it.
    seeds.push_back({"other-then-files",
                     buildImage({otherFormatDisk("OTHER"), smallDiskWithFiles("FILES", 43)})});
    Bytes padded = buildImage({smallDiskWithFiles("PADDED", 42)});
    padded.resize(padded.size() + 4096, 0);  // zeros after the disk: headers of size 0
    seeds.push_back({"zero-padding", padded});
    return seeds;
}

// 40 tracks of 16 sectors of 128 bytes: a run longer than a trace keeps.
TestDisk smallSectorsDisk() {
    TestDisk d;
    d.name = "SMALL SECTORS";
    for (int t = 0; t < 40; t++)
        for (int r = 1; r <= 16; r++)
            d.tracks[t].push_back(Sector{uint8_t(t >> 1), uint8_t(t & 1), uint8_t(r), 0, {},
                                         pattern(128, unsigned(16 * t + r)), {}});
    return d;
}

// The call arguments fuzz_reader takes off the front of its input.
class Args {
public:
    Args& s16(int v) { return put(uint32_t(v), 2); }
    Args& s32(int64_t v) { return put(uint32_t(v), 4); }
    // kind: 0 readSector, 1 readSectors, 2 readSectorIds, 3 both compared,
    // 16 readSectorRecords with room for `length` records, 17 a traced run
    // compared with the untraced one; +4 lets the length through whole, +8
    // the size code.
    Args& call(int kind, int track, int c, int h, int r, int n, int64_t length) {
        put(uint32_t(kind), 1);
        return s16(track).s16(c).s16(h).s16(r).s32(n).s32(length);
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Args& put(uint32_t v, int size) {
        for (int i = 0; i < size; i++) bytes_.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes bytes_;
};

std::vector<Bytes> readerArgs() {
    Args plain, odd, huge;
    plain.s16(1).s16(16)
        .call(1, 2, 1, 0, 1, 1, 0x1000)
        .call(0, 1, 0, 1, 1, 1, 256)
        .call(1, 3, 1, 1, 16, 1, 512)  // head 1 on to head 0 of the next cylinder
        .call(3, 2, 1, 0, 16, 1, 200);
    odd.s16(16).s16(1)
        .call(1, 1, 0, 1, 15, 1, 3840)
        .call(1 + 4, -1, 0, 0, 1, 1, -5)
        .call(0 + 8, 164, 82, 0, 1, -1, 256)
        .call(2, 163, 0, 0, 0, 0, 3);
    huge.s16(-3).s16(300)
        .call(1 + 4 + 8, 2, 1, 0, 1, 24, 0x7FFFFFFF)
        .call(1 + 4 + 8, 2, 1, 0, 1, 31, 1000)
        .call(0 + 4 + 8, 2, 1, 0, 1, 0x7FFFFFFF, -0x7FFFFFFF - 1)
        .call(2 + 4, 1, 0, 0, 0, 0, 0x7FFFFFFF);
    return {plain.bytes(), odd.bytes(), huge.bytes()};
}

// Arguments for the record lists and traced runs: runs over the directory,
// across tracks and into a missing sector, lists cut by their room.
Bytes tracedArgs() {
    Args args;
    args.s16(1).s16(16)
        .call(17, 2, 1, 0, 1, 1, 0x1400)      // track 2 on into track 3
        .call(17 + 4, 1, 0, 1, 1, 1, 3840)    // the directory
        .call(16, 2, 0, 0, 0, 0, 5)           // room for 5 records
        .call(16 + 4, 1, 0, 0, 0, 0, -1);     // no room at all
    return args.bytes();
}

// A traced run of 640 sectors of 128 bytes, past what a trace keeps.
Bytes longTraceArgs() {
    Args args;
    args.s16(1).s16(16)
        .call(17 + 4, 0, 0, 0, 1, 0, 640 * 128)
        .call(17 + 4, 0, 0, 0, 1, 0, 512 * 128)
        .call(17 + 4, 0, 0, 0, 1, 0, 513 * 128 - 1)
        .call(16 + 4, 39, 0, 0, 0, 0, 16);
    return args.bytes();
}

// The same for 9 sectors of 512 bytes a track.
Bytes tracedOtherArgs() {
    Args args;
    args.s16(1).s16(9)
        .call(17, 0, 0, 0, 1, 2, 0x2000)      // over 4 tracks
        .call(17, 3, 1, 1, 8, 2, 2000)        // to the end of the disk, and past it
        .call(16, 0, 0, 0, 0, 0, 9)
        .call(17 + 4 + 8, 0, 0, 0, 1, 24, 0x7FFFFFFF);
    return args.bytes();
}

// fuzz_put's arguments: flags (bit 0 --dry-run, 1 --force, 2 --delete, 3-4
// operands less one, 5 --load, 6 --disk), the disk, the load address, and
// per operand an index into the target's list of names and a size.
struct PutArgs {
    int flags = 0, disk = 0, load = 0;
    std::vector<std::pair<int, int>> operands;  // name index, size

    Bytes bytes() const {
        Bytes b = {uint8_t(flags | int(operands.size() - 1) << 3), uint8_t(disk), uint8_t(load),
                   uint8_t(load >> 8)};
        for (const auto& [name, size] : operands) {
            b.push_back(uint8_t(name));
            b.push_back(uint8_t(size));
            b.push_back(uint8_t(size >> 8));
        }
        return b;
    }
};

// Indexes into fuzz_put's names.
constexpr int PutMain = 0, PutData = 1, PutA = 2, PutF0 = 6, PutAToM = 8, PutBin = 9,
              PutLongVowelZo = 10, PutLessThan = 11, PutTable = 12, PutSoStar = 13;

// fuzz_get's arguments: flags (bit 0 -c, 1 --disk, 2 -C into a new folder,
// 3 the image linked as A.B, 4 "*" first), the disk, and the further
// operands, each its length and its bytes.
Bytes getArgs(int flags, int disk, const std::vector<std::string>& operands) {
    Bytes b = {uint8_t(flags), uint8_t(disk), uint8_t(operands.size())};
    for (const std::string& operand : operands) {
        b.push_back(uint8_t(operand.size()));
        b.insert(b.end(), operand.begin(), operand.end());
    }
    return b;
}

// Hu-BASIC disks for fuzz_mount: tracks 0 to 7 only (the system's clusters
// and six of files), whole and damaged.
std::vector<Seed> huBasicSeeds() {
    constexpr int Tracks = 8;
    auto files = [] {
        HuDisk d(Tracks);
        d.writeChain({2}, pattern(700, 1));
        d.setEntry(0, HuDisk::entry(0x02, "MAIN", "BAS", 2, 700));
        d.writeChain({3, 5}, pattern(4096 + 300, 2));
        d.setEntry(1, HuDisk::entry(0x01, "PROG", "BIN", 3, 4096 + 300, 0xC000, 0xC000));
        d.makeFolderCluster(4);
        d.setEntry(2, HuDisk::entry(0x80, "SUB", "", 4));
        d.writeChain({6}, pattern(300, 3));
        d.setEntry(0, HuDisk::entry(0x04, "\x83\x51", "ASC", 6), 4 * 16);
        return d;
    };
    std::vector<Seed> seeds;
    seeds.emplace_back("hu_basic-files", buildImage({files().disk}));
    HuDisk chains = files();
    chains.setTable(3, 0x03);                                       // PROG.BIN loops
    chains.setEntry(3, HuDisk::entry(0x04, "SHARE", "", 5));        // shares cluster 5
    chains.setEntry(4, HuDisk::entry(0x01, "FAR", "", 0x4F, 9000)); // a cluster not in the image
    seeds.emplace_back("hu_basic-chains", buildImage({chains.disk}));
    HuDisk folders = files();
    folders.setEntry(1, HuDisk::entry(0x80, "..", "", 1), 4 * 16);
    folders.setEntry(2, HuDisk::entry(0x80, "SELF", "", 4), 4 * 16);
    folders.setEntry(3, HuDisk::entry(0x80, "NEXT", "", 2), 4 * 16);  // a file's cluster
    seeds.emplace_back("hu_basic-folders", buildImage({folders.disk}));
    HuDisk broken = files();
    broken.record(14).status = 0xB0;  // the table reads with a CRC error
    broken.dropSector(17);
    broken.dropSector(2 * 16 + 1);
    broken.setTable(5, 0x93);
    seeds.emplace_back("hu_basic-broken", buildImage({broken.disk}));
    // 2HD: tracks 0 to 2 (the system's clusters, clusters 2 to 4), a chain
    // into cluster 200 (not in the image) and a first cluster past 128.
    HuDisk twoHD(3, true);
    twoHD.writeChain({2, 3}, pattern(5000, 4));
    twoHD.setEntry(0, HuDisk::entry(0x01, "LONG", "BIN", 2, 5000));
    twoHD.setNext(3, 200);
    twoHD.setTable(200, 0x80);
    twoHD.setEntry(1, HuDisk::entry2HD(0x04, "HIGH", "ASC", 200));
    seeds.emplace_back("hu_basic-2hd", buildImage({twoHD.disk}));
    return seeds;
}

// N88-BASIC disks for the mount, each cut down to its system track and the
// tracks its files take: good ones of three layouts, and chains and tables
// damaged each way the reader names.
TestDisk keptTracks(const N88Builder& b, const std::vector<int>& tracks) {
    TestDisk d = b.disk;
    d.tracks.clear();
    for (int t : tracks) d.tracks[t] = b.disk.tracks.at(t);
    return d;
}

std::vector<Seed> n88BasicSeeds() {
    std::vector<Seed> seeds;
    N88Builder good(n88Kind2D());
    good.setTable(0, 0xFE);
    good.addFile(0, "HELLO", "BAS", 0x80, {72}, pattern(200, 1));
    good.addFile(1, "LIST", "", 0x00, {10, 11, 12}, pattern(18 * 256, 2));
    good.addFile(2, "GAME", "BIN", 0x11, {13}, pattern(8 * 256, 3));
    const std::vector<int> used = {0, 5, 6, 36, 37};
    seeds.push_back({"n88_basic-2d", buildImage({keptTracks(good, used)})});

    N88Builder damaged = good;
    damaged.setTable(12, 10);  // LIST loops
    damaged.setEntry(3, N88Builder::entry("SHARE", "", 0, 11));
    damaged.setEntry(4, N88Builder::entry("AWAY", "", 0, 200));
    damaged.setTable(13, 0xB0);
    damaged.systemSector(16)[20] = 0xC3;  // one copy of the table differs
    damaged.disk.dropSector(5, 4);
    damaged.disk.tracks[6][0].status = 0xB0;
    seeds.push_back({"n88_basic-2d-damaged", buildImage({keptTracks(damaged, used)})});

    N88Builder noDirectory = good;
    for (int r = 1; r <= 11; r++) noDirectory.disk.dropSector(37, r);
    seeds.push_back({"n88_basic-2d-directory-lost", buildImage({keptTracks(noDirectory, used)})});

    N88Builder oneSide(n88Kind1D(true));
    oneSide.addFile(0, "P6", "", 0x01, {2, 3}, pattern(9 * 256, 4));
    seeds.push_back({"n88_basic-1d-packed", buildImage({keptTracks(oneSide, {1, 18})})});

    N88Builder twoHd(n88Kind2HD());
    twoHd.addFile(0, "PC98", "BAS", 0x80, {3, 4}, pattern(30 * 256, 5));
    seeds.push_back({"n88_basic-2hd", buildImage({keptTracks(twoHd, {3, 4, 70})})});
    return seeds;
    return seeds;
}

// F-BASIC disks for fuzz_mount, as plain images cut after track 9 (the
// system's cylinders 0 and 1, and clusters 0 to 11): one with a file of each
// kind, one freshly formatted, and damaged ones (chains that loop, leave the
// disk, run into free, reserved and shared clusters; system and file sectors
// missing or read with errors; SAVEM blocks that never close).
std::vector<Seed> fBasicImages() {
    auto cut = [](FBasicDisk& d) {
        d.disk.tracks.erase(d.disk.tracks.lower_bound(10), d.disk.tracks.end());
        return buildImage({d.disk});
    };
    std::vector<Seed> seeds;
    FBasicDisk files("FILES");
    files.addFile(0, "PROG", 0, 0x00, {0}, pattern(300, 1));
    files.addFile(1, "LIST", 0, 0xFF, {2}, pattern(100, 2));
    files.addFile(2, "DATA", 1, 0xFF, {3, 1}, pattern(2500, 3));
    files.addFile(3, "GAME", 2, 0x00, {4, 6, 5}, machineCodeFile(0x1800, 0x1A00, pattern(4500, 4)));
    files.setEntry(4, FBasicDisk::entry("GONE", 0, 0x00, 7));
    files.sector(1, 0, 4)[4 * 32] = 0x00;
    seeds.emplace_back("f_basic-files", cut(files));

    FBasicDisk blank("BLANK");
    seeds.emplace_back("f_basic-blank", cut(blank));

    FBasicDisk chains("CHAINS");
    chains.addFile(0, "LOOP", 1, 0xFF, {0, 1, 2}, pattern(5000, 5));
    chains.setCode(2, 0);
    chains.addFile(1, "PAST", 1, 0xFF, {3}, pattern(100, 6));
    chains.setCode(3, 160);
    chains.addFile(2, "FREE", 1, 0xFF, {4, 5}, pattern(3000, 7));
    chains.setCode(5, 0xFF);
    chains.addFile(3, "SHARED", 1, 0xFF, {6}, pattern(100, 8));
    chains.setCode(6, 1);
    chains.addFile(4, "RESERVE", 2, 0x00, {7}, machineCodeFile(0x100, 0x100, pattern(10, 9)));
    chains.setCode(8, 0xFE);
    chains.setCode(7, 8);
    chains.setEntry(5, FBasicDisk::entry("ODD", 9, 0x42, 11, 0x17));
    chains.setCode(11, 0xD3);
    chains.setCode(10, 0xC5);  // in use, reached by nothing
    seeds.emplace_back("f_basic-damaged-chains", cut(chains));

    FBasicDisk sectors("SECTORS");
    sectors.addFile(0, "HOLED", 1, 0xFF, {0, 1}, pattern(4000, 10));
    sectors.addFile(1, "CRC", 2, 0x00, {2}, machineCodeFile(0x2000, 0x2003, pattern(1000, 11)));
    sectors.addFile(8, "LOST", 1, 0xFF, {3}, pattern(10, 12));
    sectors.disk.dropSector(4, 3);
    sectors.disk.dropSector(2, 5);  // the directory's second sector
    for (Sector& s : sectors.disk.tracks[5])
        if (s.r == 1) s.status = 0xB0;
    for (Sector& s : sectors.disk.tracks[2])
        if (s.r == 1) s.status = 0xB0;  // the table
    seeds.emplace_back("f_basic-bad-sectors", cut(sectors));

    // Blocks of length 0 to the end, and one whose length runs past it.
    FBasicDisk blocks("BLOCKS");
    blocks.addFile(0, "ZEROS", 2, 0x00, {0, 1}, Bytes(4096, 0x00));
    Bytes longBlock = machineCodeFile(0x3000, 0x3000, pattern(200, 13));
    longBlock[1] = 0xFF;
    blocks.addFile(1, "LONG", 2, 0x00, {2}, longBlock);
    Bytes two = machineCodeFile(0x4000, 0x4100, pattern(300, 14));
    Bytes second = machineCodeFile(0x5000, 0x4100, pattern(20, 15));
    two.insert(two.end() - 6, second.begin(), second.end() - 6);
    blocks.addFile(2, "TWO", 2, 0x00, {3}, two);
    seeds.emplace_back("f_basic-savem-blocks", cut(blocks));
    return seeds;
}

// Writes the F-BASIC seeds into `folder`, made if need be, in place of the
// ones it holds.
bool writeFBasicSeeds(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    for (const Seed& seed : fBasicImages())
        if (!writeFile((folder / seed.first).string(), seed.second)) return false;
    return true;
}

bool writeSeed(const fs::path& folder, const std::string& name, const Bytes& prefix,
               const Bytes& image) {
    Bytes all = prefix;
    all.insert(all.end(), image.begin(), image.end());
    return writeFile((folder / name).string(), all);
}

// FAT12 disks of a few cylinders, to keep the seeds small: a block's
// total says so; a disk without a block keeps its layout's first tracks
// only. Sound, and damaged in its chains, sizes, folders and tables.
std::vector<Seed> fat12Seeds() {
    Fat12Geometry small;
    small.cylinders = 4;
    small.sectorsPerCluster = 1;
    small.sectorsPerFat = 1;
    small.rootEntries = 32;
    auto withFiles = [](Fat12Disk& d) {
        d.putEntry(0, 0, Fat12Disk::entry("SEED", "", 0x08, 0, 0));
        d.addFile(0, 1, "ONE", "TXT", {2}, pattern(200, 1));
        d.addFile(0, 2, "LONG", "BIN", {3, 4, 6, 5}, pattern(1800, 2));
        d.addFolder(0, 3, "SUB", 7);
        d.addFile(7, 2, "INNER", "", {8}, pattern(40, 3));
    };
    Fat12Disk sound(small);
    withFiles(sound);

    Fat12Geometry x1 = geometry2d();
    x1.parameterBlock = false;
    x1.x1Boot = true;
    Fat12Disk noBlock(x1);
    withFiles(noBlock);
    for (int t = 8; t < 80; t++) noBlock.disk.tracks.erase(t);

    Fat12Geometry hd = geometry2hd1024();
    hd.ipl4 = true;
    hd.cylinders = 3;
    hd.sectorsPerFat = 1;
    Fat12Disk ipl4(hd);
    withFiles(ipl4);

    Fat12Disk damaged(small);
    withFiles(damaged);
    damaged.setFat(6, 4);                                               // a loop
    damaged.addFile(0, 4, "SHARE", "", {9}, pattern(900, 4));           // size past its chain
    damaged.setFat(9, 4);                                               // into LONG.BIN's
    damaged.putEntry(7, 3, Fat12Disk::entry("UP", "", 0x10, 7, 0));     // SUB inside SUB
    damaged.setFat(20, 0xFFF, 1);                                       // the copies differ
    auto [track, r] = damaged.place(damaged.firstSectorOf(3));
    damaged.sector(track, r).status = 0xB0;                             // an error in a file

    Fat12Disk refused(small);
    withFiles(refused);
    refused.logical(0)[0x18] = 0;  // no sectors per track
    return {{"fat12-block", buildImage({sound.disk})},
            {"fat12-x1-no-block", buildImage({noBlock.disk})},
            {"fat12-ipl4-1024", buildImage({ipl4.disk})},
            {"fat12-damaged", buildImage({damaged.disk})},
            {"fat12-block-refused", buildImage({refused.disk})}};
}

// CP/M seeds for fuzz_mount, which mounts every format on every disk of the
// image it is given: the image alone, no prefix. Only the tracks the
// directory and the files take are kept, so that the seeds stay small; the
// reader meets the rest as missing.
TestDisk cpmTracks(const CpmDisk& cpm, int firstTrack, int lastTrack) {
    TestDisk d = cpm.disk;
    for (auto it = d.tracks.begin(); it != d.tracks.end();)
        it = it->first < firstTrack || it->first > lastTrack ? d.tracks.erase(it) : std::next(it);
    return d;
}

std::vector<Seed> cpmSeeds() {
    std::vector<Seed> seeds;
    // X1turbo: user 0 and user 3, a file of two entries, attributes, a deleted entry.
    CpmDisk x1(x1turbo2D(), "CPM X1");
    int block;
    int slot = x1.addFile(0, 0, "HELLO", "TXT", pattern(300, 61), 1);
    slot = x1.addFile(slot, 0, "BIG", "COM", pattern(36000, 62), 2, &block);
    x1.setEntry(slot++, x1.entry(0xE5, "OLD", "TXT", 0, 8, {40}));
    slot = x1.addFile(slot, 3, "DATA", "", pattern(900, 63), block);
    x1.blockSector(0, 0).data[9] |= 0x80;  // HELLO.TXT read-only
    seeds.push_back({"cpm-x1turbo", buildImage({cpmTracks(x1, 4, 9)})});

    // PC-8801: 70 entries, two directory blocks; the files hold nothing.
    CpmDisk pc88(pc8801With2D(), "CPM PC88");
    for (int k = 0; k < 70; k++) pc88.addFile(k, k % 4, "F" + std::to_string(k), "DAT", {}, 0);
    seeds.push_back({"cpm-pc8801-many-entries", buildImage({cpmTracks(pc88, 4, 4)})});

    // 8-inch single density, skewed sectors, one side stored without gaps.
    CpmDisk eight(eightInch(true), "CPM 8 INCH");
    eight.addFile(0, 0, "SKEW", "TXT", pattern(3000, 64), 2);
    seeds.push_back({"cpm-8inch-skewed", buildImage({cpmTracks(eight, 0, 4)})});

    // Damaged: an extent missing, another listed twice, a block shared,
    // a block listed twice in one file, no block where records need one.
    CpmDisk damaged(x1turbo2D(), "CPM DAMAGED");
    slot = damaged.addFile(0, 0, "BIG", "BIN", pattern(80000, 65), 2, &block);
    slot = damaged.addFile(slot, 0, "A", "TXT", pattern(500, 66), block);
    damaged.addFile(slot, 1, "B", "TXT", pattern(500, 67), block);  // block shared with A.TXT
    Bytes& directory = damaged.blockSector(0, 0).data;
    directory[1 * 32] = 0xE5;                              // extent 2 missing
    std::copy(directory.begin(), directory.begin() + 32, directory.begin() + 5 * 32);
    directory[16 + 3] = 0;                                 // a hole
    directory[16 + 4] = 2;                                 // block 2 again
    seeds.push_back({"cpm-damaged", buildImage({cpmTracks(damaged, 4, 10)})});

    // A directory sector missing, another read with an error status.
    CpmDisk lost(x1turbo2D(), "CPM LOST");
    slot = lost.addFile(0, 0, "FIRST", "TXT", pattern(100, 68), 1);
    for (; slot < 16; slot++) lost.setEntry(slot, lost.entry(0, "PAD" + std::to_string(slot), "", 0, 0, {}));
    lost.addFile(16, 0, "THIRD", "TXT", pattern(100, 69), 2);
    lost.disk.dropSector(4, 2);
    lost.sector(2, 0, 3).status = 0xB0;
    seeds.push_back({"cpm-directory-sector-missing", buildImage({cpmTracks(lost, 4, 5)})});
    return seeds;
}

bool writeCpmSeeds(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    bool ok = true;
    for (const Seed& seed : cpmSeeds()) ok = writeSeed(folder, seed.first, {}, seed.second) && ok;
    return ok;
}

// d88conv's seeds (fuzz_conv): a small regular disk, one with a sector
// missing (with a fill byte), one with sectors of two sizes, one stored
// one-sided at every other entry; and raw images under a few geometries.
bool writeConvSeeds(const fs::path& folder) {
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    FsDisk regular("REGULAR", SmallTracks);
    FsDisk missing("MISSING", SmallTracks);
    missing.disk.dropSector(3, 5);
    FsDisk sizes("SIZES", SmallTracks);
    sizes.disk.tracks[0][0].n = 2;
    sizes.disk.tracks[0][0].data.resize(512);
    TestDisk oneSide;
    for (int c = 0; c < 3; c++)
        for (int r = 1; r <= 8; r++) {
            Sector s;
            s.c = uint8_t(c);
            s.r = uint8_t(r);
            s.data = pattern(256, unsigned(c * 8 + r));
            oneSide.tracks[c * 2].push_back(s);
        }
    bool ok = writeSeed(folder, "regular", {0, 0, 0, 0, 0, 0}, regular.disk.build());
    ok = writeSeed(folder, "missing-filled", {2, 0xE5, 0, 0, 0, 0}, missing.disk.build()) && ok;
    ok = writeSeed(folder, "two-sizes", {0, 0, 0, 0, 0, 0}, sizes.disk.build()) && ok;
    ok = writeSeed(folder, "one-side", {0, 0, 0, 0, 0, 0}, oneSide.build()) && ok;
    ok = writeSeed(folder, "two-disks", {0, 0, 0, 0, 0, 0},
                   buildImage({regular.disk, missing.disk})) && ok;
    ok = writeSeed(folder, "raw-2x2x8x512", {1, 0, 2, 2, 8, 2}, pattern(2 * 2 * 8 * 512, 5)) && ok;
    ok = writeSeed(folder, "raw-3x1x16x256", {1, 0, 3, 1, 16, 1}, pattern(3 * 16 * 256, 6)) && ok;
    ok = writeSeed(folder, "raw-1x2x26x128", {1, 0, 1, 2, 26, 0}, pattern(2 * 26 * 128, 7)) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];
    fs::path reader = root / "fuzz_reader", extract = root / "fuzz_extract",
             list = root / "fuzz_list", put = root / "fuzz_put", get = root / "fuzz_get",
             mount = root / "fuzz_mount";
    std::error_code error;
    for (const fs::path& folder : {reader, extract, list, put, get, mount}) {
        fs::remove_all(folder, error);
        if (!fs::create_directories(folder, error)) {
            std::fprintf(stderr, "cannot create the corpus folders under %s\n", argv[1]);
            return 1;
        }
    }

    std::vector<Bytes> args = readerArgs();
    bool ok = true;
    // A fuzz_mount seed is an image, each disk mounted as every format.
    for (const Seed& seed : huBasicSeeds()) ok = writeSeed(mount, seed.first, {}, seed.second) && ok;
    for (const Seed& seed : n88BasicSeeds()) ok = writeSeed(mount, seed.first, {}, seed.second) && ok;
    for (const Seed& seed : fat12Seeds()) ok = writeSeed(mount, seed.first, {}, seed.second) && ok;
    size_t i = 0;
    for (const Seed& seed : images()) {
        // The reader sees each image with one of the argument sets, taken in
        // turn; the extraction sees each with folders per disk, and those
        // where it makes a difference also with "-d"; the listing sees each
        // as JSON.
        ok = writeSeed(reader, seed.first, args[i++ % args.size()], seed.second) && ok;
        ok = writeSeed(extract, seed.first, {0}, seed.second) && ok;
        if (seed.first == "two-disks" || seed.first == "odd-names" ||
            seed.first == "zero-size-field" || seed.first == "third-directory-missing")
            ok = writeSeed(extract, seed.first + "-flat", {1}, seed.second) && ok;
        ok = writeSeed(list, seed.first, {0}, seed.second) && ok;
    }
    // A link planted at 000, and the image hard-linked under the name of
    // its own first file, A.B (flag bits 1 and 2 of fuzz_extract).
    Bytes twoDisks = buildImage({smallDiskWithFiles("A", 2), smallDiskWithFiles("B", 3)});
    ok = writeSeed(extract, "two-disks-linked-000", {2}, twoDisks) && ok;
    ok = writeSeed(extract, "two-disks-flat-linked-000", {3}, twoDisks) && ok;
    FsDisk ownName = smallFsDisk("OWN NAME");
    ownName.addFile(0, "A", "B", 2, 1, 0, pattern(0x30, 11));
    ownName.addFile(1, "C", "", 2, 2, 0, pattern(0x30, 12));
    Bytes ownNameImage = buildImage({ownName.disk});
    ok = writeSeed(extract, "image-as-own-file", {4}, ownNameImage) && ok;
    ok = writeSeed(extract, "image-as-own-file-flat", {5}, ownNameImage) && ok;
    ok = writeSeed(extract, "image-as-own-file-linked-000", {6}, ownNameImage) && ok;

    // The listing's images go to every target; the reader lists their
    // records and traces runs over them.
    Bytes traced = tracedArgs(), tracedOther = tracedOtherArgs();
    for (const Seed& seed : listImages()) {
        bool other = seed.first == "other-format";
        ok = writeSeed(reader, seed.first, other ? tracedOther : traced, seed.second) && ok;
        ok = writeSeed(extract, seed.first, {0}, seed.second) && ok;
        ok = writeSeed(list, seed.first, {0}, seed.second) && ok;
    }
    ok = writeSeed(reader, "long-trace", longTraceArgs(), buildImage({smallSectorsDisk()})) && ok;
    // Track tables pointing into tangles of records: what the reader's index
    // must answer as walks from each track's start would.
    for (unsigned seed : {3u, 5u, 8u, 13u}) {
        Tangle tangle = tangledImage(seed);
        ok = writeSeed(reader, "tangle-" + std::to_string(seed), args[seed % args.size()],
                       tangle.bytes) && ok;
    }
    // A track table of 160 entries, as some older tools write it.
    Bytes shortTable = withShortTrackTables(
        buildImage({smallDiskWithFiles("SHORT A", 51), smallDiskWithFiles("SHORT B", 52)}));
    ok = writeSeed(reader, "short-track-table", traced, shortTable) && ok;
    ok = writeSeed(extract, "short-track-table", {0}, shortTable) && ok;
    ok = writeSeed(list, "short-track-table", {0}, shortTable) && ok;

    // The listing's flag bits: 1 the text listing as well, 2 through a
    // pipe, 4 a missing second image, 8 without --all and --sectors.
    std::vector<Seed> byName = listImages();
    auto image = [&](const std::string& name) {
        for (const Seed& seed : byName)
            if (seed.first == name) return seed.second;
        return Bytes();
    };
    ok = writeSeed(list, "junk-directory-text", {1}, image("junk-directory")) && ok;
    ok = writeSeed(list, "sector-status-text", {1}, image("sector-status")) && ok;
    ok = writeSeed(list, "mixed-disks-pipe-text", {3}, image("mixed-disks")) && ok;
    ok = writeSeed(list, "other-then-files-text", {1}, image("other-then-files")) && ok;
    std::vector<TestDisk> many(65);
    for (size_t k = 0; k < many.size(); k++) many[k].name = "D" + std::to_string(k);
    ok = writeSeed(list, "65-bare-disks-text", {1}, buildImage(many)) && ok;
    ok = writeSeed(list, "repeated-id-missing", {4}, image("repeated-id")) && ok;
    ok = writeSeed(list, "sector-status-plain", {8}, image("sector-status")) && ok;

    // d88put: into a blank disk, over files, deleting, dry runs, a second
    // disk, a full directory, sectors in doubt, forced onto another format.
    FsDisk blank = smallFsDisk("BLANK");
    Bytes blankImage = buildImage({blank.disk});
    Bytes game = buildImage({smallDiskWithFiles("GAME", 13)});
    Bytes shiftJis = buildImage({shiftJisNamesDisk()});
    struct PutSeed {
        const char* name;
        PutArgs args;
        Bytes image;
    };
    const std::vector<PutSeed> puts = {
        {"new-file", {0, 0, 0, {{PutMain, 1000}}}, blankImage},
        {"replace-and-add", {0, 0, 0, {{PutData, 2000}, {PutA, 10}}}, game},
        {"replace-in-place-load", {32, 0, 0xC000, {{PutData, 300}}}, game},
        {"delete", {4, 0, 0, {{PutData, 0}}}, game},
        {"delete-missing", {4, 0, 0, {{PutA, 0}}}, game},
        {"delete-patterns", {4, 0, 0, {{PutBin, 0}, {PutAToM, 0}}}, game},
        {"delete-pattern-full", {4, 0, 0, {{PutAToM, 0}}}, buildImage({fullDirectoryDisk()})},
        {"put-under-a-pattern", {0, 0, 0, {{PutBin, 100}}}, game},
        {"dry-run", {1, 0, 0, {{PutMain, 512}, {PutMain, 700}}}, game},
        {"second-disk", {64, 1, 0, {{PutA, 4000}}}, twoDisks},
        {"no-disk-chosen", {0, 0, 0, {{PutA, 10}}}, twoDisks},
        {"full-directory", {0, 0, 0, {{PutF0, 20}, {PutA, 20}}}, buildImage({fullDirectoryDisk()})},
        {"too-big", {0, 0, 0, {{PutA, 65535}}}, blankImage},
        {"empty", {0, 0, 0, {{PutA, 0}}}, blankImage},
        {"sector-status", {0, 0, 0, {{PutA, 3000}, {PutData, 100}}}, image("sector-status")},
        {"sector-status-forced", {2, 0, 0, {{PutA, 3000}}}, image("sector-status")},
        {"other-format-forced", {2, 0, 0, {{PutA, 100}}}, image("other-format")},
        {"junk-forced", {2, 0, 0, {{PutA, 100}, {PutMain, 900}}}, image("junk-directory")},
        {"shift-jis-delete-names", {4, 0, 0, {{PutLongVowelZo, 0}, {PutTable, 0}}}, shiftJis},
        {"shift-jis-delete-patterns", {4, 0, 0, {{PutSoStar, 0}, {PutAToM, 0}, {PutAToM, 0}}},
         shiftJis},
        {"shift-jis-put", {0, 0, 0, {{PutLessThan, 300}, {PutSoStar, 20}, {PutTable, 700}}},
         shiftJis},
    };
    for (const PutSeed& seed : puts) ok = writeSeed(put, seed.name, seed.args.bytes(), seed.image) && ok;

    // Images whose parts share bytes, or reach past their disk or the file:
    // the listing calls them damaged, d88put refuses them, forced or not.
    for (const HostileImage& hostile : hostileLayouts()) {
        std::string name = std::string("layout-") + hostile.what;
        for (char& c : name)
            if (c == ' ') c = '-';
        ok = writeSeed(list, name, {0}, hostile.bytes) && ok;
        ok = writeSeed(put, name, PutArgs{64, 0, 0, {{PutA, 300}}}.bytes(), hostile.bytes) && ok;
        ok = writeSeed(put, name + "-forced", PutArgs{64 | 2, 0, 0, {{PutMain, 5000}}}.bytes(),
                       hostile.bytes) && ok;
    }
    // d88get: every file of a disk beside d88unpack, names, patterns and
    // letter case, standard output, a new folder, the image among the files.
    std::vector<Seed> firstImages = images();
    auto firstImage = [&](const std::string& name) {
        for (const Seed& seed : firstImages)
            if (seed.first == name) return seed.second;
        return Bytes();
    };
    struct GetSeed {
        const char* name;
        Bytes args;
        Bytes image;
    };
    const std::vector<GetSeed> gets = {
        {"every-file", getArgs(2 | 16, 0, {}), game},
        {"every-file-second-disk", getArgs(2 | 16, 1, {}), twoDisks},
        {"names-on-two-disks", getArgs(0, 0, {"MAIN", "*.BIN"}), twoDisks},
        {"patterns", getArgs(2, 0, {"[A-M]*", "?ATA.B?N", "\\*."}), game},
        {"negated-set", getArgs(2, 0, {"[!D]*"}), game},
        {"letter-case", getArgs(0, 0, {"main", "*.bin"}), game},
        {"standard-output", getArgs(1 | 2, 0, {"DATA.BIN"}), game},
        {"standard-output-several", getArgs(1, 0, {"*"}), game},
        {"new-folder", getArgs(4 | 16, 0, {}), game},
        {"image-as-own-file", getArgs(2 | 8 | 16, 0, {}), ownNameImage},
        {"odd-names", getArgs(2 | 16, 0, {"\x83Q*", "A/B.C", ".."}), buildImage({oddNamesDisk()})},
        {"unreadable-entries", getArgs(2 | 16, 0, {}), buildImage({unreadableEntriesDisk()})},
        {"sector-status", getArgs(2 | 16, 0, {}), image("sector-status")},
        {"third-directory-missing", getArgs(2 | 16, 3, {"*"}),
         firstImage("third-directory-missing")},
        {"shift-jis-name-to-standard-output", getArgs(1 | 2, 0, {"\x81\x5b\x83\x5d.BAS"}), shiftJis},
        {"shift-jis-pattern", getArgs(2, 0, {"\x83\x5c*", "*\x95\x5c", "[\x81\x40-\x81\x9f]*"}),
         shiftJis},
        {"a-name-that-looks-like-a-pattern", getArgs(1 | 2, 0, {"[A-M]*"}), shiftJis},
    };
    for (const GetSeed& seed : gets) ok = writeSeed(get, seed.name, seed.args, seed.image) && ok;

    ok = writeFBasicSeeds(root / "fuzz_mount") && ok;
    ok = writeCpmSeeds(root / "fuzz_mount") && ok;
    ok = writeConvSeeds(root / "fuzz_conv") && ok;

    if (!ok) std::fprintf(stderr, "cannot write the corpus\n");
    return ok ? 0 : 1;
}
