// SPDX-License-Identifier: MIT
// d88_builder.h - lays out D88 images in memory, for tests, fuzz seeds, the
// benchmark and the bundled sample.
//
// A TestDisk is a list of tracks, each a list of sectors whose every field can be
// set, including the ones a well-formed image keeps consistent (the sector
// count of each record, the stored data length, the disk size, the track
// table), so that broken images are as easy to build as good ones.
//
// FsDisk formats a TestDisk the way the tool expects: 2 sides, 16 sectors of 256
// bytes per track, with the directory in sectors 1 to 15 of track 1, and
// writes directory entries and file runs onto it.

#ifndef D88_TESTS_D88_BUILDER_H
#define D88_TESTS_D88_BUILDER_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace d88test {

using Bytes = std::vector<uint8_t>;

struct Sector {
    uint8_t c = 0, h = 0, r = 1, n = 1;
    std::optional<uint16_t> count;       // default: sectors in the track
    Bytes data;                          // stored after the record
    std::optional<uint16_t> dataLength;  // default: data.size()
    uint8_t density = 0x00;              // 0x40: single density
    uint8_t deletedMark = 0x00;          // 0x10: deleted data
    uint8_t status = 0x00;               // the controller's status, 0xB0 a data CRC error
};

struct TestDisk {
    std::string name;  // up to 16 bytes; longer is cut
    uint8_t mediaType = 0;
    uint8_t writeProtect = 0;  // 0x10: write-protected
    std::map<int, std::vector<Sector>> tracks;  // by track-table index
    std::optional<uint32_t> sizeField;          // default: the real size
    std::map<int, uint32_t> tableOverride;      // raw track-table entries
    std::optional<size_t> cutAt;                // keep only this many bytes

    Bytes build() const {
        Bytes out(688, 0);
        std::memcpy(out.data(), name.data(), name.size() < 16 ? name.size() : 16);
        out[0x1A] = writeProtect;
        out[0x1B] = mediaType;
        std::map<int, uint32_t> table;
        for (const auto& [index, sectors] : tracks) {
            table[index] = uint32_t(out.size());
            for (const Sector& s : sectors) {
                uint8_t record[16] = {s.c, s.h, s.r, s.n};
                record[6] = s.density;
                record[7] = s.deletedMark;
                record[8] = s.status;
                put16(record + 4, s.count ? *s.count : uint16_t(sectors.size()));
                put16(record + 14, s.dataLength ? *s.dataLength : uint16_t(s.data.size()));
                out.insert(out.end(), record, record + 16);
                out.insert(out.end(), s.data.begin(), s.data.end());
            }
        }
        for (const auto& [index, value] : tableOverride) table[index] = value;
        for (const auto& [index, value] : table)
            if (index >= 0 && index < 164) put32(out.data() + 0x20 + 4 * index, value);
        put32(out.data() + 0x1C, sizeField ? *sizeField : uint32_t(out.size()));
        if (cutAt && *cutAt < out.size()) out.resize(*cutAt);
        return out;
    }

    // Removes sector r of track t, as a dump that could not read it leaves it.
    void dropSector(int t, int r) {
        std::vector<Sector>& sectors = tracks.at(t);
        for (auto it = sectors.begin(); it != sectors.end(); ++it)
            if (it->r == r) {
                sectors.erase(it);
                return;
            }
    }

    static void put16(uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
    }
};

inline Bytes buildImage(const std::vector<TestDisk>& disks) {
    Bytes out;
    for (const TestDisk& d : disks) {
        Bytes b = d.build();
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

inline bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

// A disk formatted for the tool's file system.
class FsDisk {
public:
    static constexpr int SectorsPerTrack = 16;
    static constexpr int SectorBytes = 256;

    explicit FsDisk(const std::string& name = "DISK", int trackCount = 80) {
        disk.name = name;
        for (int t = 0; t < trackCount; t++) {
            std::vector<Sector>& sectors = disk.tracks[t];
            for (int r = 1; r <= SectorsPerTrack; r++) {
                Sector s;
                s.c = uint8_t(t >> 1);
                s.h = uint8_t(t & 1);
                s.r = uint8_t(r);
                s.n = 1;
                s.data.assign(SectorBytes, 0xE5);
                sectors.push_back(s);
            }
        }
        // A fresh directory is all end markers.
        for (int r = 1; r <= 15 && trackCount > 1; r++) sectorData(1, r).assign(SectorBytes, 0xFF);
    }

    // The data of sector r of track t, found by its R field.
    Bytes& sectorData(int t, int r) {
        for (Sector& s : disk.tracks.at(t))
            if (s.r == r) return s.data;
        return disk.tracks.at(t).front().data;
    }

    // Stores a raw 16-byte entry at index k (0 to 239).
    void setEntry(int k, const Bytes& raw) {
        for (size_t i = 0; i < 16 && i < raw.size(); i++) {
            int offset = k * 16 + int(i);
            sectorData(1, 1 + offset / SectorBytes)[size_t(offset % SectorBytes)] = raw[i];
        }
    }

    static Bytes entry(const std::string& name, const std::string& ext, int track, int sector,
                       int start, int end) {
        Bytes raw(16, ' ');
        std::memcpy(raw.data(), name.data(), name.size() < 6 ? name.size() : 6);
        std::memcpy(raw.data() + 6, ext.data(), ext.size() < 3 ? ext.size() : 3);
        raw[9] = uint8_t(track);
        raw[10] = uint8_t(sector);
        raw[11] = uint8_t(start);
        raw[12] = uint8_t(start >> 8);
        raw[13] = uint8_t(end);
        raw[14] = uint8_t(end >> 8);
        raw[15] = 0;
        return raw;
    }

    // Writes bytes as a run from (track, sector) on, through sectors 1 to 16.
    void writeRun(int track, int sector, const Bytes& bytes) {
        for (size_t done = 0; done < bytes.size(); done += SectorBytes) {
            Bytes& data = sectorData(track, sector);
            size_t n = bytes.size() - done < SectorBytes ? bytes.size() - done : SectorBytes;
            std::memcpy(data.data(), bytes.data() + done, n);
            if (++sector > SectorsPerTrack) {
                sector = 1;
                track++;
            }
        }
    }

    // Adds entry k for a file of `bytes` loaded at `start`, and writes it.
    void addFile(int k, const std::string& name, const std::string& ext, int track, int sector,
                 int start, const Bytes& bytes) {
        setEntry(k, entry(name, ext, track, sector, start, start + int(bytes.size())));
        writeRun(track, sector, bytes);
    }

    TestDisk disk;
};

// Bytes whose values depend on a seed and their position, to tell files apart.
inline Bytes pattern(size_t size, unsigned seed) {
    Bytes b(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        b[i] = uint8_t(x >> 16);
    }
    return b;
}

}  // namespace d88test

#endif
