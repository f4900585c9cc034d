// SPDX-License-Identifier: MIT
// make_page_images - writes the images the page's test opens, laid out by
// the project's own builder:
//
//   names.d88   names in Shift_JIS: kanji, half-width katakana, a byte that
//               decodes to nothing; the disk's name in katakana; a file with
//               a sector whose data CRC failed, so that the disk is damaged
//   codes.d88   names made of every two-byte code of Shift_JIS (lead bytes
//               0x81 to 0x9F and 0xE0 to 0xFC, trail bytes 0x40 to 0xFC) and
//               every byte from 0x80, nine bytes to a name, a one-sector file
//               each, 240 to a disk: what decodes, what does not, and where
//               reading goes on after a byte that starts no character
//   other.d88   a disk of another format: an empty directory, and data past it
//   stray.d88   a disk whose entries run through the directory and from a
//               sector that is not there, changed only with --force: a file
//               put there changes what the first reads
//   hu.d88      a Hu-BASIC disk: PROG.BIN (binary, load C000, exec C003,
//               dated), the folder SUB, and in it INNER.BIN (hidden,
//               read-only); hu-PROG.BIN and hu-INNER.BIN are those files'
//               bytes
//   garbage.d88 a disk of another format whose bytes read as one plausible
//               file (GOOD.TXT, garbage-GOOD.TXT its bytes) and two
//               implausible entries (a control byte in the name, a run
//               inside the directory), then the Hu-BASIC disk of hu.d88
//   fbasic.d88  an F-BASIC disk of one file, whose allocation table is
//               where d88put --force puts a file
//   not-an-image.txt   text, which is no D88 image
//
//     make_page_images FOLDER

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/d88_builder.h"
#include "tests/f_basic_builder.h"
#include "tests/hu_basic_builder.h"

using namespace d88test;

namespace {

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TestDisk namesDisk() {
    FsDisk d("\xC3\xBD\xC4 \xC3\xDE\xA8\xBD\xB8", 40);  // ﾃｽﾄ ﾃﾞｨｽｸ
    d.addFile(0, "\x8A\xBF\x8E\x9A", "BAS", 2, 1, 0x0000, textBytes("10 PRINT \"KANJI\"\r\n"));
    d.addFile(1, "\xB9\xDE\xB0\xD1", "BIN", 2, 2, 0x9000, pattern(0x0300, 31));  // ｹﾞｰﾑ
    d.addFile(2, "A\x80", "TXT", 2, 5, 0x0000, textBytes("a byte that is no character\r\n"));
    d.addFile(3, "DAMAGE", "DAT", 3, 1, 0x4000, pattern(0x0400, 32));
    for (Sector& s : d.disk.tracks.at(3))
        if (s.r == 3) s.status = 0xB0;
    return d.disk;
}

std::vector<TestDisk> codesDisks() {
    Bytes codes;
    for (int lead = 0x81; lead <= 0xFC; lead++) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; trail++) {
            codes.push_back(uint8_t(lead));
            codes.push_back(uint8_t(trail));
        }
    }
    for (int byte = 0x80; byte <= 0xFF; byte++) codes.push_back(uint8_t(byte));
    std::vector<TestDisk> disks;
    for (size_t at = 0; at < codes.size();) {
        FsDisk d("CODES " + std::to_string(disks.size()), 80);
        for (int k = 0; k < 240 && at < codes.size(); k++, at += 9) {
            Bytes name(codes.begin() + long(at), codes.begin() + long(std::min(at + 9, codes.size())));
            name.resize(9, '_');
            // 0xFF first would end the directory.
            if (name[0] == 0xFF) std::swap(name[0], name[1]);
            Bytes raw = FsDisk::entry("", "", 2 + k / 16, 1 + k % 16, 0, 100);
            std::copy(name.begin(), name.end(), raw.begin());
            d.setEntry(k, raw);
        }
        disks.push_back(d.disk);
    }
    return disks;
}

TestDisk otherDisk() {
    FsDisk d("OTHER", 40);
    for (int r = 1; r <= 16; r++) d.sectorData(6, r) = pattern(256, unsigned(40 + r));
    return d.disk;
}

TestDisk strayDisk() {
    FsDisk d("STRAY", 40);
    d.addFile(0, "FILE", "BIN", 2, 1, 0x0000, pattern(0x0200, 33));
    d.setEntry(1, FsDisk::entry("INDIR", "DAT", 1, 1, 0x0000, 0x0200));
    d.setEntry(2, FsDisk::entry("NOWHER", "DAT", 2, 0x20, 0x0000, 0x0100));
    return d.disk;
}

const Bytes Good = pattern(100, 43);

TestDisk garbageDisk() {
    FsDisk d("GARBAGE", 40);
    d.addFile(0, "GOOD", "TXT", 2, 1, 0, Good);
    d.addFile(1, "A\x01" "B", "BIN", 2, 2, 0, pattern(200, 44));
    d.setEntry(2, FsDisk::entry("INDIR", "DAT", 1, 1, 0x0000, 0x0200));
    return d.disk;
}

TestDisk fBasicDisk() {
    FBasicDisk d("FBASIC", 0xFF);
    d.addFile(0, "PROG", 2, 0x00, {10}, machineCodeFile(0x1800, 0x1800, pattern(600, 45)));
    return d.disk;
}

const Bytes HuProg = pattern(700, 41);
const Bytes HuInner = pattern(300, 42);

TestDisk huDisk() {
    HuDisk d;
    const Bytes stamp = {0x22, 0x23, 0x02, 0x21, 0x33, 0x00};  // 2022-02-02 21:33:00
    d.writeChain({2}, HuProg);
    d.setEntry(0, HuDisk::entry(0x01, "PROG", "BIN", 2, 700, 0xC000, 0xC003, stamp));
    d.makeFolderCluster(10);
    d.setEntry(1, HuDisk::entry(0x80, "SUB", "", 10));
    d.writeChain({11}, HuInner);
    d.setEntry(0, HuDisk::entry(0x01 | 0x10 | 0x40, "INNER", "BIN", 11, 300), 10 * 16);
    return d.disk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    std::string folder = argv[1];
    bool written = writeFile(folder + "/names.d88", buildImage({namesDisk()})) &&
                   writeFile(folder + "/codes.d88", buildImage(codesDisks())) &&
                   writeFile(folder + "/other.d88", buildImage({otherDisk()})) &&
                   writeFile(folder + "/stray.d88", buildImage({strayDisk()})) &&
                   writeFile(folder + "/hu.d88", buildImage({huDisk()})) &&
                   writeFile(folder + "/hu-PROG.BIN", HuProg) &&
                   writeFile(folder + "/hu-INNER.BIN", HuInner) &&
                   writeFile(folder + "/garbage.d88", buildImage({garbageDisk(), huDisk()})) &&
                   writeFile(folder + "/garbage-GOOD.TXT", Good) &&
                   writeFile(folder + "/fbasic.d88", buildImage({fBasicDisk()})) &&
                   writeFile(folder + "/not-an-image.txt",
                             textBytes("This is a note, not a disk image.\n"));
    if (!written) {
        std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
