// SPDX-License-Identifier: MIT
// fat12_builder.h - FAT12 disks laid out in memory, for the reader's tests
// and the fuzz seeds.
//
// A Fat12Disk formats a TestDisk by a geometry (with a parameter block or
// without one, a first sector of another size or not) and writes FAT
// entries, directory entries and files' clusters onto it by logical sector,
// so that damaged disks are as easy to build as sound ones.

#ifndef D88_TESTS_FAT12_BUILDER_H
#define D88_TESTS_FAT12_BUILDER_H

#include <cstring>
#include <string>
#include <vector>

#include "tests/d88_builder.h"

namespace d88test {

struct Fat12Geometry {
    int sizeCode = 2;
    int sectorsPerTrack = 9;
    int heads = 2;
    int cylinders = 80;
    int sectorsPerCluster = 2;
    int fats = 2;
    int sectorsPerFat = 3;
    int rootEntries = 112;
    int media = 0xF9;
    bool parameterBlock = true;
    bool ipl4 = false;       // "IPL4" where the jump would be, as FM TOWNS writes it
    bool x1Boot = false;     // sector 1 of track 0 of 256 bytes, and a 256-byte sector after
                             // the track's last, as an X1 IPL keeps them
    bool compact = false;    // one side stored without gaps

    int bytesPerSector() const { return 128 << sizeCode; }
    int rootStart() const { return 1 + fats * sectorsPerFat; }
    int dataStart() const {
        return rootStart() + (rootEntries * 32 + bytesPerSector() - 1) / bytesPerSector();
    }
    int totalSectors() const { return cylinders * heads * sectorsPerTrack; }
    int lastCluster() const { return (totalSectors() - dataStart()) / sectorsPerCluster + 1; }
};

// The usual geometries.
inline Fat12Geometry geometry2dd() { return Fat12Geometry(); }

inline Fat12Geometry geometry2hd1024() {
    Fat12Geometry g;
    g.sizeCode = 3;
    g.sectorsPerTrack = 8;
    g.cylinders = 77;
    g.sectorsPerCluster = 1;
    g.sectorsPerFat = 2;
    g.rootEntries = 192;
    g.media = 0xFE;
    return g;
}

inline Fat12Geometry geometry2d() {
    Fat12Geometry g;
    g.cylinders = 40;
    g.sectorsPerFat = 2;
    g.media = 0xFD;
    return g;
}

class Fat12Disk {
public:
    explicit Fat12Disk(const Fat12Geometry& g, uint8_t fill = 0xE5) : g_(g) {
        disk.name = "FAT12";
        for (int c = 0; c < g.cylinders; c++)
            for (int h = 0; h < g.heads; h++) {
                int track = g.compact ? c : 2 * c + h;
                std::vector<Sector>& sectors = disk.tracks[track];
                for (int r = 1; r <= g.sectorsPerTrack; r++) {
                    Sector s;
                    s.c = uint8_t(c);
                    s.h = uint8_t(h);
                    s.r = uint8_t(r);
                    s.n = uint8_t(g.sizeCode);
                    s.data.assign(size_t(g.bytesPerSector()), fill);
                    if (g.x1Boot && track == 0 && r == 1) {
                        s.n = 1;
                        s.data.assign(256, 0x00);
                    }
                    sectors.push_back(s);
                }
                if (g.x1Boot && track == 0) {
                    Sector loader = sectors.front();
                    loader.r = uint8_t(g.sectorsPerTrack + 1);
                    loader.data.assign(256, 0xC9);
                    sectors.insert(sectors.begin() + 1, loader);
                }
            }
        format();
    }

    // The data of logical sector n.
    Bytes& logical(int n) {
        int perCylinder = g_.sectorsPerTrack * g_.heads;
        int c = n / perCylinder, h = n / g_.sectorsPerTrack % g_.heads;
        int r = n % g_.sectorsPerTrack + 1;
        return sectorOf(g_.compact ? c : 2 * c + h, r);
    }

    // The sector with R `r` of track `track`.
    Sector& sector(int track, int r) {
        for (Sector& s : disk.tracks.at(track))
            if (s.r == r) return s;
        return disk.tracks.at(track).front();
    }
    Bytes& sectorOf(int track, int r) { return sector(track, r).data; }

    // Track and R of logical sector n.
    std::pair<int, int> place(int n) const {
        int perCylinder = g_.sectorsPerTrack * g_.heads;
        int c = n / perCylinder, h = n / g_.sectorsPerTrack % g_.heads;
        return {g_.compact ? c : 2 * c + h, n % g_.sectorsPerTrack + 1};
    }

    int firstSectorOf(int cluster) const {
        return g_.dataStart() + (cluster - 2) * g_.sectorsPerCluster;
    }

    // Sets the entry of `cluster` in FAT `copy` (-1: every copy).
    void setFat(int cluster, int value, int copy = -1) {
        for (int k = 0; k < g_.fats; k++) {
            if (copy >= 0 && k != copy) continue;
            size_t at = size_t(cluster) * 3 / 2;
            int n = 1 + k * g_.sectorsPerFat + int(at) / g_.bytesPerSector();
            int n2 = 1 + k * g_.sectorsPerFat + int(at + 1) / g_.bytesPerSector();
            uint8_t& low = logical(n)[at % size_t(g_.bytesPerSector())];
            uint8_t& high = logical(n2)[(at + 1) % size_t(g_.bytesPerSector())];
            if (cluster % 2 == 0) {
                low = uint8_t(value);
                high = uint8_t((high & 0xF0) | ((value >> 8) & 0x0F));
            } else {
                low = uint8_t((low & 0x0F) | ((value << 4) & 0xF0));
                high = uint8_t(value >> 4);
            }
        }
    }

    // Links `clusters` into a chain that ends after the last.
    void chain(const std::vector<int>& clusters) {
        for (size_t i = 0; i < clusters.size(); i++)
            setFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFF);
    }

    // Writes `bytes` into the clusters, in order.
    void writeClusters(const std::vector<int>& clusters, const Bytes& bytes) {
        size_t bps = size_t(g_.bytesPerSector()), done = 0;
        for (int cluster : clusters)
            for (int s = 0; s < g_.sectorsPerCluster && done < bytes.size(); s++) {
                Bytes& data = logical(firstSectorOf(cluster) + s);
                size_t n = std::min(bps, bytes.size() - done);
                std::memcpy(data.data(), bytes.data() + done, n);
                done += n;
            }
    }

    static Bytes entry(const std::string& name, const std::string& ext, int attributes,
                       int first, uint32_t size, int date = 0x5A21, int time = 0x6000) {
        Bytes e(32, 0x00);
        std::fill(e.begin(), e.begin() + 11, ' ');
        std::memcpy(e.data(), name.data(), std::min<size_t>(name.size(), 8));
        std::memcpy(e.data() + 8, ext.data(), std::min<size_t>(ext.size(), 3));
        e[11] = uint8_t(attributes);
        TestDisk::put16(e.data() + 22, uint32_t(time));
        TestDisk::put16(e.data() + 24, uint32_t(date));
        TestDisk::put16(e.data() + 26, uint32_t(first));
        TestDisk::put32(e.data() + 28, size);
        return e;
    }

    // Puts a raw entry at `slot` of the root (folderCluster 0) or of the
    // folder whose first cluster is `folderCluster` (its first cluster only).
    void putEntry(int folderCluster, int slot, const Bytes& raw) {
        size_t bps = size_t(g_.bytesPerSector());
        size_t offset = size_t(slot) * 32;
        int n = (folderCluster == 0 ? g_.rootStart() : firstSectorOf(folderCluster)) +
                int(offset / bps);
        std::memcpy(logical(n).data() + offset % bps, raw.data(), 32);
    }

    // A file of `bytes` in `clusters`, its entry at `slot` of a folder.
    void addFile(int folderCluster, int slot, const std::string& name, const std::string& ext,
                 const std::vector<int>& clusters, const Bytes& bytes, int attributes = 0x20) {
        putEntry(folderCluster, slot,
                 entry(name, ext, attributes, clusters.empty() ? 0 : clusters.front(),
                       uint32_t(bytes.size())));
        chain(clusters);
        writeClusters(clusters, bytes);
    }

    // A folder in `cluster`, its entry at `slot` of its parent, with "."
    // and ".." and the rest of its cluster empty.
    void addFolder(int parentCluster, int slot, const std::string& name, int cluster) {
        putEntry(parentCluster, slot, entry(name, "", 0x10, cluster, 0));
        chain({cluster});
        for (int s = 0; s < g_.sectorsPerCluster; s++)
            std::fill(logical(firstSectorOf(cluster) + s).begin(),
                      logical(firstSectorOf(cluster) + s).end(), 0x00);
        putEntry(cluster, 0, entry(".", "", 0x10, cluster, 0));
        putEntry(cluster, 1, entry("..", "", 0x10, parentCluster, 0));
    }

    const Fat12Geometry& geometry() const { return g_; }

    TestDisk disk;

private:
    void format() {
        Bytes& boot = logical(0);
        std::fill(boot.begin(), boot.end(), 0x00);
        if (g_.parameterBlock) {
            if (g_.ipl4)
                std::memcpy(boot.data(), "IPL4", 4);
            else
                std::memcpy(boot.data(), "\xEB\x3C\x90MSDOS5.0", 11);
            TestDisk::put16(boot.data() + 0x0B, uint32_t(g_.bytesPerSector()));
            boot[0x0D] = uint8_t(g_.sectorsPerCluster);
            TestDisk::put16(boot.data() + 0x0E, 1);
            boot[0x10] = uint8_t(g_.fats);
            TestDisk::put16(boot.data() + 0x11, uint32_t(g_.rootEntries));
            TestDisk::put16(boot.data() + 0x13, uint32_t(g_.totalSectors()));
            boot[0x15] = uint8_t(g_.media);
            TestDisk::put16(boot.data() + 0x16, uint32_t(g_.sectorsPerFat));
            TestDisk::put16(boot.data() + 0x18, uint32_t(g_.sectorsPerTrack));
            TestDisk::put16(boot.data() + 0x1A, uint32_t(g_.heads));
        }
        for (int n = 1; n < g_.dataStart(); n++) {
            Bytes& data = logical(n);
            std::fill(data.begin(), data.end(), 0x00);
        }
        for (int k = 0; k < g_.fats; k++) {
            Bytes& fat = logical(1 + k * g_.sectorsPerFat);
            fat[0] = uint8_t(g_.media);
            fat[1] = 0xFF;
            fat[2] = 0xFF;
        }
    }

    Fat12Geometry g_;
};

}  // namespace d88test

#endif
