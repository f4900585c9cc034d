// SPDX-License-Identifier: MIT
// n88_basic_builder.h - N88-BASIC disks laid out in memory, for the tests
// and the fuzz seeds.
//
// An N88Builder formats a TestDisk as N88-BASIC does: every sector of every
// track, the directory all 0xFF, three copies of the allocation table with
// the system track's clusters reserved and every other one free. Files are
// written cluster by cluster, their chains into all three copies.

#ifndef D88_TESTS_N88_BASIC_BUILDER_H
#define D88_TESTS_N88_BASIC_BUILDER_H

#include <string>
#include <vector>

#include "tests/d88_builder.h"

namespace d88test {

// The numbers of one kind of disk, written out here rather than taken from
// the reader's table, so that a slip in either shows.
struct N88Kind {
    int cylinders, heads, sectors;
    int systemCylinder, systemHead;
    int directoryFirst, directoryLast, idSector, firstTable;
    int sectorsPerCluster, clusters;
    bool packed = false;  // one side, cylinder c at track c
};

inline N88Kind n88Kind2D() { return {40, 2, 16, 18, 1, 1, 12, 13, 14, 8, 160}; }
inline N88Kind n88Kind1D(bool packed = false) {
    return {40, 1, 16, 18, 0, 1, 12, 13, 14, 8, 80, packed};
}
inline N88Kind n88Kind2DD() { return {80, 2, 16, 40, 0, 1, 12, 13, 14, 16, 160}; }
inline N88Kind n88Kind2HD() { return {77, 2, 26, 35, 0, 1, 22, 23, 24, 26, 154}; }

class N88Builder {
public:
    explicit N88Builder(const N88Kind& diskKind, uint8_t fill = 0xE5, int cylinders = -1)
        : kind(diskKind) {
        disk.name = "N88";
        int count = cylinders < 0 ? kind.cylinders : cylinders;
        for (int c = 0; c < count; c++)
            for (int h = 0; h < kind.heads; h++)
                for (int r = 1; r <= kind.sectors; r++) {
                    Sector s;
                    s.c = uint8_t(c);
                    s.h = uint8_t(h);
                    s.r = uint8_t(r);
                    s.n = 1;
                    s.data.assign(256, fill);
                    disk.tracks[trackOf(c, h)].push_back(s);
                }
        if (count <= kind.systemCylinder) return;
        for (int r = kind.directoryFirst; r <= kind.directoryLast; r++) systemSector(r).assign(256, 0xFF);
        systemSector(kind.idSector).assign(256, 0x00);
        table.assign(256, 0xFF);
        int perSide = kind.sectors / kind.sectorsPerCluster;
        int own = (kind.systemCylinder * kind.heads + kind.systemHead) * perSide;
        for (int i = 0; i < perSide; i++) table[size_t(own + i)] = 0xFE;
        writeTables();
    }

    int trackOf(int c, int h) const { return kind.packed ? c : 2 * c + h; }

    // The data of sector r of cylinder c, head h.
    Bytes& sectorData(int c, int h, int r) {
        for (Sector& s : disk.tracks.at(trackOf(c, h)))
            if (s.r == r) return s.data;
        return disk.tracks.at(trackOf(c, h)).front().data;
    }
    Bytes& systemSector(int r) { return sectorData(kind.systemCylinder, kind.systemHead, r); }
    int systemTrack() const { return trackOf(kind.systemCylinder, kind.systemHead); }

    // Cluster n's cylinder, head and first sector.
    void place(int cluster, int* c, int* h, int* first) const {
        int perSide = kind.sectors / kind.sectorsPerCluster;
        int side = cluster / perSide;
        *c = side / kind.heads;
        *h = side % kind.heads;
        *first = 1 + (cluster % perSide) * kind.sectorsPerCluster;
    }
    int trackOfCluster(int cluster) const {
        int c, h, first;
        place(cluster, &c, &h, &first);
        return trackOf(c, h);
    }
    int firstSectorOf(int cluster) const {
        int c, h, first;
        place(cluster, &c, &h, &first);
        return first;
    }

    // Sets a table entry in all three copies.
    void setTable(int cluster, uint8_t value) {
        table[size_t(cluster)] = value;
        writeTables();
    }
    void writeTables() {
        for (int i = 0; i < 3; i++) systemSector(kind.firstTable + i) = table;
    }

    static Bytes entry(const std::string& name, const std::string& extension, uint8_t attribute,
                       int start) {
        Bytes raw(16, 0x00);
        for (size_t i = 0; i < 9; i++) raw[i] = ' ';
        for (size_t i = 0; i < name.size() && i < 6; i++) raw[i] = uint8_t(name[i]);
        for (size_t i = 0; i < extension.size() && i < 3; i++) raw[6 + i] = uint8_t(extension[i]);
        raw[9] = attribute;
        raw[10] = uint8_t(start);
        return raw;
    }

    // Stores a raw 16-byte entry in slot k.
    void setEntry(int k, const Bytes& raw) {
        Bytes& sector = systemSector(kind.directoryFirst + k / 16);
        std::copy(raw.begin(), raw.end(), sector.begin() + long(k % 16) * 16);
    }

    // Writes `data` into the sectors of `clusters` in order, the chain into
    // the table (the last cluster's value counting the sectors used), and an
    // entry in slot k. `data` fills whole sectors; the rest of the last
    // cluster is left as it was.
    void addFile(int k, const std::string& name, const std::string& extension, uint8_t attribute,
                 const std::vector<int>& clusters, const Bytes& data) {
        size_t at = 0;
        int sectorsLeft = int((data.size() + 255) / 256);
        for (size_t i = 0; i < clusters.size(); i++) {
            int c, h, first;
            place(clusters[i], &c, &h, &first);
            int used = 0;
            for (int s = 0; s < kind.sectorsPerCluster && sectorsLeft > 0; s++, sectorsLeft--, used++) {
                Bytes& sector = sectorData(c, h, first + s);
                for (size_t j = 0; j < 256 && at < data.size(); j++) sector[j] = data[at++];
            }
            bool last = i + 1 == clusters.size();
            table[size_t(clusters[i])] = last ? uint8_t(0xC0 + used) : uint8_t(clusters[i + 1]);
        }
        writeTables();
        setEntry(k, entry(name, extension, attribute, clusters.front()));
    }

    N88Kind kind;
    TestDisk disk;
    Bytes table;
};

}  // namespace d88test

#endif
