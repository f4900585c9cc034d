// SPDX-License-Identifier: MIT
// page_sectors.h - the stored bytes of one sector record, or of a whole
// track, for the page's sector view and its "save sector" and "save track".
//
// A sector is named as the map draws it (d88ls --svg, map_layout.h): by its
// track-table index and its column in that track's row, the columns being
// the cells of the disk's map in order (the track's shape's IDs, then its
// foreign records in stored order). So a click on a cell names exactly the
// record drawn there, a repeated ID or a foreign record included. A track
// is every record its walk reaches, in stored order, with no limit: what
// the disk holds there, byte for byte, whether or not the map draws it.

#ifndef D88_WEB_PAGE_SECTORS_H
#define D88_WEB_PAGE_SECTORS_H

#include <string>
#include <vector>

#include "image/d88_image.h"

namespace d88 {

// The record of the map's cell at column `column` of track `track` of disk
// `disk`: `facts` a JSON object ("track", "column", "missing"; for a record
// "c", "h", "r", "n", "sector_count", "density", "deleted", "status",
// "length" as the record states it, "offset" of its data in the image,
// "role", and "file" and "file_sector" where a file claims it), `bytes` the
// data stored after it (fewer than "length" where the image ends first;
// none for a missing ID). False when the disk, the track or the column is
// not on the map.
bool mapSectorBytes(D88Image& image, int disk, int track, int column, std::string* facts,
                    std::vector<unsigned char>* bytes);

// Every record of track `track` of disk `disk` in stored order: `facts` a
// JSON object ("track", "records", and "c" and "h" of its first record),
// `bytes` their data one after another. False when the disk has no such
// track.
bool trackBytes(D88Image& image, int disk, int track, std::string* facts,
                std::vector<unsigned char>* bytes);

}  // namespace d88

#endif
