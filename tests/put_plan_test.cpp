// SPDX-License-Identifier: MIT
// Tests of put planning on its own, without a process: each case plans a few
// changes on a disk built here and checks what the plan decides (slot, start
// sector, result) and the patches it makes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fs/native/put_plan.h"
#include "fs/volume.h"
#include "image/d88_image.h"
#include "tests/d88_builder.h"
#include "tests/memory_image.h"
#include "tests/test_util.h"

using namespace d88;

using namespace d88test;

namespace {

// One change of a case: put `size` bytes under `name` (loaded at `load`), or
// delete `name`; and what the plan must say.
struct Step {
    bool remove;
    const char* name;
    int size;
    int load;
    PlanResult result;
    int slot;         // Done: the entry's slot
    SectorRef start;  // Done, put: where the data goes
};

Step put(const char* name, int size, PlanResult result, int slot = -1, SectorRef start = {},
         int load = -1) {
    return Step{false, name, size, load, result, slot, start};
}
Step del(const char* name, PlanResult result, int slot = -1) {
    return Step{true, name, 0, -1, result, slot, {}};
}

struct PlanCase {
    const char* what;
    std::function<TestDisk()> disk;
    std::vector<Step> steps;
};

FsDisk withFiles() {
    FsDisk d("FILES", 8);
    d.addFile(0, "MAIN", "BAS", 2, 1, 0x1000, pattern(600, 1));  // 2:1-2:3
    d.addFile(1, "DATA", "", 2, 4, 0x2000, pattern(300, 2));     // 2:4-2:5
    return d;
}

class PutPlanTest : public ::testing::Test {
protected:
    // Plans the steps on the disk; false when a step went otherwise.
    void run(const PlanCase& c) {
        ASSERT_TRUE(memory.open(image, buildImage({c.disk()})));
        ASSERT_TRUE(volume.open(image, 0));
        plan.start(volume.directory(), volume.map());
        data.assign(65536, 0x5A);
        for (size_t i = 0; i < c.steps.size(); i++) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + ": " + step.name);
            NameParts name;
            ASSERT_EQ(parseEntryName(step.name, &name), nullptr);
            PlannedChange change{};
            PlanResult result = step.remove ? plan.remove(name, &change)
                                            : plan.put(name, data.data(), step.size, step.load,
                                                       &change);
            EXPECT_EQ(int(result), int(step.result));
            if (result != PlanResult::Done) continue;
            EXPECT_EQ(change.slot, step.slot);
            if (step.remove) continue;
            EXPECT_EQ(change.entry.startTrack, step.start.track);
            EXPECT_EQ(change.entry.startSector, step.start.sector);
        }
    }

    MemoryImage memory;
    D88Image image;
    Volume volume;
    PutPlan plan;
    std::vector<unsigned char> data;
};

TEST_F(PutPlanTest, DecisionsAndRefusals) {
    using R = PlanResult;
    const std::vector<PlanCase> cases = {
        {"add to a blank disk, first fit after it",
         [] { return FsDisk("BLANK", 8).disk; },
         {put("A", 100, R::Done, 0, {2, 1}), put("B.C", 600, R::Done, 1, {2, 2}),
          put("D", 256, R::Done, 2, {2, 5})}},
        {"replace in place, smaller: slot and start kept",
         [] { return withFiles().disk; },
         {put("MAIN.BAS", 300, R::Done, 0, {2, 1})}},
        {"replace, larger than its run: moved to free space",
         [] { return withFiles().disk; },
         {put("DATA", 1000, R::Done, 1, {2, 4})}},  // its own run is free for it
        {"replace, its run holds a sector in doubt: moved",
         [] {
             FsDisk d = withFiles();
             d.disk.tracks[2][1].status = 0xB0;  // MAIN.BAS's second sector
             return d.disk;
         },
         {put("MAIN.BAS", 300, R::Done, 0, {2, 6})}},
        {"first fit steps over a sector in doubt",
         [] {
             FsDisk d("DOUBT", 8);
             d.disk.tracks[2][2].status = 0xB0;  // 2:3
             return d.disk;
         },
         {put("A", 600, R::Done, 0, {2, 4})}},
        {"delete, then add into the freed slot",
         [] { return withFiles().disk; },
         {del("MAIN.BAS", R::Done, 0), put("NEW", 10, R::Done, 1, {2, 1})}},
        {"a load address that passes 0xffff", [] { return withFiles().disk; },
         {put("A", 0x100, R::PastEndAddress, -1, {}, 0xFF01)}},
        {"the kept start address passes 0xffff",
         [] {
             FsDisk d("HIGH", 8);
             d.addFile(0, "HIGH", "", 2, 1, 0xFF00, pattern(10, 3));
             return d.disk;
         },
         {put("HIGH", 0x101, R::PastEndAddress)}},
        {"refusals", [] { return withFiles().disk; },
         {del("NONE", R::NoSuchEntry), put("A", 0, R::Empty), put("A", 65536, R::TooBig)}},
        {"no room: 16 sectors of files, a file of 17",
         [] { return FsDisk("TINY", 3).disk; },
         {put("A", 17 * 256, R::NoRoom), put("B", 16 * 256, R::Done, 0, {2, 1})}},
        {"a full directory",
         [] {
             FsDisk d("FULL", 4);
             for (int k = 0; k < 240; k++)
                 d.setEntry(k, FsDisk::entry("F" + std::to_string(k), "", 2, 1, 0, 1));
             return d.disk;
         },
         {put("NEW", 10, R::DirectoryFull), del("F7", R::Done, 7), put("NEW", 10, R::Done, 239,
                                                                           {2, 2})}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        run(c);
    }
}

// The patches: the changed directory bytes and the data, in offset order,
// each inside the sector it belongs to; nothing of a sector an earlier
// change of the same plan wrote and a later one left.
TEST_F(PutPlanTest, PatchesCoverExactlyWhatChanges) {
    run({"two puts", [] { return FsDisk("P", 8).disk; },
         {put("A", 300, PlanResult::Done, 0, {2, 1}), put("B", 10, PlanResult::Done, 1, {2, 3}),
          put("A", 600, PlanResult::Done, 0, {2, 4})}});
    std::vector<Patch> patches(PutPlan::MaxPatches);
    int count = 0;
    PlanResult result;
    SectorRef sector{};
    ASSERT_TRUE(plan.makePatches(patches.data(), &count, &result, &sector));
    // The directory's first two entries (the end marker after them was 0xff
    // already), B's one sector, and A's three at 2:4; A's first run (2:1,
    // 2:2) keeps its bytes.
    ASSERT_EQ(count, 1 + 1 + 3);
    const SectorMap& map = volume.map();
    EXPECT_EQ(patches[0].offset, map.dataOffset({1, 1}));
    EXPECT_EQ(patches[0].length, 2 * DirEntrySize);
    EXPECT_EQ(patches[1].offset, map.dataOffset({2, 3}));
    EXPECT_EQ(patches[1].length, 10);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(patches[size_t(2 + i)].offset, map.dataOffset({2, 4 + i}));
        EXPECT_EQ(patches[size_t(2 + i)].length, i < 2 ? 256 : 600 - 512);
    }
    for (int i = 1; i < count; i++)
        EXPECT_LT(patches[size_t(i - 1)].offset + patches[size_t(i - 1)].length,
                  patches[size_t(i)].offset + 1);
}

// A directory sector that must change but is in doubt refuses the plan at
// the end, when the directory's changes are known.
TEST_F(PutPlanTest, DirectorySectorInDoubt) {
    run({"", [] {
             FsDisk d("DIR", 8);
             d.disk.tracks[1][0].status = 0xB0;
             return d.disk;
         },
         {put("A", 10, PlanResult::Done, 0, {2, 1})}});
    std::vector<Patch> patches(PutPlan::MaxPatches);
    int count = 0;
    PlanResult result;
    SectorRef sector{};
    EXPECT_FALSE(plan.makePatches(patches.data(), &count, &result, &sector));
    EXPECT_EQ(int(result), int(PlanResult::SectorFaulty));
    EXPECT_EQ(sector.track, 1);
    EXPECT_EQ(sector.sector, 1);
}

}  // namespace
