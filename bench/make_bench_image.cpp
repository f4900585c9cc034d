// SPDX-License-Identifier: MIT
// make_bench_image - writes the benchmark's image: full two-sided disks of 80
// tracks of sixteen 256-byte sectors, each holding 240 files that fill it.
//
//     make_bench_image OUTPUT.d88 DISKS [EXPECTED_TREE]
//
// With EXPECTED_TREE (an existing folder), also writes there the files that
// unpacking the image must give, in folders 000, 001, ..., straight from the
// bytes the image was built from, so that the benchmark can check the
// program's output against the source rather than against itself.
//
// The layout depends only on the disk's position, so the 1-disk image is the
// first disk of the 64-disk one. Files run one after another from track 2
// sector 1, in directory order, to the last sector of track 79: most are one
// to four sectors long, and four per disk span many tracks (the largest is
// the longest a directory entry can describe, 65,535 bytes). Every file ends
// somewhere inside its last sector, so short tails are exercised too.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/d88_builder.h"

using namespace d88test;

namespace {

constexpr int Tracks = 80;
constexpr int FirstFileTrack = 2;  // track 1 holds the directory
constexpr int FilesPerDisk = 240;
constexpr int SectorsPerTrack = FsDisk::SectorsPerTrack;
constexpr int SectorBytes = FsDisk::SectorBytes;
constexpr int FreeSectors = (Tracks - FirstFileTrack) * SectorsPerTrack;
constexpr int MaxFileBytes = 65535;

// Directory positions and sector counts of the long files; the last one
// takes whatever the short files leave, so that the disk is full.
constexpr int LongSlots[] = {9, 71, 133, 211};
constexpr int LongSectors[] = {256, 160, 96};

// A small deterministic generator, so that every run builds the same image.
class Random {
public:
    explicit Random(unsigned seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
    unsigned next(unsigned bound) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % bound;
    }

private:
    unsigned state_;
};

int longIndex(int slot) {
    for (int i = 0; i < 4; i++)
        if (LongSlots[i] == slot) return i;
    return -1;
}

// Sector counts of the disk's files, in directory order; empty when the
// short files leave no room for the last long one (never with these seeds).
std::vector<int> fileSectors(Random& random) {
    std::vector<int> sectors(FilesPerDisk, 0);
    int used = 0;
    for (int k = 0; k < FilesPerDisk; k++) {
        int index = longIndex(k);
        if (index < 0) sectors[size_t(k)] = 1 + int(random.next(4));
        else if (index < 3) sectors[size_t(k)] = LongSectors[index];
        used += sectors[size_t(k)];
    }
    int rest = FreeSectors - used;
    if (rest < 1 || rest > MaxFileBytes / SectorBytes + 1) return {};
    sectors[size_t(LongSlots[3])] = rest;
    return sectors;
}

// Writes one expected file; an empty folder name means no tree is wanted.
bool writeExpected(const std::string& folder, const std::string& name, const Bytes& bytes) {
    return folder.empty() || writeFile(folder + "/" + name, bytes);
}

bool buildDisk(int index, const std::string& expected, TestDisk* result) {
    Random random(unsigned(index) + 1);
    std::vector<int> sectors = fileSectors(random);
    if (sectors.empty()) return false;

    char diskName[17];
    std::snprintf(diskName, sizeof diskName, "BENCH DISK %02d", index);
    FsDisk disk(diskName, Tracks);
    static const char* const extensions[] = {"BIN", "BAS", "DAT", "SYS", "TXT"};
    int track = FirstFileTrack, sector = 1;
    for (int k = 0; k < FilesPerDisk; k++) {
        int count = sectors[size_t(k)];
        // Between one byte and a whole sector in the last sector.
        int length = (count - 1) * SectorBytes + 1 + int(random.next(SectorBytes));
        if (length > MaxFileBytes) length = MaxFileBytes;
        int start = int(random.next(unsigned(MaxFileBytes - length + 1)));
        char name[16];
        std::snprintf(name, sizeof name, "F%03d", k);
        Bytes bytes = pattern(size_t(length), unsigned(index * 1000 + k));
        disk.addFile(k, name, extensions[k % 5], track, sector, start, bytes);
        if (!writeExpected(expected, std::string(name) + "." + extensions[k % 5], bytes))
            return false;
        sector += count;
        track += (sector - 1) / SectorsPerTrack;
        sector = (sector - 1) % SectorsPerTrack + 1;
    }
    *result = disk.disk;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int disks = argc == 3 || argc == 4 ? std::atoi(argv[2]) : 0;
    if (disks < 1 || disks > 64) {
        std::fprintf(stderr, "usage: %s OUTPUT.d88 DISKS (1 to 64) [EXPECTED_TREE]\n", argv[0]);
        return 1;
    }
    std::string tree = argc == 4 ? argv[3] : "";
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    for (int j = 0; j < disks && out; j++) {
        std::string folder;
        if (!tree.empty()) {
            char number[16];
            std::snprintf(number, sizeof number, "/%03d", j);
            folder = tree + number;
            std::error_code error;
            std::filesystem::create_directory(folder, error);
            if (error) {
                std::fprintf(stderr, "%s: cannot create %s\n", argv[0], folder.c_str());
                return 1;
            }
        }
        TestDisk disk;
        if (!buildDisk(j, folder, &disk)) {
            std::fprintf(stderr, "%s: cannot build disk %d\n", argv[0], j);
            return 1;
        }
        Bytes bytes = disk.build();
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
