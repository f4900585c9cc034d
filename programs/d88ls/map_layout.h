// SPDX-License-Identifier: MIT
// map_layout.h - the disk map laid out: where each cell, label and key entry
// of the picture goes and what each says, for any drawing of it. d88ls --svg
// writes it as SVG (svg_map.h); a page can draw its own from the same model.
//
// A disk is laid out from its top down, in pixels from that top:
//
//     disk 000 NAME                                  the heading: the name and
//     free: ...                                      two lines of free space
//     directory slots: ...
//           1  2  3 ... 16  other records           the column heads
//     000  [][][] ... [][]  [][] ...  +N more (cut)  a row per present track;
//     001  [][][] ... [][]                 [A] NAME  the key beside them, in
//     ...                                  [B] NAME  columns as tall as the grid
//
// A row's cells are its addressable IDs in the map's order, then its foreign
// records in stored order in the columns after the widest row's IDs, at most
// MaxForeignColumns of them: a track with more says how many more, so that a
// hostile image cannot make the picture endless. Every file has a colour of
// the palette, handed out in the order the map meets the files so that files
// that follow each other on the disk differ, and its first sector carries the
// text map's letter for it.
//
// The model holds words but no markup, and calls nothing of the host: names
// are kept as their bytes, for a drawing to decode and escape as its medium
// needs.
//
//     MapLayout layout;
//     DiskLayout disk = layout.addDisk(volume);  // below the disks before
//     ... draw it, then size the picture by layout.width(), layout.height()

#ifndef D88_PROGRAMS_D88LS_MAP_LAYOUT_H
#define D88_PROGRAMS_D88LS_MAP_LAYOUT_H

#include <string>
#include <vector>

#include "fs/mount.h"
#include "fs/sector_map.h"
#include "fs/volume.h"

namespace d88 {

// Tol's "light" scheme, whose colours stay apart for colour-blind readers
// and under which black letters and marks stay readable. None is grey or
// white, which the roles use.
constexpr const char* FileColours[] = {"#77aadd", "#ee8866", "#44bb99", "#eedd88",
                                       "#99ddff", "#ffaabb", "#bbcc33", "#aaaa00"};
constexpr int FileColourCount = int(sizeof FileColours / sizeof FileColours[0]);

struct MapPoint {
    int x = 0, y = 0;
};

struct MapBox {
    int x = 0, y = 0, width = 0, height = 0;
};

// Words placed on a baseline: `at` is where they start, unless a field says
// they end or are centred there. Empty words are not shown.
struct MapText {
    MapPoint at;
    std::string words;
};

// A cell's title, in parts, so that the file's name can be decoded where it
// stands:
//
//     where [" ID " id] ": " owner [name of ownerFile, ownerDetail] ["; " health]
//
// "TRK:02 SEC:05 ID 01.00.05.01: file MAIN.BAS (entry 0), its sector 4,
// bytes 1024-1279 of 4000; no fault", as d88ls --owner says it.
struct CellTitle {
    std::string where;        // "TRK:02 SEC:05"; a foreign record has no SEC
    std::string id;           // "01.00.05.01"; empty for a missing ID
    std::string owner;        // the role's words, or "file " or "crosslinked: "
    int ownerFile = -1;       // the entry whose name follows owner, or -1
    std::string ownerDetail;  // " (entry 0), its sector 4, bytes ... of 4000"
    std::string health;       // "no fault", "in doubt: ..."; empty for a missing ID
};

// One sector record, or a missing ID, as a cell of the grid.
struct GridCell {
    MapBox box;
    SectorRole role = SectorRole::Missing;
    int r = 0;               // the record's R, or the missing ID's
    int file = -1;           // file, crosslinked: the (first) entry whose run covers it
    int fileSector = -1;     // ... and which sector of that file it is, from 0
    int colour = -1;         // file: its file's colour; -1 for every other role
    char letter = 0;         // a file's first sector: its file's letter; else 0
    unsigned health = 0;     // SectorFault bits, 0 when in no doubt or missing
    CellTitle title;
};

// A present track.
struct GridRow {
    int track = 0;
    MapText label;  // its number, ending at `at`
    std::vector<GridCell> cells;
    MapText note;  // "+N more", "(cut)": what the row does not show
};

// A file the map shows, as the key lists it.
struct MapFile {
    int entry = -1;      // the directory entry, or the foreign mount's file
    bool foreign = false;  // a file of the foreign format the disk was mapped by
    std::vector<int64_t> sectorStarts;  // foreign: where each of its sectors' bytes start
    char letter = 0;     // the text map's letter for it (map_report.h)
    int colour = 0;      // into FileColours
    std::string name;    // "NAME.EXT", its bytes as stored: not decoded
    int64_t length = 0;  // bytes
    std::string detail;  // after the name: " (entry 0, 4000 bytes)"
    MapBox swatch;       // its colour and letter
    MapPoint nameAt;     // where its name starts, the detail after it
};

// Where in a foreign file each of its sectors' bytes start, and one more:
// where the last one's end.
std::vector<int64_t> foreignSectorStarts(const MountedFile& file);

// The bytes [first, end) of a foreign file that its sector `fileSector`
// holds, from its sectors' starts; empty at the end past its last sector.
struct FileByteRange {
    int64_t first = 0;
    int64_t end = 0;
};
FileByteRange bytesOfSector(const std::vector<int64_t>& starts, int fileSector);

struct DiskHeading {
    MapText title;      // "disk 000 ", the disk's name after it
    std::string name;   // the disk's name, its bytes as stored: not decoded
    MapText freeSpace;  // "free: 12 sectors (3072 bytes): ..."
    MapText slots;      // "directory slots: 5 used, ..."
};

// One disk. Its positions are from its own top, which the picture places.
struct DiskLayout {
    int disk = -1;   // its index in the image
    int top = 0;     // in the picture
    int width = 0;
    int height = 0;  // the gap to the next disk included
    DiskHeading heading;
    std::vector<MapText> columnHeads;  // the IDs' numbers, centred on their columns
    MapText otherRecords;              // the head of the foreign records' columns
    std::vector<GridRow> rows;
    MapText noTracks;                  // said when there are no rows
    std::vector<MapFile> files;        // the key, in entry order

    // The key's file of `entry`; null when the map does not show it.
    const MapFile* file(int entry) const;
};

// An entry of the legend: its cells, side by side, and its words after them.
struct LegendItem {
    std::vector<MapBox> swatches;
    MapPoint label;
};

// The whole picture: its title and the legend, then each disk below the one
// before.
class MapLayout {
public:
    // The foreign records drawn per track.
    static constexpr int MaxForeignColumns = 64;

    MapLayout();

    // Where the picture's title starts.
    static MapPoint titleAt();

    // The legend's item `index` (four to a row, three rows) with `swatches`
    // cells.
    static LegendItem legendItem(int index, int swatches);

    // Lays out `volume`'s disk below those laid out before.
    DiskLayout addDisk(Volume& volume);

    // The picture's size, every disk laid out so far included.
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
};

}  // namespace d88

#endif
