// SPDX-License-Identifier: MIT
// make_chain_image - writes an image whose tracks are long chains of sector
// records, for the benchmark (bench/run.sh): what reading it costs shows
// whether the reader reads each record once, or walks a track from its start
// for every sector it looks up.
//
//     make_chain_image OUTPUT.d88 KIND [EXPECTED_TREE]
//
// Each kind is one disk of this file system whose tracks 0 to 16 lie at the
// end of a chain of empty records (see chainImage in tests/hostile_images.h):
//
//   repeated  a chain of 65,535 records, each stating 65,535 sectors, and
//             entries 0 to 16 of the track table all pointing at its start
//             (1.1 MB); the 240 files overlap, file k running from sector k
//             of tracks 2 to 16 to their end: 28,920 sector lookups
//   long      a chain of 20 MB whose counts never end a walk, so that each
//             track is the whole chain; entries 0 to 16 at its start; 240
//             files of one sector
//   shifted   entries 0 to 163 pointing at records 0 to 163 of one chain:
//             164 walks of 65,535 records, each starting one record later
//   joined    entries 0 to 163 pointing each into the data of filler record
//             t, where a record lies that ends where the filler does: 164
//             walks that start apart and meet the chain after one record
//
// With EXPECTED_TREE (an existing folder), also writes there the files that
// unpacking the image must give, in its folder 000.

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/hostile_images.h"

using namespace d88test;

namespace {

bool layoutOf(const std::string& kind, ChainLayout* layout) {
    constexpr int RealRecords = 17 * 16;
    if (kind == "repeated") {
        layout->fillersBefore = 65535 - RealRecords;
        layout->overlapping = true;
    } else if (kind == "long") {
        layout->fillersBefore = (20 << 20) / 16 - RealRecords;
        layout->neverEnds = true;
    } else if (kind == "shifted" || kind == "joined") {
        // Walk t takes records t to t + 65,534: the real ones lie in every one.
        layout->fillersBefore = 65535 - RealRecords;
        layout->fillersAfter = 164;
        layout->tracks = 164;
        layout->shifted = kind == "shifted";
        layout->joined = kind == "joined";
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ChainLayout layout;
    if ((argc != 3 && argc != 4) || !layoutOf(argv[2], &layout)) {
        std::fprintf(stderr, "usage: %s OUTPUT.d88 repeated|long|shifted|joined [EXPECTED_TREE]\n",
                     argv[0]);
        return 1;
    }
    ChainImage image = chainImage(layout);
    if (!writeFile(argv[1], image.bytes)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    if (argc == 4) {
        std::string folder = std::string(argv[3]) + "/000";
        std::error_code error;
        std::filesystem::create_directory(folder, error);
        for (const auto& [name, bytes] : image.files) {
            if (error || !writeFile(folder + "/" + name, bytes)) {
                std::fprintf(stderr, "%s: cannot write the files in %s\n", argv[0],
                             folder.c_str());
                return 1;
            }
        }
    }
    return 0;
}
