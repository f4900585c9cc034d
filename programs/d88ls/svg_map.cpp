// SPDX-License-Identifier: MIT
// svg_map.cpp - the disk map's layout written as SVG.

#include "programs/d88ls/svg_map.h"

#include <charconv>
#include <string>
#include <vector>

namespace d88 {

namespace {

// ---- What every document holds -------------------------------------------------

constexpr size_t SizeRoom = 80;  // width, height and viewBox of up to 10 digits each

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
    ".d88map .boot{fill:#882255}"
    ".d88map .table{fill:#aa4499}"
    ".d88map .id{fill:#ddcc77}"
    ".d88map .system{fill:#117733}"
    ".d88map .unreached{fill:#fff;stroke:#cc3311;stroke-width:1.5}"
    ".d88map .unknown{fill:url(#d88-unknown);stroke:#888;stroke-width:1}"
    ".d88map .letter{font-size:9px;text-anchor:middle;pointer-events:none}"
    ".d88map .doubt{fill:#000;stroke:#fff;stroke-width:.75;pointer-events:none}";

// Fills that are not colour alone: crosslinked is red crossed out, foreign
// is hatched, unknown is dotted, whichever colours the reader sees.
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
    "</pattern>"
    "<pattern id=\"d88-unknown\" patternUnits=\"objectBoundingBox\" "
    "patternContentUnits=\"objectBoundingBox\" width=\"1\" height=\"1\">"
    "<rect width=\"1\" height=\"1\" fill=\"#ddd\"/>"
    "<circle cx=\".3\" cy=\".3\" r=\".09\" fill=\"#777\"/>"
    "<circle cx=\".7\" cy=\".7\" r=\".09\" fill=\"#777\"/>"
    "</pattern></defs>";

constexpr char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// ---- Text --------------------------------------------------------------------

void appendNumber(std::string& out, long long value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, size_t(result.ptr - digits));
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

// Printable ASCII that stands for itself in XML: most of every text.
bool isPlainAscii(char c) {
    return c >= 0x20 && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
}

// Appends the character that starts at text[i] as XML, or U+FFFD for what
// is no showable UTF-8; returns how many bytes it took.
size_t appendXmlCharacter(std::string& out, const std::string& text, size_t i) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    unsigned code = 0;
    size_t length = decodeUtf8(bytes + i, text.size() - i, &code);
    if (length == 0 || !isShowable(code)) {
        out += Replacement;
        return length == 0 ? 1 : length;
    }
    switch (code) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.append(text, i, length);
    }
    return length;
}

// Appends UTF-8 text as XML character data, fit for an attribute value too.
// Runs of plain ASCII go in one piece, as the words of a map are.
void appendXmlText(std::string& out, const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        size_t plain = i;
        while (plain < text.size() && isPlainAscii(text[plain])) plain++;
        out.append(text, i, plain - i);
        i = plain < text.size() ? plain + appendXmlCharacter(out, text, plain) : plain;
    }
}

// Without a decoder, what is not ASCII cannot be read.
std::string asciiOnly(const unsigned char* bytes, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; i++)
        text += bytes[i] < 0x80 ? std::string(1, char(bytes[i])) : Replacement;
    return text;
}

// A name's bytes as the text to show, escaped.
std::string nameText(const std::string& bytes, NameDecoder decode) {
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string text;
    appendXmlText(text,
                  decode != nullptr ? decode(raw, bytes.size()) : asciiOnly(raw, bytes.size()));
    return text;
}

// ---- Pieces of drawing ---------------------------------------------------------

// Opens a <rect> of `box`, its attributes left open for the caller.
void openRect(std::string& out, const char* classes, const MapBox& box) {
    out += "<rect class=\"";
    out += classes;
    out += "\" x=\"";
    appendNumber(out, box.x);
    out += "\" y=\"";
    appendNumber(out, box.y);
    out += "\" width=\"";
    appendNumber(out, box.width);
    out += "\" height=\"";
    appendNumber(out, box.height);
    out += '"';
}

void appendRect(std::string& out, const char* classes, const MapBox& box) {
    openRect(out, classes, box);
    out += "/>";
}

// Opens a <text> element; the caller appends its (escaped) text and closes it.
void openText(std::string& out, const char* classes, const MapPoint& at) {
    out += "<text";
    if (classes != nullptr) {
        out += " class=\"";
        out += classes;
        out += '"';
    }
    out += " x=\"";
    appendNumber(out, at.x);
    out += "\" y=\"";
    appendNumber(out, at.y);
    out += "\">";
}

// A <text> of the layout's words; none when it has none.
void appendText(std::string& out, const char* classes, const MapText& text) {
    if (text.words.empty()) return;
    openText(out, classes, text.at);
    appendXmlText(out, text.words);
    out += "</text>";
}

// A file's letter, centred in its cell.
void appendLetter(std::string& out, char letter, const MapBox& box) {
    openText(out, "letter", {box.x + box.width / 2, box.y + box.height - 3});
    out += letter;
    out += "</text>";
}

// A black triangle in the cell's top right quarter, edged in white so that
// it shows on every fill.
void appendDoubtMark(std::string& out, const MapBox& box) {
    out += "<path class=\"doubt\" d=\"M";
    appendNumber(out, box.x + box.width / 2);
    out += ' ';
    appendNumber(out, box.y);
    out += 'h';
    appendNumber(out, box.width / 2);
    out += 'v';
    appendNumber(out, box.height / 2);
    out += "z\"/>";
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

std::string fileClasses(int colour) { return "file f" + std::to_string(colour); }

// ---- One disk ----------------------------------------------------------------

class DiskDrawing {
public:
    DiskDrawing(const DiskLayout& disk, NameDecoder decode, std::string& out);

    void draw();

private:
    void heading();
    void columnHeads();
    void row(const GridRow& row);
    void cell(const GridRow& row, const GridCell& cell);
    void cellAttributes(const GridRow& row, const GridCell& cell);
    void title(const CellTitle& title);
    void key();
    const std::string& nameOf(int entry) const;

    const DiskLayout& disk_;
    NameDecoder decode_;
    std::string& out_;
    std::vector<std::string> names_;  // the key's, decoded and escaped once
};

DiskDrawing::DiskDrawing(const DiskLayout& disk, NameDecoder decode, std::string& out)
    : disk_(disk), decode_(decode), out_(out) {
    for (const MapFile& file : disk.files) names_.push_back(nameText(file.name, decode));
}

void DiskDrawing::draw() {
    out_ += "<g class=\"disk\" data-disk=\"";
    appendNumber(out_, disk_.disk);
    out_ += "\" transform=\"translate(0,";
    appendNumber(out_, disk_.top);
    out_ += ")\">";
    heading();
    columnHeads();
    for (const GridRow& each : disk_.rows) row(each);
    appendText(out_, nullptr, disk_.noTracks);
    key();
    out_ += "</g>\n";
}

void DiskDrawing::heading() {
    const DiskHeading& heading = disk_.heading;
    openText(out_, "heading", heading.title.at);
    appendXmlText(out_, heading.title.words);
    out_ += nameText(heading.name, decode_);
    out_ += "</text>";
    appendText(out_, "small", heading.freeSpace);
    appendText(out_, "small", heading.slots);
}

void DiskDrawing::columnHeads() {
    for (const MapText& head : disk_.columnHeads) appendText(out_, "number", head);
    appendText(out_, "small", disk_.otherRecords);
}

void DiskDrawing::row(const GridRow& row) {
    appendText(out_, "track", row.label);
    for (const GridCell& each : row.cells) cell(row, each);
    appendText(out_, "small", row.note);
    out_ += '\n';
}

void DiskDrawing::cell(const GridRow& row, const GridCell& cell) {
    std::string classes = sectorRoleKey(cell.role);
    if (cell.colour >= 0) classes += " f" + std::to_string(cell.colour);
    openRect(out_, classes.c_str(), cell.box);
    cellAttributes(row, cell);
    out_ += '>';
    title(cell.title);
    out_ += "</rect>";
    if (cell.letter != 0) appendLetter(out_, cell.letter, cell.box);
    if (cell.health != 0) appendDoubtMark(out_, cell.box);
}

void DiskDrawing::cellAttributes(const GridRow& row, const GridCell& cell) {
    out_ += " data-disk=\"";
    appendNumber(out_, disk_.disk);
    out_ += "\" data-track=\"";
    appendNumber(out_, row.track);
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
    if (cell.health != 0) {
        out_ += " data-health=\"";
        appendFaultKeys(out_, cell.health);
        out_ += '"';
    }
}

void DiskDrawing::title(const CellTitle& title) {
    out_ += "<title>";
    appendXmlText(out_, title.where);
    if (!title.id.empty()) {
        out_ += " ID ";
        appendXmlText(out_, title.id);
    }
    out_ += ": ";
    appendXmlText(out_, title.owner);
    if (title.ownerFile >= 0) {
        out_ += nameOf(title.ownerFile);
        appendXmlText(out_, title.ownerDetail);
    }
    if (!title.health.empty()) {
        out_ += "; ";
        appendXmlText(out_, title.health);
    }
    out_ += "</title>";
}

void DiskDrawing::key() {
    for (size_t j = 0; j < disk_.files.size(); j++) {
        const MapFile& file = disk_.files[j];
        out_ += "<g class=\"key\" data-file=\"";
        appendNumber(out_, file.entry);
        out_ += "\">";
        appendRect(out_, fileClasses(file.colour).c_str(), file.swatch);
        appendLetter(out_, file.letter, file.swatch);
        openText(out_, nullptr, file.nameAt);
        out_ += names_[j];
        appendXmlText(out_, file.detail);
        out_ += "</text></g>\n";
    }
}

// The layout names only files of its key in titles; any other has no name.
const std::string& DiskDrawing::nameOf(int entry) const {
    static const std::string none;
    const MapFile* file = disk_.file(entry);
    return file != nullptr ? names_[size_t(file - disk_.files.data())] : none;
}

// ---- The legend --------------------------------------------------------------

void appendLegendItem(std::string& out, int index, const char* classes, const char* words,
                      bool doubt = false) {
    LegendItem item = MapLayout::legendItem(index, 1);
    appendRect(out, classes, item.swatches[0]);
    if (doubt) appendDoubtMark(out, item.swatches[0]);
    openText(out, nullptr, item.label);
    out += words;
    out += "</text>";
}

// A few file colours, the first with its letter.
void appendLegendFiles(std::string& out, int index) {
    LegendItem item = MapLayout::legendItem(index, 3);
    for (size_t colour = 0; colour < item.swatches.size(); colour++)
        appendRect(out, fileClasses(int(colour)).c_str(), item.swatches[colour]);
    appendLetter(out, 'A', item.swatches[0]);
    openText(out, nullptr, item.label);
    out += "files, a colour each; the letter marks a file's first sector, the key names it</text>";
}

void appendLegend(std::string& out) {
    out += "<g class=\"legend\">";
    static const SectorRole roles[] = {
        SectorRole::Reserved, SectorRole::Directory, SectorRole::Crosslinked, SectorRole::Foreign,
        SectorRole::Free,     SectorRole::FreeData,  SectorRole::Missing,    SectorRole::Unknown};
    int index = 0;
    for (SectorRole role : roles)
        appendLegendItem(out, index++, sectorRoleKey(role), sectorRoleWords(role));
    appendLegendItem(out, index++, "free", "in doubt (its title says why)", true);
    appendLegendFiles(out, index);
    out += "</g>\n";
}

}  // namespace

void SvgMapDocument::begin(const char* title, NameDecoder decode, std::string* out) {
    out_ = out;
    decode_ = decode;
    layout_ = MapLayout();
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
    openText(*out_, "doc-title", MapLayout::titleAt());
    *out_ += text;
    *out_ += "</text>\n";
    appendLegend(*out_);
}

void SvgMapDocument::addDisk(Volume& volume) {
    if (out_ == nullptr) return;
    DiskDrawing(layout_.addDisk(volume), decode_, *out_).draw();
}

void SvgMapDocument::end() {
    if (out_ == nullptr) return;
    *out_ += "</svg>\n";
    int width = layout_.width(), height = layout_.height();
    std::string size = " width=\"" + std::to_string(width) + "\" height=\"" +
                       std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
                       ' ' + std::to_string(height) + '"';
    // At most 75 bytes: the room kept is enough, and the rest stays blank.
    out_->replace(sizeAt_, size.size(), size);
    out_ = nullptr;
}

}  // namespace d88
