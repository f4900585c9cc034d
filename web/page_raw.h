// SPDX-License-Identifier: MIT
// page_raw.h - a disk of an image the page holds, as a raw image or as a D88
// image of its own: d88conv's library code, the page's plain words.

#ifndef D88_WEB_PAGE_RAW_H
#define D88_WEB_PAGE_RAW_H

#include <string>
#include <vector>

#include "image/d88_image.h"

namespace d88 {

// Disk `index` of the open `image` as d88conv writes it as a raw image, in
// `raw`, and in `answer` a JSON object: {"ok": true, "extension": ".2hd",
// "message": "..."} naming the geometry and what a raw image does not keep,
// or {"ok": false, "message": "..."} saying in plain words why the disk
// cannot be one. True when `raw` holds it.
bool pageRawImage(D88Image& image, int index, std::vector<unsigned char>* raw,
                  std::string* answer);

// Disk `index` of the image whose bytes are `bytes` as d88conv --split
// writes it: its own bytes, header and all. `answer` as above (no extension).
bool pageDiskImage(D88Image& image, int index, const std::string& bytes,
                   std::vector<unsigned char>* disk, std::string* answer);

}  // namespace d88

#endif
