// SPDX-License-Identifier: MIT
// hu_basic_builder.h - Hu-BASIC disks laid out in memory, for the tests and
// the fuzz seeds.
//
// A HuDisk is a 2D disk as the format leaves it freshly formatted: 40
// cylinders, 2 heads, 16 sectors of 256 bytes, every byte 0xE5; the table in
// logical sector 14 (track 0, R15) with the system's clusters 0 and 1 in
// use and the values past the disk's 80 clusters 0x8F; the directory in
// logical sectors 16 to 31 (track 1) all end markers. Files are written
// cluster by cluster, the table's chain set to match. A 2HD HuDisk has 77
// cylinders of 26 sectors and 250 clusters, its table's high parts (a next
// cluster's 128s) in logical sector 15.

#ifndef D88_TESTS_HU_BASIC_BUILDER_H
#define D88_TESTS_HU_BASIC_BUILDER_H

#include <algorithm>
#include <string>
#include <vector>

#include "tests/d88_builder.h"

namespace d88test {

class HuDisk {
public:
    static constexpr int SectorBytes = 256;
    static constexpr int TableSector = 14;      // LS
    static constexpr int DirectorySector = 16;  // LS

    // `tracks` below the disk's leaves the later tracks out (small fuzz seeds).
    explicit HuDisk(int tracks = 80, bool twoHD = false)
        : SectorsPerTrack(twoHD ? 26 : 16), Clusters(twoHD ? 250 : 80), twoHD_(twoHD) {
        disk.name = "HU-BASIC";
        disk.mediaType = twoHD ? 0x20 : 0x00;
        for (int t = 0; t < (twoHD && tracks == 80 ? 154 : tracks); t++)
            for (int r = 1; r <= SectorsPerTrack; r++) {
                Sector s;
                s.c = uint8_t(t / 2);
                s.h = uint8_t(t % 2);
                s.r = uint8_t(r);
                s.n = 1;
                s.data.assign(SectorBytes, 0xE5);
                disk.tracks[t].push_back(s);
            }
        Bytes& table = sector(TableSector);
        table.assign(SectorBytes, 0x00);
        if (twoHD)
            sector(TableSector + 1).assign(SectorBytes, 0x00);
        else
            std::fill(table.begin() + Clusters, table.begin() + 128, 0x8F);
        table[0] = 0x01;
        table[1] = 0x8F;
        for (int i = 0; i < 16; i++) sector(DirectorySector + i).assign(SectorBytes, 0xFF);
    }

    // The data of logical sector `ls`: sector ls % 16 + 1 of track ls / 16.
    Bytes& sector(int ls) {
        for (Sector& s : disk.tracks.at(ls / SectorsPerTrack))
            if (s.r == ls % SectorsPerTrack + 1) return s.data;
        return disk.tracks.at(ls / SectorsPerTrack).front().data;
    }

    // The record of logical sector `ls`.
    Sector& record(int ls) {
        for (Sector& s : disk.tracks.at(ls / SectorsPerTrack))
            if (s.r == ls % SectorsPerTrack + 1) return s;
        return disk.tracks.at(ls / SectorsPerTrack).front();
    }

    void dropSector(int ls) { disk.dropSector(ls / SectorsPerTrack, ls % SectorsPerTrack + 1); }

    // Sets a cluster's table value and, on 2HD, its high part.
    void setTable(int cluster, uint8_t value, uint8_t high = 0) {
        sector(TableSector)[size_t(cluster)] = value;
        if (twoHD_) sector(TableSector + 1)[size_t(cluster)] = high;
    }

    // Makes `cluster` lead to `next`: on 2HD, its low 7 bits and its 128s.
    void setNext(int cluster, int next) {
        setTable(cluster, uint8_t(twoHD_ ? next % 128 : next), uint8_t(twoHD_ ? next / 128 : 0));
    }

    // A 32-byte entry: mode, name (13) and extension (3) padded with spaces,
    // no password, size, load and exec addresses, date, first cluster.
    static Bytes entry(uint8_t mode, const std::string& name, const std::string& extension,
                       int start, int size = 0, int load = 0, int exec = 0,
                       const Bytes& date = Bytes(6, 0x00)) {
        Bytes e(32, 0x00);
        e[0] = mode;
        std::fill(e.begin() + 1, e.begin() + 17, ' ');
        std::copy(name.begin(), name.begin() + long(std::min<size_t>(name.size(), 13)),
                  e.begin() + 1);
        std::copy(extension.begin(),
                  extension.begin() + long(std::min<size_t>(extension.size(), 3)), e.begin() + 14);
        e[0x11] = 0x20;
        put16(e, 0x12, size);
        put16(e, 0x14, load);
        put16(e, 0x16, exec);
        std::copy(date.begin(), date.begin() + 6, e.begin() + 0x18);
        put16(e, 0x1E, start);
        return e;
    }

    // The entry with its first cluster stored as on 2HD: bytes 30 and 31 the
    // low 7 bits and the 128s.
    static Bytes entry2HD(uint8_t mode, const std::string& name, const std::string& extension,
                          int start, int size = 0) {
        Bytes e = entry(mode, name, extension, 0, size);
        e[0x1E] = uint8_t(start % 128);
        e[0x1F] = uint8_t(start / 128);
        return e;
    }

    // Stores `raw` as entry `slot` of the directory whose sectors start at
    // logical sector `first` (the disk's: 16; a folder's: its cluster's).
    void setEntry(int slot, const Bytes& raw, int first = DirectorySector) {
        Bytes& data = sector(first + slot / 8);
        std::copy(raw.begin(), raw.end(), data.begin() + long(slot % 8) * 32);
    }

    // Writes `bytes` into `chain`'s clusters in order and sets the table: each
    // cluster leads to the next, the last one's low nibble the last sector
    // used. Returns the sectors the bytes fill.
    int writeChain(const std::vector<int>& chain, const Bytes& bytes) {
        size_t at = 0;
        int sectors = 0;
        for (size_t i = 0; i < chain.size(); i++) {
            for (int s = 0; s < 16 && at < bytes.size(); s++) {
                Bytes& data = sector(chain[i] * 16 + s);
                size_t take = std::min<size_t>(SectorBytes, bytes.size() - at);
                std::fill(data.begin(), data.end(), 0x00);
                std::copy(bytes.begin() + long(at), bytes.begin() + long(at + take), data.begin());
                at += take;
                sectors++;
            }
            bool last = i + 1 == chain.size();
            int used = sectors - int(i) * 16;
            if (last)
                setTable(chain[i], uint8_t(0x80 + std::max(used, 1) - 1));
            else
                setNext(chain[i], chain[i + 1]);
        }
        return sectors;
    }

    // Makes cluster `cluster` a folder's directory: all end markers, one
    // cluster long.
    void makeFolderCluster(int cluster) {
        for (int s = 0; s < 16; s++) sector(cluster * 16 + s).assign(SectorBytes, 0xFF);
        setTable(cluster, 0x8F);
    }

    const int SectorsPerTrack;
    const int Clusters;
    TestDisk disk;

private:
    bool twoHD_;

    static void put16(Bytes& b, size_t at, int value) {
        b[at] = uint8_t(value);
        b[at + 1] = uint8_t(value >> 8);
    }
};

}  // namespace d88test

#endif
