// SPDX-License-Identifier: MIT
// Tests of the disk map as a picture: images built here, rendered, read back
// as XML and held against the sector map; and of the names decoded for it.

#include "programs/d88ls/svg_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fs/volume.h"
#include "tests/d88_builder.h"
#include "tests/memory_image.h"
#include "tests/test_util.h"
#include "tests/xml_reader.h"
#include "host/name_text.h"

using namespace d88;

using namespace d88test;

namespace {

// The number of tracks the file-system disk is built with; mapDisk changes tracks up to 9, so
// every track it touches lies below this.
constexpr int MapTracks = 12;
const std::string GameName = "\x83Q\x81[\x83\x80";  // ゲーム in Shift_JIS
const std::string BadName = "X\x80\x01Y";           // a byte code page 932 lacks, a control byte
// The text the document is expected to put in place of each byte or character it cannot carry;
// StaysXmlWhateverTheDecoderAndTitleHold counts these in what it reads back.
const std::string Replacement = "\xEF\xBF\xBD";

// Finds a record by its R on track t. When none matches, it records a non-fatal failure and
// returns the track's first sector, so the caller can still write to something and the test goes
// on to report more.
Sector& sectorOf(TestDisk& d, int t, int r) {
    for (Sector& s : d.tracks.at(t))
        if (s.r == r) return s;
    ADD_FAILURE() << "no sector " << r << " on track " << t;
    return d.tracks.at(t).front();
}

// Builds a sector with ID C, H, R, N and a data field of 128 << n bytes of `fill`; for example n =
// 1 gives 256 bytes and n = 2 gives 512, as on track 9.
Sector record(int c, int h, int r, int n, uint8_t fill) {
    Sector s;
    s.c = uint8_t(c);
    s.h = uint8_t(h);
    s.r = uint8_t(r);
    s.n = uint8_t(n);
    s.data.assign(size_t(128) << n, fill);
    return s;
}

// A disk that shows every role and every kind of doubt:
//   entry 0 MAIN.BAS    2:1-2:4, a data CRC error in 2:2
//   entry 1 CROSS.BIN   2:4-2:6, so 2:4 is crosslinked
//   entry 2 ゲーム.BAS   2:7-2:8; entry 3 (bad bytes) 2:9; entry 4 A&<.">' 2:10
//   5:3 free with an error status, 5:4 free holding data, 6:7 missing,
//   7:2 there three times (the later copies foreign), 8:1 deleted data, 3 one foreign record more,
//   track 9 of another format (nine 512-byte sectors).
TestDisk mapDisk() {
    FsDisk fs("MAP TEST", MapTracks);
    // The 1000 bytes take four 256-byte sectors 2:1-2:4, and the last holds bytes 768-999, as the
    // title case for column 3 of track 2 expects.
    fs.addFile(0, "MAIN", "BAS", 2, 1, 0, pattern(1000, 1));
    fs.addFile(1, "CROSS", "BIN", 2, 4, 0x100, pattern(768, 2));
    fs.addFile(2, GameName, "BAS", 2, 7, 0, pattern(300, 3));
    fs.addFile(3, BadName, "DAT", 2, 9, 0, pattern(100, 4));
    fs.addFile(4, "A&<", "\">'", 2, 10, 0, pattern(10, 5));
    TestDisk& d = fs.disk;
    // The titles show this status as "data CRC error (status 0xb0)"; the same value on the free
    // sector 5:3 is expected to read the same way.
    sectorOf(d, 2, 2).status = 0xB0;
    sectorOf(d, 5, 3).status = 0xB0;
    // Real data in a sector the directory leaves free is what makes its title read "free, holding
    // data".
    sectorOf(d, 5, 4).data = pattern(256, 6);
    d.dropSector(6, 7);
    // Two records whose ID equals the existing 7:2 (C 3, H 1, R 2, N 1). The tests expect the
    // first of them at column 16 as foreign, titled with "its ID occurs 3 times on its track".
    d.tracks[7].push_back(record(3, 1, 2, 1, 0xE5));
    d.tracks[7].push_back(record(3, 1, 2, 1, 0xE5));
    // The titles show this mark as "deleted data" on the otherwise free 8:1.
    sectorOf(d, 8, 1).deletedMark = 0x10;
    // R 0x21 lies outside the track's own records, so the tests expect this record after them, at
    // column 16 of track 3, titled "foreign".
    d.tracks[3].push_back(record(1, 1, 0x21, 1, 0xE5));
    d.tracks[9].clear();
    for (int r = 1; r <= 9; r++) d.tracks[9].push_back(record(4, 1, r, 2, 0xE5));
    return d;
}

// A disk whose only track has more records than the picture draws.
TestDisk crowdedDisk(int records) {
    TestDisk d;
    d.name = "CROWDED";
    // Records of N 0 (128 bytes) with R from 1 to `records`; with 100 there are more than 16 +
    // MaxForeignColumns columns, which tests the cap and the "more" text.
    for (int r = 1; r <= records; r++) d.tracks[0].push_back(record(0, 0, r, 0, 0xE5));
    return d;
}

// A disk with no tracks at all: the document must still give it a group, a "no tracks" note and a
// legend.
TestDisk trackless() {
    TestDisk d;
    d.name = "EMPTY";
    return d;
}

// Splits the class attribute on whitespace; an element without one gives an empty list.
std::vector<std::string> classesOf(const XmlElement& e) {
    std::vector<std::string> classes;
    std::istringstream words(e.attributeOr("class", ""));
    for (std::string word; words >> word;) classes.push_back(word);
    return classes;
}

bool hasClass(const XmlElement& e, const std::string& name) {
    for (const std::string& c : classesOf(e))
        if (c == name) return true;
    return false;
}

// The colour class ("f3") of a file's rect.
std::string colourOf(const XmlElement& e) {
    for (const std::string& c : classesOf(e))
        if (c.size() > 1 && c[0] == 'f' &&
            c.find_first_not_of("0123456789", 1) == std::string::npos)
            return c;
    return "";
}

// A missing attribute parses as NaN, so any comparison with it fails instead of passing on a
// silent zero.
double number(const XmlElement& e, const char* key) {
    return std::atof(e.attributeOr(key, "nan").c_str());
}

struct DrawnCell {
    // Points into Rendered::root, so a DrawnCell is only valid while its Rendered lives.
    const XmlElement* rect;
    // The rect's own x and y plus every translate of the groups around it.
    double x, y;  // in the document
};

struct DoubtMark {
    double x, y;  // the point it starts at, in the document
};

// What the test reads back: cells by disk and track in document order, the
// marks of doubt, the key entries by disk and entry.
struct Drawing {
    // Only rects carrying data-role, keyed by the data-disk of their nearest enclosing group and
    // by their data-track.
    std::map<int, std::map<int, std::vector<DrawnCell>>> cells;
    // Only the marks outside the legend, so the count can be compared with the cells in doubt.
    std::vector<DoubtMark> doubts;
    // Keyed by data-file, with -1 for a key element that has none.
    std::map<int, std::map<int, const XmlElement*>> keys;
    // The accumulated y offset of each disk's group, which is where that disk starts.
    std::map<int, double> diskTops;
    // Every rect with an x attribute, legend included, for the bounds check.
    std::vector<DrawnCell> allRects;
    std::vector<const XmlElement*> legend;
};

// Accepts only "translate(x,y)". Anything else fails the test, and since ASSERT returns early from
// this void function, the offsets stay unchanged.
void readTranslate(const XmlElement& e, double* dx, double* dy) {
    const std::string* transform = e.attribute("transform");
    if (transform == nullptr) return;
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(transform->c_str(), "translate(%lf,%lf)", &x, &y), 2) << *transform;
    *dx += x;
    *dy += y;
}

// Depth first. The offsets and the disk are passed by value, so each subtree adds its own
// translate and inherits the nearest enclosing disk, which is -1 above every disk group.
void walk(const XmlElement& e, double dx, double dy, int disk, bool inLegend, Drawing* d) {
    readTranslate(e, &dx, &dy);
    // Only a group sets the disk, since the cell rects also carry data-disk and would otherwise
    // reset it.
    if (e.attribute("data-disk") != nullptr && e.name == "g") {
        disk = std::atoi(e.attribute("data-disk")->c_str());
        d->diskTops[disk] = dy;
    }
    // Once inside the legend, every descendant counts as legend too.
    inLegend = inLegend || hasClass(e, "legend");
    if (e.name == "rect" && e.attribute("x") != nullptr) {
        DrawnCell drawn{&e, dx + number(e, "x"), dy + number(e, "y")};
        d->allRects.push_back(drawn);
        if (inLegend) d->legend.push_back(&e);
        if (e.attribute("data-role") != nullptr)
            d->cells[disk][std::atoi(e.attribute("data-track")->c_str())].push_back(drawn);
    }
    if (hasClass(e, "doubt")) {
        double x = 0, y = 0;
        // A mark is a path whose d starts "M x y"; that start point is what locates it in a cell.
        EXPECT_EQ(std::sscanf(e.attributeOr("d", "").c_str(), "M%lf %lf", &x, &y), 2);
        if (!inLegend) d->doubts.push_back({dx + x, dy + y});
    }
    // Entry numbers come from data-file, so a key missing it lands under -1 and upsets the key
    // count.
    if (hasClass(e, "key")) d->keys[disk][std::atoi(e.attributeOr("data-file", "-1").c_str())] = &e;
    for (const XmlElement& child : e.children) walk(child, dx, dy, disk, inLegend, d);
}

// Looks only at direct children, so on the root it finds the document's title and not a cell's.
const XmlElement* titleOf(const XmlElement& e) {
    for (const XmlElement& child : e.children)
        if (child.name == "title") return &child;
    return nullptr;
}

std::string titleText(const DrawnCell& cell) {
    const XmlElement* title = titleOf(*cell.rect);
    return title != nullptr ? title->text : "(no title)";
}

// An image built from `disks`, a Volume per disk, and the document drawn
// from them, read back.
class Rendered {
public:
    // The order matters: the image is opened in memory first, then a Volume per disk is opened and
    // added. Each Volume is held by unique_ptr so it keeps its address as the vector grows, and
    // all stay open for the tests' map() calls. Then the document is ended, parsed, and walked
    // from offset 0 with no disk.
    explicit Rendered(const std::vector<TestDisk>& disks, NameDecoder decode = shiftJisNameText,
                      const char* title = "map test") {
        EXPECT_TRUE(memory_.open(image_, buildImage(disks)));
        EXPECT_EQ(image_.diskCount(), int(disks.size()));
        SvgMapDocument document;
        document.begin(title, decode, &svg);
        for (int i = 0; i < image_.diskCount(); i++) {
            volumes_.push_back(std::make_unique<Volume>());
            EXPECT_TRUE(volumes_.back()->open(image_, i));
            document.addDisk(*volumes_.back());
        }
        document.end();
        std::string error;
        parsed = XmlReader().parse(svg, &root, &error);
        EXPECT_TRUE(parsed) << error;
        walk(root, 0, 0, -1, false, &drawing);
    }

    Volume& volume(int i) { return *volumes_[size_t(i)]; }
    const std::string& folder() const { return folder_.path(); }

    std::string svg;
    bool parsed = false;
    XmlElement root;
    Drawing drawing;

private:
    TempFolder folder_;
    MemoryImage memory_;
    D88Image image_;
    std::vector<std::unique_ptr<Volume>> volumes_;
};

// A request past the end of a row fails the test and returns a static empty cell, so callers can
// read its attributes without crashing.
const DrawnCell& drawnCell(Rendered& r, int disk, int track, size_t column) {
    static const XmlElement none;
    static const DrawnCell missing{&none, 0, 0};
    const std::vector<DrawnCell>& row = r.drawing.cells[disk][track];
    if (column >= row.size()) {
        ADD_FAILURE() << "no cell " << column << " on track " << track;
        return missing;
    }
    return row[column];
}

// ---- The grid -----------------------------------------------------------------

TEST(SvgMap, EveryRecordIsACellOfItsRoleInTheTextMapsOrder) {
    Rendered r({mapDisk(), crowdedDisk(100)});
    ASSERT_TRUE(r.parsed);
    std::set<std::string> roles;
    for (int disk = 0; disk < 2; disk++) {
        const SectorMap& map = r.volume(disk).map();
        // One row is drawn per track of the text map, no more and no fewer.
        ASSERT_EQ(r.drawing.cells[disk].size(), map.tracks().size());
        for (const MapTrack& track : map.tracks()) {
            SCOPED_TRACE("disk " + std::to_string(disk) + " track " + std::to_string(track.track));
            const std::vector<DrawnCell>& row = r.drawing.cells[disk][track.track];
            // A track shows at most 16 + MaxForeignColumns columns; the crowded 100-record track
            // is cut to that.
            size_t drawn =
                std::min(track.cells.size(), size_t(16 + SvgMapDocument::MaxForeignColumns));
            ASSERT_EQ(row.size(), drawn);
            for (size_t i = 0; i < drawn; i++) {
                const MapCell& cell = track.cells[i];
                const XmlElement& rect = *row[i].rect;
                std::string role = sectorRoleKey(cell.role);
                roles.insert(role);
                // The role must be the first class, which the legend test also relies on.
                EXPECT_EQ(classesOf(rect).front(), role) << "column " << i;
                EXPECT_EQ(rect.attributeOr("data-role", ""), role) << "column " << i;
                EXPECT_EQ(rect.attributeOr("data-r", ""), std::to_string(cell.r)) << "column " << i;
                EXPECT_EQ(rect.attributeOr("data-disk", ""), std::to_string(disk));
                EXPECT_EQ(rect.attributeOr("data-file", "none"),
                          cell.file >= 0 ? std::to_string(cell.file) : "none");
                if (i > 0) {
                    EXPECT_GT(row[i].x, row[i - 1].x) << "columns left to right";
                }
            }
        }
    }
    // Across both disks, every plain role must occur at least once, or the check proves less than
    // it claims.
    EXPECT_EQ(roles.size(), size_t(PlainSectorRoleCount)) << "the fixture shows every role";
}

TEST(SvgMap, ATrackWithMoreRecordsThanDrawnSaysHowManyMore) {
    Rendered r({crowdedDisk(100)});
    ASSERT_TRUE(r.parsed);
    // With the cap reached, the expected text reads "+N more" where N is 100 - MaxForeignColumns.
    EXPECT_EQ(r.drawing.cells[0][0].size(), size_t(16 + SvgMapDocument::MaxForeignColumns));
    EXPECT_NE(r.svg.find(">+" + std::to_string(100 - SvgMapDocument::MaxForeignColumns) + " more<"),
              std::string::npos);
}

TEST(SvgMap, EverySectorInDoubtCarriesTheMarkAndNoOtherDoes) {
    Rendered r({mapDisk()});
    ASSERT_TRUE(r.parsed);
    int unhealthy = 0;
    for (const MapTrack& track : r.volume(0).map().tracks())
        for (size_t i = 0; i < track.cells.size(); i++) {
            const MapCell& cell = track.cells[i];
            // Missing cells are skipped (6:7 has no mark), and health 0 means no fault.
            if (cell.role == SectorRole::Missing || cell.health == 0) continue;
            unhealthy++;
            const DrawnCell& drawn = drawnCell(r, 0, track.track, i);
            int marks = 0;
            // A mark counts for a cell when its start point falls inside the cell's 12 by 12 box.
            for (const DoubtMark& mark : r.drawing.doubts)
                if (mark.x >= drawn.x && mark.x < drawn.x + 12 && mark.y >= drawn.y &&
                    mark.y < drawn.y + 12)
                    marks++;
            EXPECT_EQ(marks, 1) << "track " << track.track << " column " << i;
            EXPECT_FALSE(drawn.rect->attributeOr("data-health", "").empty());
        }
    // Six cells in doubt: 2:2, 5:3, 7:2 with its two copies, and 8:1.
    EXPECT_EQ(unhealthy, 6) << "2:2, 5:3, 7:2 and its two copies, 8:1";
    EXPECT_EQ(r.drawing.doubts.size(), size_t(unhealthy));
    EXPECT_EQ(drawnCell(r, 0, 2, 1).rect->attributeOr("data-health", ""), "error_status");
    // Column 16 on track 7 is the first copy of 7:2 appended in mapDisk.
    EXPECT_EQ(drawnCell(r, 0, 7, 16).rect->attributeOr("data-health", ""), "repeated_id");
}

TEST(SvgMap, TitlesSayWhereTheIdTheOwnerAndTheHealth) {
    Rendered r({mapDisk()});
    ASSERT_TRUE(r.parsed);
    struct Case {
        int track;
        size_t column;
        std::string title;
    };
    // Sector numbers print as two hex digits (SEC:0a for R 10), and foreign cells have no SEC
    // field. Byte ranges follow 256-byte sectors, so sector 3 of MAIN.BAS is 768-999 of 1000.
    const std::vector<Case> cases = {
        {2, 0,
         "TRK:02 SEC:01 ID 01.00.01.01: file MAIN.BAS (entry 0), its sector 0, bytes 0-255 of "
         "1000; no fault"},
        {2, 1,
         "TRK:02 SEC:02 ID 01.00.02.01: file MAIN.BAS (entry 0), its sector 1, bytes 256-511 of "
         "1000; in doubt: data CRC error (status 0xb0)"},
        {2, 3,
         "TRK:02 SEC:04 ID 01.00.04.01: crosslinked: MAIN.BAS (entry 0), its sector 3, bytes "
         "768-999 of 1000, and 1 more entry; no fault"},
        {2, 6,
         "TRK:02 SEC:07 ID 01.00.07.01: file \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.BAS (entry 2), "
         "its sector 0, bytes 0-255 of 300; no fault"},
        {2, 9,
         "TRK:02 SEC:0a ID 01.00.0a.01: file A&<.\">' (entry 4), its sector 0, bytes 0-9 of 10; no "
         "fault"},
        {0, 0, "TRK:00 SEC:01 ID 00.00.01.01: reserved; no fault"},
        {1, 0, "TRK:01 SEC:01 ID 00.01.01.01: directory; no fault"},
        {5, 2, "TRK:05 SEC:03 ID 02.01.03.01: free; in doubt: data CRC error (status 0xb0)"},
        {5, 3, "TRK:05 SEC:04 ID 02.01.04.01: free, holding data; no fault"},
        {6, 6, "TRK:06 SEC:07: missing"},
        {7, 1, "TRK:07 SEC:02 ID 03.01.02.01: free; in doubt: its ID occurs 3 times on its track"},
        {7, 16, "TRK:07 ID 03.01.02.01: foreign; in doubt: its ID occurs 3 times on its track"},
        {8, 0, "TRK:08 SEC:01 ID 04.00.01.01: free; in doubt: deleted data"},
        {3, 16, "TRK:03 ID 01.01.21.01: foreign; no fault"},
        {9, 16, "TRK:09 ID 04.01.01.02: foreign; no fault"},
    };
    for (const Case& c : cases) EXPECT_EQ(titleText(drawnCell(r, 0, c.track, c.column)), c.title);
}

// ---- The key and the colours ----------------------------------------------------

TEST(SvgMap, TheKeyNamesEveryFileShownDecoded) {
    Rendered r({mapDisk()});
    ASSERT_TRUE(r.parsed);
    // Each key's text starts with a letter in entry order, A for entry 0 through E for entry 4,
    // followed by the decoded name. The bad bytes of entry 3 read as \x escapes.
    const std::map<int, std::string> expected = {
        {0, "AMAIN.BAS (entry 0, 1000 bytes)"},
        {1, "BCROSS.BIN (entry 1, 768 bytes)"},
        {2, "C\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.BAS (entry 2, 300 bytes)"},
        {3, "DX\\x80\\x01Y.DAT (entry 3, 100 bytes)"},
        {4, "EA&<.\">' (entry 4, 10 bytes)"},
    };
    const auto& keys = r.drawing.keys[0];
    ASSERT_EQ(keys.size(), expected.size());
    for (const auto& [entry, text] : expected) {
        ASSERT_EQ(keys.count(entry), 1u) << "entry " << entry;
        EXPECT_EQ(keys.at(entry)->allText(), text);
    }
}

TEST(SvgMap, EachFileHasOneColourAndItsNeighbourAnother) {
    Rendered r({mapDisk()});
    ASSERT_TRUE(r.parsed);
    // The colour comes from the key's own rect, and then each file cell must use it.
    std::map<int, std::string> colours;  // by entry, from the key
    for (const auto& [entry, key] : r.drawing.keys[0])
        for (const XmlElement& child : key->children)
            if (child.name == "rect") colours[entry] = colourOf(child);
    std::vector<std::string> inMapOrder;
    for (const auto& [track, row] : r.drawing.cells[0])
        for (const DrawnCell& cell : row) {
            if (!hasClass(*cell.rect, "file")) continue;
            int entry = std::atoi(cell.rect->attributeOr("data-file", "-1").c_str());
            EXPECT_EQ(colourOf(*cell.rect), colours[entry]) << "entry " << entry;
            // Runs of the same colour are collapsed, so five runs for five files means no two
            // files next to each other share a colour.
            if (inMapOrder.empty() || inMapOrder.back() != colours[entry])
                inMapOrder.push_back(colours[entry]);
        }
    EXPECT_EQ(inMapOrder.size(), 5u) << "five files, each beside one of another colour";
}

// ---- The document ----------------------------------------------------------------

// Whatever a decoder returns, the document stays XML: bytes that are not
// UTF-8, surrogates, control characters and markup in names.
std::string hostileDecoder(const unsigned char*, size_t) {
    // The decoder ignores its input and gives every name the same text. The explicit length and
    // the separately appended zero byte keep an embedded NUL in the result.
    return std::string("<b>&amp;\x01\x7F\xC2\x85\xC3\x28\xED\xA0\x80\xEF\xBF\xBF\xF4\x90\x80\x80",
                       24) +
           std::string(1, '\0') + "\"'";
}

TEST(SvgMap, StaysXmlWhateverTheDecoderAndTitleHold) {
    TestDisk d = mapDisk();
    d.name = "<\x01&]]>";
    Rendered r({d}, hostileDecoder, "title <&\"'> \x1b[2J \xFF");
    ASSERT_TRUE(r.parsed);
    // Markup characters come back literally after XML parsing, and each byte the document cannot
    // carry becomes Replacement.
    std::string shown = "<b>&amp;" + Replacement + Replacement + Replacement + Replacement + "(" +
                        Replacement + Replacement + Replacement + Replacement + Replacement +
                        Replacement + Replacement + Replacement + Replacement + "\"'";
    EXPECT_NE(r.drawing.keys[0].at(0)->allText().find(shown), std::string::npos)
        << r.drawing.keys[0].at(0)->allText();
    const XmlElement* title = titleOf(r.root);
    ASSERT_NE(title, nullptr);
    // The escape byte and the 0xFF byte of the title are each replaced, while its markup
    // characters survive as text.
    EXPECT_EQ(title->text, "title <&\"'> " + Replacement + "[2J " + Replacement);
}

TEST(SvgMap, TheSizeHoldsEveryDiskOneBelowTheOther) {
    Rendered r({mapDisk(), crowdedDisk(100), trackless()});
    ASSERT_TRUE(r.parsed);
    double width = number(r.root, "width"), height = number(r.root, "height");
    // The viewBox must match width and height exactly, so one unit is one pixel.
    EXPECT_EQ(r.root.attributeOr("viewBox", ""),
              "0 0 " + r.root.attributeOr("width", "") + " " + r.root.attributeOr("height", ""));
    for (const DrawnCell& rect : r.drawing.allRects) {
        // Rects of width "100%" are backgrounds that span the whole document, so they are not
        // checked against the bounds.
        if (rect.rect->attributeOr("width", "") == "100%") continue;
        EXPECT_LE(rect.x + number(*rect.rect, "width"), width);
        EXPECT_LE(rect.y + number(*rect.rect, "height"), height);
    }
    // All three disks get a group, even the one without tracks.
    ASSERT_EQ(r.drawing.diskTops.size(), 3u);
    for (int disk = 0; disk < 2; disk++)
        for (const auto& [track, row] : r.drawing.cells[disk])
            for (const DrawnCell& cell : row) EXPECT_LT(cell.y + 12, r.drawing.diskTops[disk + 1]);
    EXPECT_TRUE(r.drawing.cells[2].empty());
    EXPECT_NE(r.svg.find(">no tracks<"), std::string::npos);
}

TEST(SvgMap, TheLegendShowsEveryRoleAndTheMark) {
    Rendered r({trackless()});
    ASSERT_TRUE(r.parsed);
    std::set<std::string> shown;
    for (const XmlElement* rect : r.drawing.legend) shown.insert(classesOf(*rect).front());
    for (int role = 0; role < PlainSectorRoleCount; role++)
        EXPECT_EQ(shown.count(sectorRoleKey(SectorRole(role))), 1u)
            << sectorRoleKey(SectorRole(role));
    // The legend also has an "unknown" entry beyond the plain roles.
    EXPECT_EQ(shown.count("unknown"), 1u) << "what an unread disk shows where free would stand";
    // find equal to rfind means there is at most one mark, and the next check that there is at
    // least one.
    EXPECT_EQ(r.svg.find("class=\"doubt\""), r.svg.rfind("class=\"doubt\""))
        << "one mark, in the legend";
    EXPECT_NE(r.svg.find("class=\"doubt\""), std::string::npos);
}

// rsvg-convert renders it without a complaint, when it is installed.
TEST(SvgMap, RsvgConvertRendersIt) {
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert not installed (Debian: librsvg2-bin); not rendered";
    Rendered r({mapDisk(), crowdedDisk(100)});
    ASSERT_TRUE(r.parsed);
    std::string svg = r.folder() + "/map.svg", png = r.folder() + "/map.png",
                messages = r.folder() + "/messages";
    ASSERT_TRUE(writeFile(svg, Bytes(r.svg.begin(), r.svg.end())));
    // Messages on standard error go to a file, so a warning fails the test even when the exit
    // status is 0.
    std::string command = "rsvg-convert -o '" + png + "' '" + svg + "' 2>'" + messages + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream said(messages);
    std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "");
    std::ifstream picture(png, std::ios::binary);
    char signature[8] = {};
    picture.read(signature, 8);
    // The fixed eight-byte PNG signature shows that a real picture was written.
    EXPECT_EQ(std::string(signature, 8), "\x89PNG\r\n\x1a\n");
}

// ---- Names as text ----------------------------------------------------------------

struct NameCase {
    std::string bytes, text;
};

// Passes the string's bytes as unsigned char with their exact length, so embedded zero bytes reach
// the decoder.
std::string textOf(std::string (*decode)(const unsigned char*, size_t), const std::string& bytes) {
    return decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(NameText, ShiftJisDecodedByTheHost) {
#if !defined(__GLIBC__) && !defined(_WIN32)
    GTEST_SKIP() << "no code page 932 converter on this host";
#endif
    // Each byte that does not decode, and each control byte, is its value:
    // \xNN in text shown, _xNN in a file's name.
    struct Case {
        std::string bytes;
        std::string text;
        std::string fileName;
    };
    const std::vector<Case> cases = {
        {"MAIN.BAS", "MAIN.BAS", "MAIN.BAS"},
        {"\xB1\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2", "\xEF\xBD\xB1\xEF\xBD\xB2"},  // half-width katakana
        {GameName + ".BAS", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.BAS",
         "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.BAS"},  // ゲーム
        {"A\xFF"
         "B",
         "A\\xffB", "A_xffB"},  // no such lead byte
        {"A\x80", "A\\x80", "A_x80"},
        {"A\xA0", "A\\xa0", "A_xa0"},  // another byte, another text
        {"\x83", "\\x83", "_x83"},           // lead byte at the end
        {"\x83 B", "\\x83 B", "_x83 B"},     // trail byte missing
        {"A\x01"
         "B\x7F",
         "A\\x01B\\x7f", "A_x01B_x7f"},  // control bytes
        {std::string("A\0B", 3), "A\\x00B", "A_x00B"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // The same bytes give two spellings: \xNN for display and _xNN for a file name.
        EXPECT_EQ(textOf(shiftJisNameText, c.bytes), c.text) << c.bytes;
        EXPECT_EQ(textOf(shiftJisFileNameText, c.bytes), c.fileName) << c.bytes;
    }
}

// Non-ASCII bytes and control bytes both become \x escapes, in lower-case hex.
TEST(NameText, WithoutAConverterOnlyAsciiIsShown) {
    const std::vector<NameCase> cases = {
        {"MAIN.BAS", "MAIN.BAS"},
        {"\xB1"
         "A",
         "\\xb1A"},
        {"\x01\x7F~", "\\x01\\x7f~"},
    };
    for (const NameCase& c : cases) EXPECT_EQ(textOf(asciiNameText, c.bytes), c.text) << c.bytes;
}

}  // namespace
