// SPDX-License-Identifier: MIT
// Inputs the fuzzers once found faults with, kept so that they stay fixed.
// Each image is rebuilt here by the builder, reduced to what shows the fault.

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <vector>

#include "host/output_folder.h"
#include "image/d88_image.h"
#include "tests/d88_builder.h"
#include "tests/memory_image.h"
#include "tests/test_util.h"

using namespace d88;

using namespace d88test;

namespace {

// readSectorIds compared result <= max - 4, which overflows (undefined
// behaviour, reported by UBSan) for a max near INT_MIN. Any max below 4
// has room for no ID and must give 0 without touching the destination.
TEST(Regression, SectorIdsWithANegativeRoomOverflowedNothing) {
    TestDisk disk;
    disk.tracks[2] = {Sector{1, 0, 1, 1, {}, Bytes(256, 0x11), {}},
                      Sector{1, 0, 2, 1, {}, Bytes(256, 0x22), {}}};

    MemoryImage memory;
    D88Image image;
    ASSERT_TRUE(memory.open(image, buildImage({disk})));
    ASSERT_TRUE(image.selectDisk(0));
    unsigned char ids[8] = {};
    for (int max : {INT_MIN, INT_MIN + 1, INT_MIN + 3, -4, -1, 0, 3}) {
        SCOPED_TRACE(max);
        EXPECT_EQ(image.readSectorIds(2, ids, max), 0);
    }
    EXPECT_EQ(std::vector<unsigned char>(ids, ids + 8), std::vector<unsigned char>(8, 0));
    // The ordinary case still lists both sectors.
    EXPECT_EQ(image.readSectorIds(2, ids, 8), 8);
    EXPECT_EQ(std::vector<unsigned char>(ids, ids + 8),
              (std::vector<unsigned char>{1, 0, 1, 1, 1, 0, 2, 1}));
}

// fuzz_get: the folder to return to was opened at the first entry and kept,
// so that a later run, started from another folder, went back to the first
// one (gone by then) rather than to its own.
TEST(Regression, OutputFolderReturnsToTheFolderOfEachEntry) {
    TempFolder folder;
    namespace fs = std::filesystem;
    fs::path before = fs::current_path();
    fs::create_directories(folder / "first");
    fs::create_directories(folder / "second");
    OutputFolder output;
    const char* step = "";
    ASSERT_EQ(chdir((folder / "first").c_str()), 0);
    ASSERT_TRUE(output.enter("out", &step));
    output.leave();
    fs::remove_all(folder / "first");
    ASSERT_EQ(chdir((folder / "second").c_str()), 0);
    ASSERT_TRUE(output.enter("out", &step));
    EXPECT_EQ(fs::current_path(), fs::path(folder / "second/out"));
    output.leave();
    EXPECT_EQ(fs::current_path(), fs::path(folder / "second"));
    fs::current_path(before);
}

}  // namespace
