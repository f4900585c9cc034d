// SPDX-License-Identifier: MIT
// Tests of the disk map's layout as a model, apart from any drawing of it:
// where foreign records go and where they stop, colours past the palette,
// and names kept as their bytes.

#include "programs/d88ls/map_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/d88_builder.h"
#include "tests/memory_image.h"
#include "tests/test_util.h"

using namespace d88;
using namespace d88test;

namespace {

// `n` gives 128 << n data bytes, so n = 0 gives 128 and n = 1 gives 256, each filled with 0xE5.
Sector record(int c, int h, int r, int n) {
    Sector s;
    s.c = uint8_t(c);
    s.h = uint8_t(h);
    s.r = uint8_t(r);
    s.n = uint8_t(n);
    s.data.assign(size_t(128) << n, 0xE5);
    return s;
}

// Adds `count` records of another format (R from 0x41, 128 bytes) to track t.
void addForeign(TestDisk& d, int t, int count) {
    // Track t is taken as cylinder t >> 1, head t & 1. R cycles through 0x41 to 0x80, so past 64
    // records the IDs repeat: i = 64 gives 0x41 again.
    for (int i = 0; i < count; i++) d.tracks[t].push_back(record(t >> 1, t & 1, 0x41 + i % 64, 0));
}

// The layouts of an image's disks, laid out one below the other.
class LaidOut {
public:
    // Each Volume is held by `unique_ptr` so it never moves when `volumes_` grows. `memory_` is
    // declared before `image_`, so the bytes outlive the reader that reads them.
    explicit LaidOut(const std::vector<TestDisk>& disks) {
        EXPECT_TRUE(memory_.open(image_, buildImage(disks)));
        for (int i = 0; i < image_.diskCount(); i++) {
            volumes_.push_back(std::make_unique<Volume>());
            EXPECT_TRUE(volumes_.back()->open(image_, i));
            disks_.push_back(layout_.addDisk(*volumes_.back()));
        }
    }

    const DiskLayout& disk(size_t i) const { return disks_.at(i); }

private:
    MemoryImage memory_;
    D88Image image_;
    std::vector<std::unique_ptr<Volume>> volumes_;
    MapLayout layout_;
    std::vector<DiskLayout> disks_;
};

// On a missing track this records a failure and returns the first row, so the test goes on rather
// than stopping.
const GridRow& rowOf(const DiskLayout& disk, int track) {
    for (const GridRow& row : disk.rows)
        if (row.track == track) return row;
    ADD_FAILURE() << "no row for track " << track;
    return disk.rows.front();
}

int right(const MapBox& box) { return box.x + box.width; }

TEST(MapLayout, ForeignRecordsShareColumnsAfterTheIdsAndStopAtTheCap) {
    constexpr int Cap = MapLayout::MaxForeignColumns;
    FsDisk fs("COLUMNS", 7);
    fs.addFile(0, "KEY", "BIN", 6, 1, 0, pattern(256, 1));
    addForeign(fs.disk, 2, Cap);         // exactly as many as are shown
    addForeign(fs.disk, 3, Cap + 1);     // one more
    addForeign(fs.disk, 4, 1100);        // more than are mapped: cut
    fs.disk.tracks[5].clear();           // another format only: every ID missing
    addForeign(fs.disk, 5, 9);
    LaidOut laid({fs.disk});
    const DiskLayout& disk = laid.disk(0);

    struct Case {
        int track;
        size_t cells;
        std::string note;
    };
    // Track 1 shows only its 16 IDs. Track 4's expected note counts only the first 1024 records of
    // the track. Track 5 shows 16 missing-ID cells plus its 9 foreign records.
    const std::vector<Case> cases = {
        {1, 16, ""},
        {2, 16 + Cap, ""},
        {3, 16 + Cap, "+1 more"},
        {4, 16 + Cap, "+" + std::to_string(1024 - 16 - Cap) + " more (cut)"},
        {5, 16 + 9, ""},
    };
    ASSERT_EQ(disk.columnHeads.size(), 16u);
    int firstForeignX = disk.otherRecords.at.x;
    EXPECT_EQ(disk.otherRecords.words, "other records");
    int keyLeft = disk.files.at(0).swatch.x;
    for (const Case& c : cases) {
        SCOPED_TRACE("track " + std::to_string(c.track));
        const GridRow& row = rowOf(disk, c.track);
        ASSERT_EQ(row.cells.size(), c.cells);
        EXPECT_EQ(row.note.words, c.note);
        for (size_t i = 0; i < row.cells.size(); i++) {
            const MapBox& box = row.cells[i].box;
            // The first 16 cells are the ID columns, and each must straddle the x of its column
            // head.
            if (i < 16) {
                int head = disk.columnHeads[i].at.x;
                EXPECT_TRUE(box.x < head && head < right(box))
                    << "ID " << i + 1 << " under its head";
                EXPECT_NE(row.cells[i].role, SectorRole::Foreign);
            } else {
                EXPECT_EQ(row.cells[i].role, SectorRole::Foreign);
            }
            if (i == 16) {
                // Every row's first foreign cell lines up with the "other records" label.
                EXPECT_EQ(box.x, firstForeignX) << "foreign records start in one column";
            }
            if (i > 0) {
                // Cells run left to right without overlapping.
                EXPECT_GE(box.x, right(row.cells[i - 1].box)) << "cell " << i;
            }
            // Cells and notes must stay left of the file key, whose left edge is the first swatch.
            EXPECT_LT(right(box), keyLeft);
        }
        if (!row.note.words.empty()) {
            EXPECT_GT(row.note.at.x, right(row.cells.back().box));
            EXPECT_LT(row.note.at.x, keyLeft);
        }
    }
    EXPECT_GE(disk.width, right(disk.files.back().swatch));
}

TEST(MapLayout, NeighbouringFilesDifferInColourPastThePalette) {
    // 20 files of two sectors back to back from 2:1, placed so that entries
    // a palette apart are neighbours (0, 8, 16, 1, 9, 17, ...), and entry 20
    // over the first sector at 3:1, so that it is crosslinked.
    const int order[] = {0, 8, 16, 1, 9, 17, 2, 10, 18, 3, 11, 19, 4, 12, 5, 13, 6, 14, 7, 15};
    FsDisk fs("COLOURS", 6);
    // Slot `at` starts at track 2 + (2 * at) / 16, sector (2 * at) % 16 + 1. For example, at = 8
    // gives 3:1, which is entry 18, the entry that CROSS then overlaps.
    for (int at = 0; at < 20; at++)
        fs.addFile(order[at], "F" + std::to_string(order[at]), "DAT", 2 + 2 * at / 16,
                   2 * at % 16 + 1, 0, pattern(300, unsigned(at)));
    fs.addFile(20, "CROSS", "DAT", 3, 1, 0, pattern(10, 20));
    LaidOut laid({fs.disk});
    const DiskLayout& disk = laid.disk(0);

    // CROSS's only sector is crosslinked, so it gets no entry in the key.
    ASSERT_EQ(disk.files.size(), 20u) << "entry 20 owns no sector of its own";
    EXPECT_EQ(disk.file(20), nullptr);
    std::set<int> used;
    int lastFile = -1, lastColour = -1, letters = 0, crosslinked = 0;
    for (const GridRow& row : disk.rows)
        for (const GridCell& cell : row.cells) {
            if (cell.file < 0) continue;
            const MapFile* file = disk.file(cell.file);
            ASSERT_NE(file, nullptr) << "entry " << cell.file;
            if (cell.role == SectorRole::Crosslinked) {
                crosslinked++;
                EXPECT_EQ(cell.colour, -1) << "a crosslinked sector is no one file's colour";
            } else {
                EXPECT_EQ(cell.colour, file->colour) << "entry " << cell.file;
            }
            // The letter appears only on a file's first sector, and only when that sector is
            // solely the file's.
            EXPECT_EQ(cell.letter, cell.role == SectorRole::File && cell.fileSector == 0
                                       ? file->letter
                                       : 0);
            letters += cell.letter != 0;
            // Adjacent cells of different entries must differ in colour. The order places entries
            // 8 apart side by side.
            if (cell.file != lastFile && lastFile >= 0) {
                EXPECT_NE(file->colour, lastColour)
                    << "entry " << cell.file << " after " << lastFile;
            }
            lastFile = cell.file;
            lastColour = file->colour;
            used.insert(file->colour);
        }
    EXPECT_EQ(crosslinked, 1);
    // 20 files have a first sector each, less entry 18's, which is crosslinked.
    EXPECT_EQ(letters, 19) << "entry 18's first sector is crosslinked";
    EXPECT_EQ(int(used.size()), FileColourCount);
}

TEST(MapLayout, NamesStayTheirBytesAndTitlesLeaveRoomForThem) {
    const std::string game = "\x83Q\x81[\x83\x80";  // ゲーム in Shift_JIS
    FsDisk fs(game + "DISK", 4);
    fs.addFile(0, game, "BAS", 2, 1, 0, pattern(300, 1));
    fs.disk.dropSector(3, 5);
    LaidOut laid({fs.disk});
    const DiskLayout& disk = laid.disk(0);

    // The title ends in a space, and the name is kept apart as raw bytes.
    EXPECT_EQ(disk.heading.title.words, "disk 000 ");
    EXPECT_EQ(disk.heading.name, game + "DISK");
    ASSERT_EQ(disk.files.size(), 1u);
    EXPECT_EQ(disk.files[0].name, game + ".BAS");
    EXPECT_EQ(disk.files[0].detail, " (entry 0, 300 bytes)");

    // Cell 1 of track 2 is 2:2, the file's second sector: bytes 256 to 299 of 300. Its ID reads
    // C=01 (track 2 is cylinder 1, head 0), H=00, R=02, N=01.
    const CellTitle& second = rowOf(disk, 2).cells.at(1).title;
    EXPECT_EQ(second.where, "TRK:02 SEC:02");
    EXPECT_EQ(second.id, "01.00.02.01");
    EXPECT_EQ(second.owner, "file ");
    EXPECT_EQ(second.ownerFile, 0);
    EXPECT_EQ(second.ownerDetail, " (entry 0), its sector 1, bytes 256-299 of 300");
    EXPECT_EQ(second.health, "no fault");

    // Sector 3:5 was dropped, so it has no ID and no health.
    const CellTitle& missing = rowOf(disk, 3).cells.at(4).title;
    EXPECT_EQ(missing.where, "TRK:03 SEC:05");
    EXPECT_EQ(missing.id, "");
    EXPECT_EQ(missing.owner, "missing");
    EXPECT_EQ(missing.ownerFile, -1);
    EXPECT_EQ(missing.health, "");
}

}  // namespace
