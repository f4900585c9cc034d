// SPDX-License-Identifier: MIT
// make_sample - writes the bundled sample image: two disks with a handful of
// files, laid out by the project's own builder.
//
//     make_sample samples/sample.d88

#include <cstdio>
#include <string>

#include "tests/d88_builder.h"

using namespace d88test;

namespace {

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TestDisk firstDisk() {
    FsDisk d("SAMPLE DISK 1", 40);
    d.addFile(0, "HELLO", "BAS", 2, 1, 0x0000,
              textBytes("10 PRINT \"HELLO FROM DISK 1\"\r\n20 END\r\n"));
    d.addFile(1, "LOADER", "BIN", 2, 2, 0xC000, pattern(0x0500, 11));
    d.addFile(2, "DATA", "DAT", 3, 14, 0x4000, pattern(0x1800, 12));  // crosses tracks 3 to 5
    d.addFile(3, "NOTES", "TXT", 5, 9, 0x0000,
              textBytes("Files on this disk start at the track and sector shown\r\n"
                        "in the listing and run on through sectors 1 to 16.\r\n"));
    return d.disk;
}

TestDisk secondDisk() {
    FsDisk d("SAMPLE DISK 2", 40);
    d.disk.mediaType = 0x00;
    d.addFile(0, "GAME", "BIN", 2, 1, 0x8000, pattern(0x3000, 21));  // cylinder 1 to 2
    d.addFile(1, "MAP", "DAT", 5, 1, 0x0100, pattern(0x0100, 22));
    d.addFile(2, "HELLO", "BAS", 5, 2, 0x0000,
              textBytes("10 PRINT \"HELLO FROM DISK 2\"\r\n20 END\r\n"));
    return d.disk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.d88\n", argv[0]);
        return 1;
    }
    if (!writeFile(argv[1], buildImage({firstDisk(), secondDisk()}))) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
