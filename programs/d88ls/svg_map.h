// SPDX-License-Identifier: MIT
// svg_map.h - d88ls's map of the disks as a picture: one SVG document for an
// image, a grid per disk, tracks down and sectors across.
//
// It shows what the text map (map_report.h) prints, for eyes rather than grep:
//
//   - each cell is one sector record, its fill the record's role (the roles'
//     keys are its classes: reserved, directory, file, crosslinked, free,
//     free_data, foreign, missing); the columns are IDs 1 to 16 in order,
//     then the track's foreign records in stored order
//   - every file has a colour of its own among its neighbours (a palette
//     that colour-blind readers can tell apart) and its first sector carries
//     the text map's letter for it; the key beside the grid names the files
//   - a sector in doubt carries a black corner mark, so that it is seen
//     without telling colours apart
//   - every cell has a <title> (where it is, its ID, its owner, its health in
//     words) that a browser shows on hover, and data attributes for a page's
//     script: data-disk, data-track, data-r, data-role, and data-file,
//     data-sector, data-health where they apply
//
// Where everything goes and what it says is the map's layout (map_layout.h);
// this writes it as SVG. It calls nothing of the host: it appends to a
// string, and names are decoded by a function the caller passes, so that a
// page can run the same code compiled to WebAssembly. Whatever that function returns, the
// document stays well-formed XML: text that is not UTF-8 and control
// characters are shown as U+FFFD.
//
//     std::string svg;
//     SvgMapDocument document;
//     document.begin("game.d88", shiftJisNameText, &svg);
//     for (...) document.addDisk(volume);
//     document.end();

#ifndef D88_PROGRAMS_D88LS_SVG_MAP_H
#define D88_PROGRAMS_D88LS_SVG_MAP_H

#include <cstddef>
#include <string>

#include "fs/volume.h"
#include "programs/d88ls/map_layout.h"

namespace d88 {

// Decodes a name's raw bytes to the UTF-8 text to show.
using NameDecoder = std::string (*)(const unsigned char* bytes, size_t size);

class SvgMapDocument {
public:
    // The foreign records drawn per track; a track with more says how many
    // more it has, so that a hostile image cannot make the picture endless.
    static constexpr int MaxForeignColumns = MapLayout::MaxForeignColumns;

    // Starts a document at the end of `out`: the outer <svg> (its size left
    // open), the styles, the title (UTF-8, such as the image's name) and the
    // legend. `decode` decodes every name; null shows non-ASCII bytes as
    // U+FFFD.
    void begin(const char* title, NameDecoder decode, std::string* out);

    // One disk's heading, grid and key, below what is already drawn.
    void addDisk(Volume& volume);

    // Closes the document and writes its size into the outer <svg>.
    void end();

private:
    std::string* out_ = nullptr;
    NameDecoder decode_ = nullptr;
    size_t sizeAt_ = 0;  // where the outer <svg> keeps room for its size
    MapLayout layout_;
};

}  // namespace d88

#endif
