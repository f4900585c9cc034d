// SPDX-License-Identifier: MIT
// f_basic_builder.h - F-BASIC disks laid out in memory, for the tests and
// the fuzz seeds: a 2D disk as F-BASIC formats it, with its allocation table,
// directory entries and files in chains of clusters.

#ifndef D88_TESTS_F_BASIC_BUILDER_H
#define D88_TESTS_F_BASIC_BUILDER_H

#include <cstring>
#include <string>
#include <vector>

#include "tests/d88_builder.h"

namespace d88test {

class FBasicDisk {
public:
    static constexpr int SectorBytes = 256;
    static constexpr int SectorsPerCluster = 8;
    static constexpr int Clusters = 152;

    // Cylinder 0 as the system leaves it (a boot sector, the ID sector
    // "S  "), the table and directory of cylinder 1 all free, the rest
    // formatted with `fill`.
    explicit FBasicDisk(const std::string& name = "FBASIC", uint8_t fill = 0xE5) {
        disk.name = name;
        for (int c = 0; c < 40; c++)
            for (int h = 0; h < 2; h++)
                for (int r = 1; r <= 16; r++) {
                    Sector s;
                    s.c = uint8_t(c);
                    s.h = uint8_t(h);
                    s.r = uint8_t(r);
                    s.n = 1;
                    s.data.assign(SectorBytes, c == 1 ? 0xFF : fill);
                    disk.tracks[2 * c + h].push_back(s);
                }
        Bytes& boot = sector(0, 0, 1);
        const uint8_t code[] = {0x1A, 0x50, 0x86, 0x41, 0xB7, 0xFD, 0x03, 0x20, 0xFE};
        std::memcpy(boot.data(), code, sizeof code);
        Bytes& id = sector(0, 0, 3);
        id.assign(SectorBytes, 0x00);
        std::memcpy(id.data(), "S  ", 3);
        table()[0] = 0x00;
    }

    // The data of the sector with ID c, h, r.
    Bytes& sector(int c, int h, int r) {
        for (Sector& s : disk.tracks.at(2 * c + h))
            if (s.r == r) return s.data;
        return disk.tracks.at(2 * c + h).front().data;
    }

    Bytes& table() { return sector(1, 0, 1); }
    void setCode(int cluster, uint8_t code) { table()[size_t(5 + cluster)] = code; }

    // Sector `index` (0 to 7) of `cluster`: C, H, R.
    static void clusterSector(int cluster, int index, int* c, int* h, int* r) {
        *c = 2 + cluster / 4;
        *h = cluster / 2 % 2;
        *r = 1 + cluster % 2 * 8 + index;
    }
    static int trackOf(int cluster) { return 2 * (2 + cluster / 4) + cluster / 2 % 2; }
    static int firstR(int cluster) { return 1 + cluster % 2 * 8; }

    Bytes& clusterData(int cluster, int index) {
        int c, h, r;
        clusterSector(cluster, index, &c, &h, &r);
        return sector(c, h, r);
    }

    // A directory entry: the name (8 bytes, padded with spaces), zeros for
    // the extension, the type, the ASCII and random-access flags, the first
    // cluster, and 0xff for the rest as F-BASIC leaves it.
    static Bytes entry(const std::string& name, int type, int ascii, int start, int random = 0) {
        Bytes e(32, 0xFF);
        std::fill(e.begin(), e.begin() + 8, ' ');
        std::memcpy(e.data(), name.data(), name.size() < 8 ? name.size() : 8);
        e[8] = e[9] = e[10] = 0x00;
        e[11] = uint8_t(type);
        e[12] = uint8_t(ascii);
        e[13] = uint8_t(random);
        e[14] = uint8_t(start);
        e[15] = 0x00;
        return e;
    }

    // Stores entry `slot` (0 to 231) of the directory.
    void setEntry(int slot, const Bytes& raw) {
        int sectorIndex = slot / 8;
        Bytes& data =
            sectorIndex < 13 ? sector(1, 0, 4 + sectorIndex) : sector(1, 1, sectorIndex - 12);
        std::memcpy(data.data() + slot % 8 * 32, raw.data(), raw.size() < 32 ? raw.size() : 32);
    }

    // Writes `bytes` into the clusters `chain` in order and links them in
    // the table, the last marked with the sectors it uses; the file's entry
    // goes into `slot`.
    void addFile(int slot, const std::string& name, int type, int ascii,
                 const std::vector<int>& chain, const Bytes& bytes) {
        setEntry(slot, entry(name, type, ascii, chain.front()));
        size_t done = 0;
        for (size_t i = 0; i < chain.size(); i++) {
            int used = 0;
            for (int s = 0; s < SectorsPerCluster && done < bytes.size(); s++, used++) {
                size_t n = bytes.size() - done < SectorBytes ? bytes.size() - done : SectorBytes;
                std::memcpy(clusterData(chain[i], s).data(), bytes.data() + done, n);
                done += n;
            }
            bool last = i + 1 == chain.size();
            setCode(chain[i], last ? uint8_t(0xC0 + (used > 0 ? used - 1 : 0))
                                   : uint8_t(chain[i + 1]));
        }
    }

    TestDisk disk;
};

// A program as SAVEM writes it: one block of `code` loaded at `load`, the
// end block with `exec`, then 0x1a.
inline Bytes machineCodeFile(int load, int exec, const Bytes& code) {
    Bytes b = {0x00, uint8_t(code.size() >> 8), uint8_t(code.size()), uint8_t(load >> 8),
               uint8_t(load)};
    b.insert(b.end(), code.begin(), code.end());
    const uint8_t end[] = {0xFF, 0x00, 0x00, uint8_t(exec >> 8), uint8_t(exec), 0x1A};
    b.insert(b.end(), end, end + sizeof end);
    return b;
}

}  // namespace d88test

#endif
