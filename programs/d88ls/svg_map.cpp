// SPDX-License-Identifier: MIT
// svg_map.cpp - the disk map drawn as SVG.

#include "programs/d88ls/svg_map.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "fs/dir_entry.h"
#include "fs/sector_check.h"

namespace d88 {

namespace {

// ---- Layout, in pixels ---------------------------------------------------------

constexpr int Margin = 12;
constexpr int Cell = 12;
constexpr int Pitch = 14;  // cell and gap
constexpr int RowLabelWidth = 30;
constexpr int HeadingHeight = 48;  // the disk's name and two lines of free space
constexpr int ColumnHeadHeight = 14;
constexpr int NoteWidth = 110;  // "+1008 more (cut)" after a row
constexpr int KeyGap = 20;
constexpr int KeyColumnWidth = 250;
constexpr int MinKeyRows = 16;
constexpr int DiskGap = 24;
constexpr int LegendTop = 36;
constexpr int LegendItemWidth = 200;
constexpr int LegendItemsPerRow = 4;
constexpr int LegendHeight = 3 * 18;
constexpr int MinWidth = 2 * Margin + LegendItemsPerRow * LegendItemWidth;
constexpr int DisksTop = LegendTop + LegendHeight + 16;
constexpr size_t SizeRoom = 80;  // width, height and viewBox of up to 10 digits each

// Tol's "light" scheme, whose colours stay apart for colour-blind readers
// and under which black letters and marks stay readable. None is grey or
// white, which the roles use.
constexpr const char* FileColours[] = {"#77aadd", "#ee8866", "#44bb99", "#eedd88",
                                       "#99ddff", "#ffaabb", "#bbcc33", "#aaaa00"};
constexpr int FileColourCount = int(sizeof FileColours / sizeof FileColours[0]);

constexpr const char* Styles =
    ".d88map text{font-family:sans-serif;font-size:11px;fill:#000}"
    ".d88map .page{fill:#fff}"
    ".d88map .heading{font-size:13px;font-weight:bold}"
    ".d88map .doc-title{font-size:15px;font-weight:bold}"
    ".d88map .small{font-size:9px;fill:#444}"
    ".d88map .number{font-size:8px;fill:#666;text-anchor:middle}"
    ".d88map .track{font-size:9px;fill:#444;text-anchor:end}"
    ".d88map .reserved{fill:#555}"
    ".d88map .directory{fill:#332288}"
    ".d88map .crosslinked{fill:url(#d88-crosslinked)}"
    ".d88map .free{fill:#fff;stroke:#aaa;stroke-width:1}"
    ".d88map .free_data{fill:#ccc;stroke:#999;stroke-width:1}"
    ".d88map .foreign{fill:url(#d88-foreign)}"
    ".d88map .missing{fill:#fff;stroke:#555;stroke-width:1;stroke-dasharray:2 1.5}"
    ".d88map .letter{font-size:9px;text-anchor:middle;pointer-events:none}"
    ".d88map .doubt{fill:#000;stroke:#fff;stroke-width:.75;pointer-events:none}";

// Fills that are not colour alone: crosslinked is red crossed out, foreign
// is hatched, whichever colours the reader sees.
constexpr const char* Patterns =
    "<defs>"
    "<pattern id=\"d88-crosslinked\" patternUnits=\"objectBoundingBox\" "
    "patternContentUnits=\"objectBoundingBox\" width=\"1\" height=\"1\">"
    "<rect width=\"1\" height=\"1\" fill=\"#cc3311\"/>"
    "<path d=\"M0 0L1 1M1 0L0 1\" stroke=\"#fff\" stroke-width=\".14\"/></pattern>"
    "<pattern id=\"d88-foreign\" patternUnits=\"objectBoundingBox\" "
    "patternContentUnits=\"objectBoundingBox\" width=\"1\" height=\"1\">"
    "<rect width=\"1\" height=\"1\" fill=\"#eee\"/>"
    "<path d=\"M0 .5L.5 0M0 1L1 0M.5 1L1 .5\" stroke=\"#777\" stroke-width=\".1\"/>"
    "</pattern></defs>";

constexpr char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// ---- Text --------------------------------------------------------------------

void appendNumber(std::string& out, long long value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, size_t(result.ptr - digits));
}

void appendHex2(std::string& out, int value) {
    static const char hex[] = "0123456789abcdef";
    out += hex[(value >> 4) & 15];
    out += hex[value & 15];
}

// Three digits at least, as the text map numbers disks and tracks.
void appendPadded(std::string& out, int value) {
    if (value >= 0 && value < 100) out += value < 10 ? "00" : "0";
    appendNumber(out, value);
}

void appendPlural(std::string& out, long long count, const char* one, const char* many) {
    appendNumber(out, count);
    out += count == 1 ? one : many;
}

// The length of the UTF-8 sequence at `s` and its code point in `code`; 0
// when none starts there (overlong forms and surrogates are none).
size_t decodeUtf8(const unsigned char* s, size_t size, unsigned* code) {
    unsigned char lead = s[0];
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || size < length) return 0;
    unsigned c = lead & (0x7Fu >> length);
    for (size_t i = 1; i < length; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (s[i] & 0x3Fu);
    }
    static const unsigned shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < shortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *code = c;
    return length;
}

// XML 1.0 forbids most control characters and U+FFFE, U+FFFF; no control
// character has a place in a name shown either.
bool isShowable(unsigned code) {
    return code >= 0x20 && !(code >= 0x7F && code <= 0x9F) && code != 0xFFFE && code != 0xFFFF;
}

// Appends UTF-8 text as XML character data, fit for an attribute value too.
void appendXmlText(std::string& out, const std::string& text) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        unsigned code = 0;
        size_t length = decodeUtf8(bytes + i, text.size() - i, &code);
        if (length == 0 || !isShowable(code)) {
            out += Replacement;
            i += length == 0 ? 1 : length;
            continue;
        }
        switch (code) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.append(text, i, length);
        }
        i += length;
    }
}

// Without a decoder, what is not ASCII cannot be read.
std::string asciiOnly(const unsigned char* bytes, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; i++)
        text += bytes[i] < 0x80 ? std::string(1, char(bytes[i])) : Replacement;
    return text;
}

// The text map's letter for the file of entry k (map_report.h).
char fileLetter(int entry) {
    if (entry < 26) return char('A' + entry);
    if (entry < 52) return char('a' + entry - 26);
    if (entry < 62) return char('0' + entry - 52);
    return '*';
}

// ---- Pieces of drawing ---------------------------------------------------------

void appendRect(std::string& out, const char* classes, int x, int y) {
    out += "<rect class=\"";
    out += classes;
    out += "\" x=\"";
    appendNumber(out, x);
    out += "\" y=\"";
    appendNumber(out, y);
    out += "\" width=\"12\" height=\"12\"/>";
}

// Opens a <text> element; the caller appends its (escaped) text and closes it.
void openText(std::string& out, const char* classes, int x, int y) {
    out += "<text";
    if (classes != nullptr) {
        out += " class=\"";
        out += classes;
        out += '"';
    }
    out += " x=\"";
    appendNumber(out, x);
    out += "\" y=\"";
    appendNumber(out, y);
    out += "\">";
}

void appendLetter(std::string& out, char letter, int x, int y) {
    openText(out, "letter", x + Cell / 2, y + Cell - 3);
    out += letter;
    out += "</text>";
}

// A black triangle in the cell's top right corner, edged in white so that it
// shows on every fill.
void appendDoubtMark(std::string& out, int x, int y) {
    out += "<path class=\"doubt\" d=\"M";
    appendNumber(out, x + Cell / 2);
    out += ' ';
    appendNumber(out, y);
    out += "h6v6z\"/>";
}

// The SectorFault bits as data-health's keys, as in JSON.
void appendFaultKeys(std::string& out, unsigned faults) {
    static const char* const keys[] = {"error_status", "deleted_data", "stored_length",
                                       "repeated_id"};
    const char* separator = "";
    for (int i = 0; i < 4; i++) {
        if (!(faults & (1u << i))) continue;
        out += separator;
        out += keys[i];
        separator = " ";
    }
}

// Why a sector is in doubt, in the text map's words. `occurrences` is how
// often its ID occurs on its track.
void appendFaultWords(std::string& out, const MapCell& cell, int occurrences) {
    const SectorRecord& record = cell.record;
    const char* separator = "";
    if (cell.health & FaultErrorStatus) {
        const char* meaning = statusMeaning(record.status);
        out += meaning != nullptr ? meaning : "error status";
        out += meaning != nullptr ? " (status 0x" : " 0x";
        appendHex2(out, record.status);
        if (meaning != nullptr) out += ')';
        separator = ", ";
    }
    if (cell.health & FaultDeletedData) {
        out += separator;
        out += "deleted data";
        separator = ", ";
    }
    if (cell.health & FaultStoredLength) {
        out += separator;
        out += "stored length ";
        appendNumber(out, record.dataLength);
        if (record.id.n < 24) {
            out += " not ";
            appendNumber(out, 128 << record.id.n);
        }
        separator = ", ";
    }
    if (cell.health & FaultRepeatedId) {
        out += separator;
        out += "its ID occurs ";
        appendPlural(out, occurrences, " time", " times");
        out += " on its track";
    }
}

// ---- One disk ----------------------------------------------------------------

// A file the map shows: its colour, its name (decoded, escaped) and length.
struct KeyFile {
    bool shown = false;
    int colour = -1;
    int length = 0;
    std::string name;
};

class DiskPicture {
public:
    DiskPicture(Volume& volume, NameDecoder decode, std::string& out)
        : volume_(volume), map_(volume.map()), decode_(decode), out_(out) {}

    // Draws the disk below `top`; returns its height.
    int draw(int top);
    int width() const { return width_; }

private:
    void gatherFiles();
    void measure();
    std::string decodeName(const unsigned char* bytes, size_t size) const;
    void heading();
    void freeWords();
    void columnHeads();
    void row(const MapTrack& track, int y);
    void cell(const MapTrack& track, size_t i, int x, int y);
    void cellAttributes(const MapTrack& track, const MapCell& cell);
    void title(const MapTrack& track, size_t i);
    void ownerWords(const MapCell& cell);
    void rowNote(const MapTrack& track, int y);
    void key();

    Volume& volume_;
    const SectorMap& map_;
    NameDecoder decode_;
    std::string& out_;
    std::vector<KeyFile> files_ = std::vector<KeyFile>(MaxDirEntries);
    int shownFiles_ = 0;
    int columns_ = SectorsPerTrack;
    bool notes_ = false;  // some row has records not drawn, or is cut
    int keyRows_ = MinKeyRows;
    int keyLeft_ = 0;
    int width_ = 0;
};

int DiskPicture::draw(int top) {
    gatherFiles();
    measure();
    out_ += "<g class=\"disk\" data-disk=\"";
    appendNumber(out_, volume_.index());
    out_ += "\" transform=\"translate(0,";
    appendNumber(out_, top);
    out_ += ")\">";
    heading();
    columnHeads();
    int y = HeadingHeight + ColumnHeadHeight;
    for (const MapTrack& track : map_.tracks()) {
        row(track, y);
        y += Pitch;
    }
    if (map_.tracks().empty()) {
        openText(out_, nullptr, Margin, y + Cell - 2);
        out_ += "no tracks</text>";
    }
    key();
    out_ += "</g>\n";
    int rows =
        std::max<int>(std::max<int>(int(map_.tracks().size()), 1), std::min(shownFiles_, keyRows_));
    return HeadingHeight + ColumnHeadHeight + rows * Pitch + DiskGap;
}

// Colours go to files in the order the map meets them, so that files that
// follow each other on the disk differ.
void DiskPicture::gatherFiles() {
    int next = 0;
    for (const MapTrack& track : map_.tracks())
        for (const MapCell& cell : track.cells) {
            if (cell.file < 0 || files_[size_t(cell.file)].shown) continue;
            KeyFile& file = files_[size_t(cell.file)];
            file.shown = true;
            file.colour = next++ % FileColourCount;
            DirEntry entry;
            decodeDirEntry(volume_.directory(), cell.file, &entry);
            char name[FileNameSize];
            makeFileName(entry, name);
            file.name = decodeName(reinterpret_cast<const unsigned char*>(name), std::strlen(name));
            file.length = entry.length;
            shownFiles_++;
        }
}

void DiskPicture::measure() {
    int rows = int(map_.tracks().size());
    for (const MapTrack& track : map_.tracks()) {
        int foreign = int(track.cells.size()) - SectorsPerTrack;
        columns_ = std::max(columns_,
                            SectorsPerTrack + std::min(foreign, SvgMapDocument::MaxForeignColumns));
        if (track.cut || foreign > SvgMapDocument::MaxForeignColumns) notes_ = true;
    }
    keyRows_ = std::max(rows, MinKeyRows);
    keyLeft_ = Margin + RowLabelWidth + columns_ * Pitch + (notes_ ? NoteWidth : 0) + KeyGap;
    int keyColumns = (shownFiles_ + keyRows_ - 1) / keyRows_;
    width_ = std::max(MinWidth, keyLeft_ + keyColumns * KeyColumnWidth + Margin);
}

std::string DiskPicture::decodeName(const unsigned char* bytes, size_t size) const {
    std::string text;
    appendXmlText(text, decode_ != nullptr ? decode_(bytes, size) : asciiOnly(bytes, size));
    return text;
}

void DiskPicture::heading() {
    const DiskHeaderFacts& header = volume_.header();
    openText(out_, "heading", Margin, 16);
    out_ += "disk ";
    appendPadded(out_, header.index);
    out_ += ' ';
    out_ +=
        decodeName(reinterpret_cast<const unsigned char*>(header.name), std::strlen(header.name));
    out_ += "</text>";
    freeWords();
}

// The free-space line of the text listing, in two lines.
void DiskPicture::freeWords() {
    const FreeSpace& free = map_.freeSpace();
    openText(out_, "small", Margin, 29);
    out_ += "free: ";
    appendPlural(out_, free.sectors, " sector (", " sectors (");
    appendNumber(out_, free.sectors * SectorBytes);
    out_ += " bytes): ";
    appendNumber(out_, free.blank);
    out_ += " blank, ";
    appendNumber(out_, free.holdingData);
    out_ += " holding data; longest run ";
    appendPlural(out_, free.longestRun, " sector (", " sectors (");
    appendNumber(out_, free.longestRun * SectorBytes);
    out_ += " bytes)</text>";
    openText(out_, "small", Margin, 40);
    out_ += "directory slots: ";
    appendNumber(out_, free.slotsUsed);
    out_ += " used, ";
    appendNumber(out_, free.slotsLeft);
    out_ += " left; sectors in doubt: ";
    appendNumber(out_, free.unhealthyInFiles);
    out_ += " in files, ";
    appendNumber(out_, free.unhealthyInDirectory);
    out_ += " in the directory, ";
    appendNumber(out_, free.unhealthyElsewhere);
    out_ += " elsewhere</text>";
}

void DiskPicture::columnHeads() {
    int y = HeadingHeight + ColumnHeadHeight - 4;
    for (int r = FirstSectorNumber; r <= LastSectorNumber; r++) {
        openText(out_, "number", Margin + RowLabelWidth + (r - 1) * Pitch + Cell / 2, y);
        appendNumber(out_, r);
        out_ += "</text>";
    }
    if (columns_ > SectorsPerTrack) {
        openText(out_, "small", Margin + RowLabelWidth + SectorsPerTrack * Pitch, y);
        out_ += "other records</text>";
    }
}

void DiskPicture::row(const MapTrack& track, int y) {
    openText(out_, "track", Margin + RowLabelWidth - 4, y + Cell - 2);
    appendPadded(out_, track.track);
    out_ += "</text>";
    size_t drawn =
        std::min(track.cells.size(), size_t(SectorsPerTrack + SvgMapDocument::MaxForeignColumns));
    for (size_t i = 0; i < drawn; i++) cell(track, i, Margin + RowLabelWidth + int(i) * Pitch, y);
    rowNote(track, y);
    out_ += '\n';
}

void DiskPicture::cell(const MapTrack& track, size_t i, int x, int y) {
    const MapCell& cell = track.cells[i];
    out_ += "<rect class=\"";
    out_ += sectorRoleKey(cell.role);
    if (cell.role == SectorRole::File) {
        out_ += " f";
        appendNumber(out_, files_[size_t(cell.file)].colour);
    }
    out_ += "\" x=\"";
    appendNumber(out_, x);
    out_ += "\" y=\"";
    appendNumber(out_, y);
    out_ += "\" width=\"12\" height=\"12\"";
    cellAttributes(track, cell);
    out_ += '>';
    title(track, i);
    out_ += "</rect>";
    if (cell.role == SectorRole::File && cell.fileSector == 0)
        appendLetter(out_, fileLetter(cell.file), x, y);
    if (cell.role != SectorRole::Missing && cell.health != 0) appendDoubtMark(out_, x, y);
}

void DiskPicture::cellAttributes(const MapTrack& track, const MapCell& cell) {
    out_ += " data-disk=\"";
    appendNumber(out_, volume_.index());
    out_ += "\" data-track=\"";
    appendNumber(out_, track.track);
    out_ += "\" data-r=\"";
    appendNumber(out_, cell.r);
    out_ += "\" data-role=\"";
    out_ += sectorRoleKey(cell.role);
    out_ += '"';
    if (cell.file >= 0) {
        out_ += " data-file=\"";
        appendNumber(out_, cell.file);
        out_ += "\" data-sector=\"";
        appendNumber(out_, cell.fileSector);
        out_ += '"';
    }
    if (cell.role != SectorRole::Missing && cell.health != 0) {
        out_ += " data-health=\"";
        appendFaultKeys(out_, cell.health);
        out_ += '"';
    }
}

// "TRK:02 SEC:05 ID 01.00.05.01: file MAIN.BAS (entry 0), ...; no fault", as
// d88ls --owner says it.
void DiskPicture::title(const MapTrack& track, size_t i) {
    const MapCell& cell = track.cells[i];
    out_ += "<title>TRK:";
    appendHex2(out_, track.track);
    if (i < size_t(SectorsPerTrack)) {
        out_ += " SEC:";
        appendHex2(out_, cell.r);
    }
    if (cell.role != SectorRole::Missing) {
        const SectorId& id = cell.record.id;
        out_ += " ID ";
        for (int part : {id.c, id.h, id.r}) {
            appendHex2(out_, part);
            out_ += '.';
        }
        appendHex2(out_, id.n);
    }
    out_ += ": ";
    ownerWords(cell);
    if (cell.role != SectorRole::Missing) {
        out_ += cell.health == 0 ? "; no fault" : "; in doubt: ";
        // A later copy of an ID knows only its own place among the copies;
        // the first copy counts them all.
        int occurrences = cell.r >= FirstSectorNumber && cell.r <= LastSectorNumber
                              ? track.cells[size_t(cell.r - FirstSectorNumber)].copies
                              : cell.copies;
        appendFaultWords(out_, cell, occurrences);
    }
    out_ += "</title>";
}

void DiskPicture::ownerWords(const MapCell& cell) {
    if (cell.file < 0) {
        out_ += sectorRoleWords(cell.role);
        return;
    }
    const KeyFile& file = files_[size_t(cell.file)];
    out_ += cell.role == SectorRole::File ? "file " : "crosslinked: ";
    out_ += file.name;
    out_ += " (entry ";
    appendNumber(out_, cell.file);
    out_ += "), its sector ";
    appendNumber(out_, cell.fileSector);
    int first = cell.fileSector * SectorBytes;
    out_ += ", bytes ";
    appendNumber(out_, first);
    out_ += '-';
    appendNumber(out_, std::min(first + SectorBytes, file.length) - 1);
    out_ += " of ";
    appendNumber(out_, file.length);
    if (cell.owners > 1) {
        out_ += ", and ";
        appendNumber(out_, cell.owners - 1);
        out_ += cell.owners == 2 ? " more entry" : " more entries";
    }
}

void DiskPicture::rowNote(const MapTrack& track, int y) {
    int hidden = int(track.cells.size()) - SectorsPerTrack - SvgMapDocument::MaxForeignColumns;
    if (hidden <= 0 && !track.cut) return;
    openText(out_, "small", Margin + RowLabelWidth + columns_ * Pitch + 4, y + Cell - 2);
    if (hidden > 0) {
        out_ += '+';
        appendNumber(out_, hidden);
        out_ += " more";
    }
    if (track.cut) out_ += hidden > 0 ? " (cut)" : "(cut)";
    out_ += "</text>";
}

// The files in entry order, in columns as tall as the grid.
void DiskPicture::key() {
    int j = 0;
    for (int k = 0; k < MaxDirEntries; k++) {
        const KeyFile& file = files_[size_t(k)];
        if (!file.shown) continue;
        int x = keyLeft_ + (j / keyRows_) * KeyColumnWidth;
        int y = HeadingHeight + ColumnHeadHeight + (j % keyRows_) * Pitch;
        j++;
        out_ += "<g class=\"key\" data-file=\"";
        appendNumber(out_, k);
        out_ += "\">";
        std::string classes = "file f" + std::to_string(file.colour);
        appendRect(out_, classes.c_str(), x, y);
        appendLetter(out_, fileLetter(k), x, y);
        openText(out_, nullptr, x + Pitch + 4, y + Cell - 2);
        out_ += file.name;
        out_ += " (entry ";
        appendNumber(out_, k);
        out_ += ", ";
        appendPlural(out_, file.length, " byte)", " bytes)");
        out_ += "</text></g>\n";
    }
}

// ---- The legend --------------------------------------------------------------

void appendLegendItem(std::string& out, int index, const char* classes, const char* words,
                      bool doubt = false) {
    int x = Margin + (index % LegendItemsPerRow) * LegendItemWidth;
    int y = LegendTop + (index / LegendItemsPerRow) * 18;
    appendRect(out, classes, x, y);
    if (doubt) appendDoubtMark(out, x, y);
    openText(out, nullptr, x + Pitch + 4, y + Cell - 2);
    out += words;
    out += "</text>";
}

void appendLegend(std::string& out) {
    out += "<g class=\"legend\">";
    static const SectorRole roles[] = {
        SectorRole::Reserved, SectorRole::Directory, SectorRole::Crosslinked, SectorRole::Foreign,
        SectorRole::Free,     SectorRole::FreeData,  SectorRole::Missing};
    int index = 0;
    for (SectorRole role : roles)
        appendLegendItem(out, index++, sectorRoleKey(role), sectorRoleWords(role));
    appendLegendItem(out, index++, "free", "in doubt (its title says why)", true);
    int x = Margin, y = LegendTop + 2 * 18;
    for (int colour = 0; colour < 3; colour++) {
        std::string classes = "file f" + std::to_string(colour);
        appendRect(out, classes.c_str(), x + colour * Pitch, y);
    }
    appendLetter(out, 'A', x, y);
    openText(out, nullptr, x + 3 * Pitch + 4, y + Cell - 2);
    out += "files, a colour each; the letter marks a file's first sector, the key names it</text>";
    out += "</g>\n";
}

}  // namespace

void SvgMapDocument::begin(const char* title, NameDecoder decode, std::string* out) {
    out_ = out;
    decode_ = decode;
    std::string text;
    appendXmlText(text, title != nullptr ? title : "");
    *out_ +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"d88map\"";
    sizeAt_ = out_->size();
    out_->append(SizeRoom, ' ');
    *out_ += ">\n<title>";
    *out_ += text;
    *out_ += "</title>\n<style>";
    *out_ += Styles;
    for (int colour = 0; colour < FileColourCount; colour++) {
        *out_ += ".d88map .f";
        appendNumber(*out_, colour);
        *out_ += "{fill:";
        *out_ += FileColours[colour];
        *out_ += '}';
    }
    *out_ += "</style>\n";
    *out_ += Patterns;
    *out_ += "\n<rect class=\"page\" width=\"100%\" height=\"100%\"/>\n";
    openText(*out_, "doc-title", Margin, 22);
    *out_ += text;
    *out_ += "</text>\n";
    appendLegend(*out_);
    width_ = MinWidth;
    height_ = DisksTop;
}

void SvgMapDocument::addDisk(Volume& volume) {
    if (out_ == nullptr) return;
    DiskPicture picture(volume, decode_, *out_);
    height_ += picture.draw(height_);
    width_ = std::max(width_, picture.width());
}

void SvgMapDocument::end() {
    if (out_ == nullptr) return;
    *out_ += "</svg>\n";
    std::string size = " width=\"" + std::to_string(width_) + "\" height=\"" +
                       std::to_string(height_) + "\" viewBox=\"0 0 " + std::to_string(width_) +
                       ' ' + std::to_string(height_) + '"';
    // At most 75 bytes: the room kept is enough, and the rest stays blank.
    out_->replace(sizeAt_, size.size(), size);
    out_ = nullptr;
}

}  // namespace d88
