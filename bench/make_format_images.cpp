// SPDX-License-Identifier: MIT
// make_format_images - writes the benchmark's images of the foreign formats.
//
//     make_format_images FAT12.d88 FAT12.raw FAT12_TREE MIXED.d88 MIXED_TREE
//
// FAT12.d88 is one full 2HD FAT12 disk (77 cylinders, 2 heads, 8 sectors of
// 1024 bytes, a parameter block, as PC-98 machines format it): 296 files in
// 20 folders nested three deep, and an empty folder, filling every cluster.
// FAT12.raw is the same disk as a flat image, its sectors in order with no
// headers, as other FAT tools read it. MIXED.d88 holds 64 disks, taking
// turns: that FAT12 disk (built again with the disk's own seed), Hu-BASIC,
// N88-BASIC, F-BASIC, CP/M and this program's own format, each full of files.
//
// The trees (existing folders) get, in folders 000, 001, ..., the files
// that `d88get --all` must write, straight from the bytes the disks were
// built from, so that the benchmark checks the programs against the source.
// Files of the formats that keep no length (N88-BASIC, F-BASIC, CP/M) fill
// whole sectors or records, so that the bytes read are exactly these.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cpm_builder.h"
#include "tests/d88_builder.h"
#include "tests/f_basic_builder.h"
#include "tests/fat12_builder.h"
#include "tests/hu_basic_builder.h"
#include "tests/n88_basic_builder.h"

using namespace d88test;

namespace {

// A small deterministic generator, so that every run builds the same images.
class Random {
public:
    explicit Random(unsigned seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
    int next(int bound) {
        state_ = state_ * 1664525u + 1013904223u;
        return int((state_ >> 8) % unsigned(bound));
    }

private:
    unsigned state_;
};

// Where the expected files of one disk go; writes fail the run.
class Tree {
public:
    explicit Tree(std::string root) : root_(std::move(root)) {}
    bool folder(const std::string& path) {
        std::error_code error;
        std::filesystem::create_directories(root_ + "/" + path, error);
        return report(!error, path);
    }
    bool file(const std::string& path, const Bytes& bytes) {
        return report(writeFile(root_ + "/" + path, bytes), path);
    }

private:
    bool report(bool ok, const std::string& path) {
        if (!ok) std::fprintf(stderr, "make_format_images: cannot write %s/%s\n", root_.c_str(), path.c_str());
        return ok;
    }
    std::string root_;
};

std::string numbered(const char* format, int n) {
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// --- FAT12 ------------------------------------------------------------------

// A folder of the FAT12 tree: its path, its first (only) cluster, 0 for the
// root, and the entries it has used.
struct Fat12Folder {
    std::string path;
    int cluster;
    int slots;
};

class Fat12Filler {
public:
    Fat12Filler(unsigned seed, Tree& tree, const std::string& disk)
        : fat(geometry2hd1024()), random_(seed), tree_(tree), disk_(disk) {
        fat.disk.mediaType = 0x20;  // 2HD, as the header of such a disk says
    }

    // Root: 20 files, 4 folders and an empty one; each of those 4: 15 files
    // and 2 folders; each of those 8: 15 files and 1 folder; each of those
    // 8: 12 files. The last file takes every cluster left.
    bool build() {
        Fat12Folder root{"", 0, 0};
        if (!tree_.folder(disk_)) return false;
        std::vector<Fat12Folder> top;
        for (int i = 0; i < 4; i++) top.push_back(addFolder(root, numbered("DIR%d", i)));
        addFolder(root, "EMPTY");
        if (!addFiles(root, 20)) return false;
        for (Fat12Folder& a : top) {
            std::vector<Fat12Folder> middle;
            for (int i = 0; i < 2; i++) middle.push_back(addFolder(a, numbered("SUB%d", i)));
            if (!addFiles(a, 15)) return false;
            for (Fat12Folder& b : middle) {
                Fat12Folder deep = addFolder(b, "DEEP");
                if (!addFiles(b, 15) || !addFiles(deep, 12)) return false;
            }
        }
        return ok_;
    }

    Fat12Disk fat;

private:
    Fat12Folder addFolder(Fat12Folder& parent, const std::string& name) {
        int cluster = next_++;
        fat.addFolder(parent.cluster, slot(parent), name, cluster);
        std::string path = parent.path.empty() ? name : parent.path + "/" + name;
        ok_ = ok_ && tree_.folder(disk_ + "/" + path);
        return {path, cluster, 2};
    }

    int slot(Fat12Folder& folder) { return folder.slots++; }

    bool addFiles(Fat12Folder& folder, int count) {
        static const char* const extensions[] = {"BIN", "TXT", "DAT", "EXE", "DOC"};
        for (int k = 0; k < count; k++) {
            int clusters = 1 + random_.next(6);
            if (k == count - 1 && remainingFiles() == 1) clusters = fat.geometry().lastCluster() + 1 - next_;
            if (next_ + clusters > fat.geometry().lastCluster() + 1 || clusters < 1) {
                std::fprintf(stderr, "make_format_images: the FAT12 files do not fit\n");
                return false;
            }
            int length = (clusters - 1) * 1024 + 1 + random_.next(1024);
            std::vector<int> chain;
            for (int i = 0; i < clusters; i++) chain.push_back(next_++);
            std::string name = numbered("F%03d", files_);
            const char* ext = extensions[files_ % 5];
            Bytes bytes = pattern(size_t(length), unsigned(files_) + random_.next(1000) * 1000u);
            fat.addFile(folder.cluster, slot(folder), name, ext, chain, bytes);
            std::string path = (folder.path.empty() ? "" : folder.path + "/") + name + "." + ext;
            if (!tree_.file(disk_ + "/" + path, bytes)) return false;
            files_++;
        }
        return true;
    }

    int remainingFiles() const { return Total - files_; }

    static constexpr int Total = 20 + 4 * 15 + 8 * 15 + 8 * 12;
    Random random_;
    Tree& tree_;
    std::string disk_;
    int next_ = 2;
    int files_ = 0;
    bool ok_ = true;
};

// The disk's sectors in logical order: the flat image.
Bytes flatImage(Fat12Disk& fat) {
    Bytes out;
    for (int n = 0; n < fat.geometry().totalSectors(); n++) {
        const Bytes& data = fat.logical(n);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// --- the other formats --------------------------------------------------------

// Hu-BASIC 2D: clusters 2 to 79 of 4096 bytes, a file of one to three
// clusters each, its exact length in its entry.
bool huBasic(int index, Tree& tree, const std::string& disk, TestDisk* out) {
    HuDisk hu;
    Random random(unsigned(index) + 7);
    int cluster = 2, slot = 0;
    while (slot < 60) {
        int count = 1 + random.next(3);
        if (cluster + count > hu.Clusters) count = hu.Clusters - cluster;
        if (count < 1) break;
        int length = (count - 1) * 4096 + 1 + random.next(4096);
        if (length > 65535) length = 65535;
        std::vector<int> chain;
        for (int i = 0; i < count; i++) chain.push_back(cluster++);
        Bytes bytes = pattern(size_t(length), unsigned(index * 1000 + slot));
        hu.writeChain(chain, bytes);
        std::string name = numbered("HU%03d", slot);
        hu.setEntry(slot, HuDisk::entry(0x01, name, "BIN", chain.front(), length, 0x8000, 0x8000));
        if (!tree.file(disk + "/" + name + ".BIN", bytes)) return false;
        slot++;
    }
    *out = hu.disk;
    return true;
}

// N88-BASIC 2D: clusters of 8 sectors, all but the system track's; each
// file whole sectors.
bool n88Basic(int index, Tree& tree, const std::string& disk, TestDisk* out) {
    N88Builder n88(n88Kind2D());
    Random random(unsigned(index) + 11);
    int systemFirst = (n88.kind.systemCylinder * n88.kind.heads + n88.kind.systemHead) * 2;
    std::vector<int> free;
    for (int c = 0; c < n88.kind.clusters; c++)
        if (c != systemFirst && c != systemFirst + 1) free.push_back(c);
    size_t at = 0;
    for (int k = 0; k < 150 && at < free.size(); k++) {
        size_t count = std::min<size_t>(size_t(1 + random.next(2)), free.size() - at);
        std::vector<int> chain(free.begin() + long(at), free.begin() + long(at + count));
        at += count;
        int sectors = int(count - 1) * 8 + 1 + random.next(8);
        Bytes bytes = pattern(size_t(sectors) * 256, unsigned(index * 1000 + k));
        std::string name = numbered("N%03d", k);
        n88.addFile(k, name, "DAT", 0x01, chain, bytes);
        if (!tree.file(disk + "/" + name + ".DAT", bytes)) return false;
    }
    *out = n88.disk;
    return true;
}

// F-BASIC 2D: 152 clusters of 8 sectors; data files of whole sectors.
bool fBasic(int index, Tree& tree, const std::string& disk, TestDisk* out) {
    FBasicDisk fb(numbered("FBASIC%02d", index));
    Random random(unsigned(index) + 13);
    int cluster = 0;
    for (int k = 0; k < 100 && cluster < FBasicDisk::Clusters; k++) {
        int count = std::min(1 + random.next(2), FBasicDisk::Clusters - cluster);
        std::vector<int> chain;
        for (int i = 0; i < count; i++) chain.push_back(cluster++);
        int sectors = (count - 1) * 8 + 1 + random.next(8);
        Bytes bytes = pattern(size_t(sectors) * 256, unsigned(index * 1000 + k));
        std::string name = numbered("FB%03d", k);
        fb.addFile(k, name, 1, 0x00, chain, bytes);
        if (!tree.file(disk + "/" + name, bytes)) return false;
    }
    *out = fb.disk;
    return true;
}

// CP/M on an X1turbo 2D disk: 2048-byte blocks from block 1 (block 0 is
// the directory, 64 entries); whole records, users 0 and 2.
bool cpm(int index, Tree& tree, const std::string& disk, TestDisk* out) {
    CpmDisk cp(x1turbo2D(), numbered("CPM%02d", index));
    Random random(unsigned(index) + 17);
    int blocks = (cp.g.cylinders * cp.g.heads - cp.g.reservedSides) * cp.g.sectorsPerTrack /
                 cp.sectorsPerBlock();
    int block = 1, slot = 0;
    bool made = false;
    for (int k = 0; slot < 60 && block < blocks; k++) {
        int count = std::min(1 + random.next(3), blocks - block);
        int records = (count - 1) * 16 + 1 + random.next(16);
        Bytes bytes = pattern(size_t(records) * 128, unsigned(index * 1000 + k));
        int user = k % 4 == 3 ? 2 : 0;
        std::string name = numbered("CP%03d", k);
        slot = cp.addFile(slot, user, name, "COM", bytes, block, &block);
        if (user == 2 && !made) made = tree.folder(disk + "/u2");
        if (!tree.file(disk + (user == 2 ? "/u2/" : "/") + name + ".COM", bytes)) return false;
    }
    *out = cp.disk;
    return true;
}

// This program's own format: 80 tracks of 16 sectors of 256 bytes, the
// directory on track 1; files run on from track 2.
bool native(int index, Tree& tree, const std::string& disk, TestDisk* out) {
    FsDisk fd(numbered("OWN DISK %02d", index));
    Random random(unsigned(index) + 19);
    int track = 2, sector = 1;
    for (int k = 0; k < 200; k++) {
        int count = 1 + random.next(5);
        int left = (80 - track) * 16 - (sector - 1);
        if (count > left) count = left;
        if (count < 1) break;
        int length = (count - 1) * 256 + 1 + random.next(256);
        Bytes bytes = pattern(size_t(length), unsigned(index * 1000 + k));
        std::string name = numbered("G%03d", k);
        fd.addFile(k, name, "BIN", track, sector, 0x1000, bytes);
        if (!tree.file(disk + "/" + name + ".BIN", bytes)) return false;
        sector += count;
        track += (sector - 1) / 16;
        sector = (sector - 1) % 16 + 1;
    }
    *out = fd.disk;
    return true;
}

bool fat12(int index, Tree& tree, const std::string& disk, TestDisk* out) {
    Fat12Filler filler(unsigned(index) + 1, tree, disk);
    if (!filler.build()) return false;
    *out = filler.fat.disk;
    return true;
}

bool writeBytes(const char* path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "make_format_images: cannot write %s\n", path);
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s FAT12.d88 FAT12.raw FAT12_TREE MIXED.d88 MIXED_TREE\n", argv[0]);
        return 1;
    }
    Tree fatTree(argv[3]);
    Fat12Filler single(1, fatTree, "000");
    if (!single.build() || !writeBytes(argv[1], buildImage({single.fat.disk})) ||
        !writeBytes(argv[2], flatImage(single.fat)))
        return 1;

    using Builder = bool (*)(int, Tree&, const std::string&, TestDisk*);
    const Builder builders[] = {fat12, huBasic, n88Basic, fBasic, cpm, native};
    Tree mixedTree(argv[5]);
    std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
    for (int j = 0; j < 64 && out; j++) {
        std::string disk = numbered("%03d", j);
        TestDisk built;
        if (!mixedTree.folder(disk) || !builders[j % 6](j, mixedTree, disk, &built)) {
            std::fprintf(stderr, "%s: cannot build disk %d\n", argv[0], j);
            return 1;
        }
        Bytes bytes = buildImage({built});
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[4]);
        return 1;
    }
    return 0;
}
