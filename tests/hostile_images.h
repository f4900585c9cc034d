// SPDX-License-Identifier: MIT
// hostile_images.h - images whose parts claim the same bytes, or reach past
// their disk or the file, built for the tests of the layout check, of d88ls
// and of d88put.

#ifndef D88_TESTS_HOSTILE_IMAGES_H
#define D88_TESTS_HOSTILE_IMAGES_H

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/d88_builder.h"

namespace d88test {

// Where track t of an FsDisk starts, counted from the disk's start: the
// header, then 16 sectors of 16 + 256 bytes per track.
inline uint32_t fsTrackOffset(int t) { return uint32_t(688 + t * 16 * (16 + 256)); }

struct HostileImage {
    const char* what;
    Bytes bytes;
    std::string clash;  // the first clash, as the layout check words it
};

// A disk of this file system with one file, small enough to read quickly.
inline FsDisk hostileBase(const std::string& name) {
    FsDisk d(name, 6);
    d.addFile(0, "KEEP", "ME", 2, 1, 0, pattern(300, 7));
    return d;
}

inline std::vector<HostileImage> hostileLayouts() {
    std::vector<HostileImage> images;

    // Disk 0's size field is 128 bytes short, so disk 1's header starts 128
    // bytes before disk 0's last sector ends.
    {
        Bytes first = hostileBase("FIRST").disk.build();
        Bytes second = hostileBase("SECOND").disk.build();
        size_t size = first.size() - 128;
        TestDisk::put32(first.data() + 0x1C, uint32_t(size));
        Bytes bytes(first.begin(), first.begin() + long(size));
        bytes.insert(bytes.end(), second.begin(), second.end());
        images.push_back({"data past the disk", bytes,
                          "disk 000 track 005 record 02.01.10.01 at 0x67a0 runs past the end of "
                          "its disk at 0x6830"});
    }
    // Track 3 starts 16 bytes into the data of track 2's first sector.
    {
        FsDisk d = hostileBase("OVERLAP");
        d.disk.tableOverride[3] = fsTrackOffset(2) + 16 + 16;
        images.push_back({"track inside a track", d.disk.build(),
                          "disk 000 track 002 record 01.00.01.01 at 0x24b0 shares bytes with "
                          "disk 000 track 003 record 26.c7.8c.dc at 0x24d0 from 0x24d0"});
    }
    // Two tracks at one offset.
    {
        FsDisk d = hostileBase("TWICE");
        d.disk.tableOverride[4] = fsTrackOffset(3);
        images.push_back({"two tracks at one offset", d.disk.build(),
                          "disk 000 track 003 record 01.01.01.01 at 0x35b0 shares bytes with "
                          "disk 000 track 004 record 01.01.01.01 at 0x35b0 from 0x35b0"});
    }
    // A track whose records start inside the disk's own header.
    {
        FsDisk d = hostileBase("HEADER");
        d.disk.tableOverride[5] = 0x100;
        images.push_back({"records inside a header", d.disk.build(),
                          "disk 000 track 005 record 00.00.00.00 at 0x100 shares bytes with "
                          "disk 000 header at 0x0 from 0x100"});
    }
    // The file ends inside the last sector's data.
    {
        FsDisk d = hostileBase("CUT");
        Bytes bytes = d.disk.build();
        bytes.resize(bytes.size() - 100);
        images.push_back({"data past the file", bytes,
                          "disk 000 track 005 record 02.01.10.01 at 0x67a0 runs past the end of "
                          "the file at 0x684c"});
    }
    return images;
}

// The image as some older writers lay it out: each disk's track table ends
// after 160 entries, so its header is 0x2A0 bytes and its tracks start 16
// bytes earlier. Every disk of `image` must hold its tracks among its first
// 160 entries.
inline Bytes withShortTrackTables(const Bytes& image) {
    auto get32 = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    Bytes out;
    for (size_t at = 0; at + 688 <= image.size();) {
        uint32_t size = get32(image.data() + at + 0x1C);
        if (size < 688 || at + size > image.size()) break;
        Bytes header(image.begin() + long(at), image.begin() + long(at) + 0x2A0);
        for (int t = 0; t < 160; t++) {
            uint32_t entry = get32(header.data() + 0x20 + 4 * t);
            if (entry != 0) TestDisk::put32(header.data() + 0x20 + 4 * t, entry - 16);
        }
        TestDisk::put32(header.data() + 0x1C, size - 16);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), image.begin() + long(at) + 688, image.begin() + long(at + size));
        at += size;
    }
    return out;
}

// ---- Long chains of records -------------------------------------------------
//
// One disk of this file system whose tracks 0 to 16 (sixteen 256-byte sectors
// each, the directory on track 1) are stored as records at the end of a chain
// of filler records, so that every search walks past the fillers first.
// Its files take tracks 2 to 16. How the track table points into the chain
// varies; every walk of a track holds all the real records. For the tests
// that show each record is read once, and the benchmark (bench/run.sh).

struct ChainLayout {
    int fillersBefore = 0;     // filler records before the real ones
    int fillersAfter = 0;      // ... and after them
    int fillerBytes = 0;       // data of each filler, all 0xE5
    int tracks = 17;           // entries of the track table set, from 0
    bool shifted = false;      // entry t points at record t, not at record 0
    bool joined = false;       // entry t points into filler t's data, where a
                               // record lies that ends where the filler does
    bool neverEnds = false;    // counts that end no walk from record 0 (the
                               // first states 2, the others 1); else 65,535
    bool overlapping = false;  // file k runs from sector k of tracks 2 to 16
                               // to their end; else each file is one sector
};

struct ChainImage {
    Bytes bytes;
    std::vector<std::pair<std::string, Bytes>> files;  // name, bytes of each
};

inline ChainImage chainImage(const ChainLayout& layout) {
    constexpr int Tracks = 17, Sectors = 16, SectorBytes = 256, Files = 240;
    ChainImage image;
    Bytes area = pattern(size_t(Files * SectorBytes), 77);  // tracks 2 to 16
    Bytes directory(15 * SectorBytes, 0xFF);
    for (int k = 0; k < Files; k++) {
        int sectors = layout.overlapping ? Files - k : 1;
        size_t length = size_t(sectors * SectorBytes - k % 7);
        char name[8];
        std::snprintf(name, sizeof name, "F%03d", k);
        Bytes entry = FsDisk::entry(name, "BIN", 2 + k / Sectors, 1 + k % Sectors, 0, int(length));
        std::memcpy(directory.data() + 16 * k, entry.data(), 16);
        auto from = area.begin() + long(k * SectorBytes);
        image.files.push_back({std::string(name) + ".BIN", Bytes(from, from + long(length))});
    }

    Bytes& out = image.bytes;
    out.assign(688, 0);
    std::memcpy(out.data(), "CHAIN", 5);
    auto record = [&out](int c, int h, int r, int n, int count, int dataLength) {
        uint8_t raw[16] = {uint8_t(c), uint8_t(h), uint8_t(r), uint8_t(n)};
        TestDisk::put16(raw + 4, uint32_t(count));
        TestDisk::put16(raw + 14, uint32_t(dataLength));
        out.insert(out.end(), raw, raw + 16);
    };
    int index = 0;
    auto count = [&] { return !layout.neverEnds ? 65535 : index == 0 ? 2 : 1; };
    std::vector<uint32_t> starts;
    for (int i = 0; i < layout.fillersBefore; i++, index++) {
        if (layout.joined && i < layout.tracks) {
            record(0xFF, 0xFF, 0xFF, 0xFF, count(), 32);
            starts.push_back(uint32_t(out.size()));
            record(0xFE, 0xFE, 0xFE, 0xFE, count(), 16);
            out.resize(out.size() + 16, 0);
            continue;
        }
        starts.push_back(uint32_t(out.size()));
        record(0xFF, 0xFF, 0xFF, 0xFF, count(), layout.fillerBytes);
        out.resize(out.size() + size_t(layout.fillerBytes), 0xE5);
    }
    for (int t = 0; t < Tracks; t++)
        for (int r = 1; r <= Sectors; r++, index++) {
            record(t >> 1, t & 1, r, 1, count(), SectorBytes);
            if (t == 1 && r <= 15)
                out.insert(out.end(), directory.begin() + (r - 1) * SectorBytes,
                           directory.begin() + r * SectorBytes);
            else if (t < 2)
                out.resize(out.size() + SectorBytes, 0xE5);
            else
                out.insert(out.end(), area.begin() + ((t - 2) * Sectors + r - 1) * SectorBytes,
                           area.begin() + ((t - 2) * Sectors + r) * SectorBytes);
        }
    for (int i = 0; i < layout.fillersAfter; i++, index++) record(0xFF, 0xFF, 0xFF, 0xFF, count(), 0);

    for (int t = 0; t < layout.tracks; t++) {
        uint32_t entry = 688;
        if (layout.shifted || layout.joined) entry = starts.at(size_t(t));
        TestDisk::put32(out.data() + 0x20 + 4 * t, entry);
    }
    TestDisk::put32(out.data() + 0x1C, uint32_t(out.size()));
    return image;
}

// ---- Tangles of records -------------------------------------------------------
//
// One disk whose track table (entries 0 to 23) points into a tangle of
// records: at one record many times, at successive records of one chain,
// into the data of a record where another record lies that ends where that
// data ends (once, or nested), so that walks starting apart meet; records
// whose counts end walks at many depths, counts of 0, counts that end no
// walk, IDs from a small alphabet that repeat, and now and then a file that
// ends inside its last record. For the tests of the reader's record index
// and the fuzzers' seeds.

// A small deterministic generator.
class Dice {
public:
    explicit Dice(unsigned seed) : state_(seed * 2654435761u + 12345u) {}
    int below(int bound) {
        state_ = state_ * 1664525u + 1013904223u;
        return int((state_ >> 8) % unsigned(bound));
    }

private:
    unsigned state_;
};

struct Tangle {
    Bytes bytes;
    std::vector<uint32_t> table;  // entries 0 to 23; the rest are 0
};

// Appends a record with ID bytes from a small alphabet, so that IDs repeat.
inline void appendTangledRecord(Bytes& out, Dice& dice, int count, int dataLength) {
    uint8_t record[16] = {uint8_t(dice.below(2)), uint8_t(dice.below(2)),
                          uint8_t(1 + dice.below(4)), uint8_t(dice.below(2))};
    TestDisk::put16(record + 4, uint32_t(count));
    record[8] = uint8_t(dice.below(3) == 0 ? 0xB0 : 0);
    TestDisk::put16(record + 14, uint32_t(dataLength));
    out.insert(out.end(), record, record + 16);
}

inline Tangle tangledImage(unsigned seed) {
    Dice dice(seed);
    Tangle t;
    Bytes& out = t.bytes;
    out.assign(688, 0);
    std::vector<uint32_t> records, leadIns;
    int total = 20 + dice.below(400);
    for (int i = 0; i < total; i++) {
        records.push_back(uint32_t(out.size()));
        int count;
        switch (dice.below(8)) {
            case 0: count = 0; break;
            case 1: case 2: count = 1 + dice.below(6); break;
            case 3: count = 1 + dice.below(total); break;
            case 4: count = 65535; break;
            default: count = total; break;
        }
        // A record whose data holds another record that ends where this
        // one's data ends: a chain entering there rejoins this one. Nested
        // once more at times.
        if (dice.below(5) == 0) {
            int inner = 16 + dice.below(3) * 16;
            appendTangledRecord(out, dice, count, 16 + inner);
            leadIns.push_back(uint32_t(out.size()));
            appendTangledRecord(out, dice, 1 + dice.below(total), inner);
            if (inner >= 32 && dice.below(2) == 0) {
                leadIns.push_back(uint32_t(out.size()));
                appendTangledRecord(out, dice, 1 + dice.below(total), inner - 16);
            }
            out.resize(records.back() + 16 + 16 + inner, uint8_t(0x40 + i));
            continue;
        }
        int length = dice.below(4) == 0 ? 0 : dice.below(40);
        appendTangledRecord(out, dice, count, length);
        out.resize(out.size() + size_t(length), uint8_t(i));
    }
    // Now and then the file ends inside the last record.
    if (dice.below(3) == 0) out.resize(records.back() + 1 + size_t(dice.below(15)));
    t.table.assign(24, 0);
    for (uint32_t& entry : t.table) {
        int pick = dice.below(10);
        if (pick < 4 || (pick < 6 && leadIns.empty()))
            entry = records[size_t(dice.below(int(records.size())))];
        else if (pick < 6)
            entry = leadIns[size_t(dice.below(int(leadIns.size())))];
        else if (pick < 8)
            entry = t.table[size_t(dice.below(24))];  // perhaps one already set
        else if (pick < 9)
            entry = uint32_t(688 + dice.below(int(out.size()) - 688));
    }
    for (size_t i = 0; i < t.table.size(); i++) TestDisk::put32(out.data() + 0x20 + 4 * i, t.table[i]);
    TestDisk::put32(out.data() + 0x1C, uint32_t(out.size()));
    return t;
}

}  // namespace d88test

#endif
