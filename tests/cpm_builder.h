// SPDX-License-Identifier: MIT
// cpm_builder.h - CP/M 2.2 disks laid out in memory, for the tests and the
// fuzz seeds: a geometry formatted with 0xE5, directory entries, and files
// written as CP/M writes them (blocks in order, one entry per extent group).

#ifndef D88_TESTS_CPM_BUILDER_H
#define D88_TESTS_CPM_BUILDER_H

#include <algorithm>
#include <string>
#include <vector>

#include "tests/d88_builder.h"

namespace d88test {

struct CpmGeometry {
    int cylinders, heads, sectorsPerTrack, sizeCode;
    int reservedSides, blockBytes, directoryBlocks, extentMask;
    bool wide;                       // 16-bit block pointers
    std::vector<int> skew;           // physical sector (from 0) of each logical one; empty: in order
    bool packed = false;             // one side stored without gaps: cylinder c at track c
    uint8_t density = 0x00;
};

// X1turbo 2D: 40 x 2 x 16 x 256, two boot cylinders, 2048-byte blocks.
inline CpmGeometry x1turbo2D() { return {40, 2, 16, 1, 4, 2048, 1, 1, false, {}}; }
// PC-8801 2D: the same with the directory in two blocks.
inline CpmGeometry pc8801With2D() { return {40, 2, 16, 1, 4, 2048, 2, 1, false, {}}; }
// 8-inch single density: 77 x 1 x 26 x 128, sectors skewed by 6.
inline CpmGeometry eightInch(bool packed = false) {
    return {77, 1, 26, 0, 2, 1024, 2, 0, false,
            {0, 6, 12, 18, 24, 4, 10, 16, 22, 2, 8, 14, 20, 1, 7, 13, 19, 25, 5, 11, 17, 23, 3, 9,
             15, 21},
            packed, 0x40};
}

class CpmDisk {
public:
    static constexpr int Record = 128;

    explicit CpmDisk(const CpmGeometry& geometry, const std::string& name = "CPM") : g(geometry) {
        disk.name = name;
        for (int c = 0; c < g.cylinders; c++)
            for (int h = 0; h < g.heads; h++)
                for (int r = 1; r <= g.sectorsPerTrack; r++) {
                    Sector s;
                    s.c = uint8_t(c);
                    s.h = uint8_t(h);
                    s.r = uint8_t(r);
                    s.n = uint8_t(g.sizeCode);
                    s.density = g.density;
                    s.data.assign(sectorBytes(), 0xE5);
                    disk.tracks[trackOf(c, h)].push_back(s);
                }
    }

    size_t sectorBytes() const { return size_t(128) << g.sizeCode; }
    int sectorsPerBlock() const { return g.blockBytes / int(sectorBytes()); }
    int pointersPerEntry() const { return g.wide ? 8 : 16; }
    int trackOf(int c, int h) const { return g.packed ? c : 2 * c + h; }

    // The sector record with ID c, h, r.
    Sector& sector(int c, int h, int r) {
        for (Sector& s : disk.tracks.at(trackOf(c, h)))
            if (s.c == c && s.h == h && s.r == r) return s;
        return disk.tracks.at(trackOf(c, h)).front();
    }

    // Cylinder, head and R of sector `index` of block `block`.
    void blockSector(int block, int index, int* c, int* h, int* r) const {
        int n = block * sectorsPerBlock() + index;
        int side = g.reservedSides + n / g.sectorsPerTrack;
        int i = n % g.sectorsPerTrack;
        *c = side / g.heads;
        *h = side % g.heads;
        *r = 1 + (g.skew.empty() ? i : g.skew[size_t(i)]);
    }

    Sector& blockSector(int block, int index) {
        int c, h, r;
        blockSector(block, index, &c, &h, &r);
        return sector(c, h, r);
    }

    // Writes `bytes` (at most a block) into block `block`, from its start.
    void writeBlock(int block, const Bytes& bytes) {
        for (size_t at = 0; at < bytes.size(); at += sectorBytes()) {
            Bytes& data = blockSector(block, int(at / sectorBytes())).data;
            for (size_t i = 0; i < sectorBytes() && at + i < bytes.size(); i++) data[i] = bytes[at + i];
        }
    }

    // Stores a raw 32-byte entry in directory slot `slot`.
    void setEntry(int slot, const Bytes& raw) {
        int perSector = int(sectorBytes()) / 32;
        int n = slot / perSector;
        Bytes& data = blockSector(n / sectorsPerBlock(), n % sectorsPerBlock()).data;
        for (size_t i = 0; i < 32 && i < raw.size(); i++) data[size_t(slot % perSector) * 32 + i] = raw[i];
    }

    // An entry: user, name and extension (padded with spaces), extent
    // number, record count and block pointers.
    Bytes entry(int user, const std::string& name, const std::string& ext, int extent, int rc,
                const std::vector<int>& blocks) const {
        Bytes raw(32, 0x00);
        raw[0] = uint8_t(user);
        for (int i = 0; i < 11; i++) raw[size_t(1 + i)] = ' ';
        for (size_t i = 0; i < name.size() && i < 8; i++) raw[1 + i] = uint8_t(name[i]);
        for (size_t i = 0; i < ext.size() && i < 3; i++) raw[9 + i] = uint8_t(ext[i]);
        raw[12] = uint8_t(extent & 31);
        raw[14] = uint8_t(extent >> 5);
        raw[15] = uint8_t(rc);
        for (size_t i = 0; i < blocks.size() && int(i) < pointersPerEntry(); i++) {
            if (g.wide) {
                raw[16 + 2 * i] = uint8_t(blocks[i]);
                raw[17 + 2 * i] = uint8_t(blocks[i] >> 8);
            } else {
                raw[16 + i] = uint8_t(blocks[i]);
            }
        }
        return raw;
    }

    // Writes `data` as CP/M does: padded with 0x1A to whole records, in
    // blocks from `firstBlock` on, its entries in slots from `slot` on.
    // Returns the slot after its last entry; `nextBlock` gets the block
    // after its last.
    int addFile(int slot, int user, const std::string& name, const std::string& ext,
                const Bytes& data, int firstBlock, int* nextBlock = nullptr) {
        int records = int((data.size() + Record - 1) / Record);
        Bytes padded = data;
        padded.resize(size_t(records) * Record, 0x1A);
        int recordsPerBlock = g.blockBytes / Record;
        int perEntry = (g.extentMask + 1) * 128;
        int block = firstBlock;
        int done = 0;
        for (int e = 0; e == 0 || done < records; e++) {
            int here = std::min(perEntry, records - done);
            std::vector<int> blocks;
            for (int k = 0; k * recordsPerBlock < here; k++) {
                size_t from = size_t(done + k * recordsPerBlock) * Record;
                size_t to = std::min(padded.size(), from + size_t(g.blockBytes));
                writeBlock(block, Bytes(padded.begin() + long(from), padded.begin() + long(to)));
                blocks.push_back(block++);
            }
            int low = here == 0 ? 0 : (here - 1) / 128;
            int extent = e * (g.extentMask + 1) + low;
            setEntry(slot++, entry(user, name, ext, extent, here - low * 128, blocks));
            done += here;
        }
        if (nextBlock != nullptr) *nextBlock = block;
        return slot;
    }

    TestDisk disk;
    CpmGeometry g;
};

}  // namespace d88test

#endif
