// SPDX-License-Identifier: MIT
// The page's view of an image and the files it hands out (web/page_view.h),
// built natively: the names its zips and links give the files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/d88_builder.h"
#include "tests/memory_image.h"
#include "tests/test_util.h"
#include "web/page_view.h"

using namespace d88;
using namespace d88test;

namespace {

// The builder's disk (tests/d88_builder.h), not the reader's (image/disk.h).
using d88test::Disk;

// Names that Windows takes for one file (letter case, the dots that end a
// name, the characters written as '_'), and two that decode alike (bytes
// that are no character).
Disk foldingDisk() {
    FsDisk d("FOLDS");
    d.addFile(0, "A_B", "C", 2, 1, 0, pattern(10, 1));
    d.addFile(1, "A:B", "C", 2, 2, 0, pattern(11, 2));
    d.addFile(2, "abc", "BAS", 2, 3, 0, pattern(12, 3));
    d.addFile(3, "ABC", "BAS", 2, 4, 0, pattern(13, 4));
    d.addFile(4, "MAIN", "", 2, 5, 0, pattern(14, 5));
    d.addFile(5, "MAIN.", "", 2, 6, 0, pattern(15, 6));
    d.addFile(6, "X\x80", "TXT", 2, 7, 0, pattern(16, 7));
    d.addFile(7, "X\xA0", "TXT", 2, 8, 0, pattern(17, 8));
    return d.disk;
}

// The paths of a manifest from unpackedFiles, in order.
std::vector<std::string> pathsOf(const std::string& manifest) {
    std::vector<std::string> paths;
    const std::string key = "\"path\":\"";
    for (size_t at = manifest.find(key); at != std::string::npos; at = manifest.find(key, at)) {
        at += key.size();
        paths.push_back(manifest.substr(at, manifest.find('"', at) - at));
    }
    return paths;
}

// The zips hold the names d88unpack writes on the host the page is for:
// on Windows a name that folds onto an earlier file's is kept apart under
// d88unpack's own name of its own; elsewhere only names that decode alike
// are. The links of the page's files give the same names.
TEST(PageView, ZipsKeepApartWhatTheHostWouldFoldTogether) {
    MemoryImage memory;
    D88Image image;
    ASSERT_TRUE(memory.open(image, buildImage({foldingDisk()})));
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        NameRule rule;
        std::vector<std::string> paths;
    };
    for (const Case& c :
         {Case{makeSafeWindowsName,
               {"000/", "000/A_B.C", "000/A_B~1.C", "000/abc.BAS", "000/ABC~1.BAS", "000/MAIN.",
                "000/MAIN~1..", "000/X" + replacement + ".TXT", "000/X" + replacement + "~1.TXT"}},
          Case{makeSafePosixName,
               {"000/", "000/A_B.C", "000/A:B.C", "000/abc.BAS", "000/ABC.BAS", "000/MAIN.",
                "000/MAIN..", "000/X" + replacement + ".TXT", "000/X" + replacement + "~1.TXT"}}}) {
        std::string manifest;
        std::vector<unsigned char> bytes;
        unpackedFiles(image, -1, -1, c.rule, &manifest, &bytes);
        EXPECT_EQ(pathsOf(manifest), c.paths);
        std::string view = describeImage(image, "folds.d88", c.rule);
        for (size_t i = 1; i < c.paths.size(); i++)
            EXPECT_NE(view.find("\"save_as\":\"" + c.paths[i].substr(4) + "\""), std::string::npos)
                << c.paths[i];
    }
}

}  // namespace
