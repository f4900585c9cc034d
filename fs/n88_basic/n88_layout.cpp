// SPDX-License-Identifier: MIT
// n88_layout.cpp - the kinds of N88-BASIC disk, and reading their tables.

#include "fs/n88_basic/n88_layout.h"

#include <cstring>

#include "fs/sector_check.h"
#include "fs/sector_reads.h"

namespace d88 {

namespace {

// A layout is whole when whole clusters fill each track side, the cluster count is cylinders times
// heads times clusters per side and stays within the limit, and the three table sectors fit on the
// track.
constexpr bool layoutIsWhole(const N88Layout& layout) {
    return layout.sectorsPerTrack % layout.sectorsPerCluster == 0 &&
           layout.clusters ==
               layout.cylinders * layout.heads * (layout.sectorsPerTrack / layout.sectorsPerCluster) &&
           layout.clusters <= N88ClusterLimit &&
           layout.firstTable + N88TableCopies - 1 <= layout.sectorsPerTrack;
}

constexpr bool layoutsAreWhole() {
    for (const N88Layout& layout : N88Layouts)
        if (!layoutIsWhole(layout)) return false;
    return true;
}

// Clusters tile every track side; cluster numbers stay below the codes.
static_assert(layoutsAreWhole());

// Packed images number tracks by cylinder on head 0; otherwise track 5 is cylinder 2, head 1. A
// side past the layout returns the default shape. Cylinder 0, head 0 gets size code -1 when the
// layout allows any size there.
TrackShape shapeOf(const N88Layout& layout, bool packed, int track) {
    TrackShape shape;
    shape.c = packed ? track : track / 2;
    shape.h = packed ? 0 : track % 2;
    if (shape.c >= layout.cylinders || shape.h >= layout.heads) return shape;  // addresses none
    shape.first = 1;
    shape.last = layout.sectorsPerTrack;
    shape.n = layout.anySizeOnTrack0 && shape.c == 0 && shape.h == 0 ? -1 : N88SizeCode;
    return shape;
}

// Each instantiation fixes the layout and the packing, because a shape is asked for with the track
// alone.
template <int Layout, bool Packed>
TrackShape layoutShape(int track) {
    return shapeOf(N88Layouts[Layout], Packed, track);
}

// Rows follow the order of N88Layouts and must match N88LayoutCount.
constexpr ShapeOfTrack Shapes[N88LayoutCount][2] = {
    {layoutShape<0, false>, layoutShape<0, true>},
    {layoutShape<1, false>, layoutShape<1, true>},
    {layoutShape<2, false>, layoutShape<2, true>},
    {layoutShape<3, false>, layoutShape<3, true>},
};

}  // namespace

// The range of last-cluster codes grows with sectorsPerCluster.
TableCodes n88Codes(const N88Layout& layout) {
    return TableCodes{N88Free, N88Reserved, N88LastBase + 1, N88LastBase + layout.sectorsPerCluster};
}

int n88Track(const N88Placement& placement, int c, int h) {
    return placement.packed ? c : 2 * c + h;
}

int n88ClustersPerSide(const N88Layout& layout) {
    return layout.sectorsPerTrack / layout.sectorsPerCluster;
}

// With 16 sectors per track, 8 per cluster and 2 heads, cluster 5 is side 2: cylinder 1, head 0,
// from sector 1 + 1 × 8 = 9.
N88ClusterPlace n88ClusterPlace(const N88Layout& layout, int cluster) {
    int perSide = n88ClustersPerSide(layout);
    int side = cluster / perSide;
    return N88ClusterPlace{side / layout.heads, side % layout.heads,
                           1 + (cluster % perSide) * layout.sectorsPerCluster};
}

// This is the first cluster of the system side: cylinder 18, head 1, 2 heads and 2 clusters per
// side give (36 + 1) × 2 = 74.
int n88SystemCluster(const N88Layout& layout) {
    return (layout.systemCylinder * layout.heads + layout.systemHead) * n88ClustersPerSide(layout);
}

ShapeOfTrack n88Shape(const N88Placement& placement) {
    // A layout index out of range falls back to layout 0.
    int layout = placement.layout >= 0 && placement.layout < N88LayoutCount ? placement.layout : 0;
    return Shapes[layout][placement.packed ? 1 : 0];
}

void readN88Tables(const Disk& disk, const N88Layout& layout, N88Tables* tables) {
    *tables = N88Tables();
    for (int i = 0; i < N88TableCopies; i++) {
        SectorRecord record;
        int track;
        int got = readById(disk, layout.systemCylinder, layout.systemHead, layout.firstTable + i,
                           tables->copies[i], N88SectorBytes, &record, &track);
        // A copy counts only when a whole sector was read and its record has the format's size
        // code.
        tables->read[i] = got == N88SectorBytes && record.id.n == N88SizeCode;
        if (!tables->read[i]) continue;
        tables->error[i] = isErrorStatus(record.status);
        // The track is the one where the first readable copy was found.
        if (tables->track < 0) tables->track = track;
    }
    // Only the first `clusters` bytes are entries: the rest of the sector
    // holds whatever was there before.
    for (int i = 0; i < N88TableCopies; i++) {
        if (!tables->read[i]) continue;
        // A copy counts itself, so a single readable copy scores 1 and three identical ones score
        // 3. The strict > keeps the earliest copy on a tie.
        int agree = 0;
        for (int j = 0; j < N88TableCopies; j++)
            if (tables->read[j] &&
                std::memcmp(tables->copies[i], tables->copies[j], size_t(layout.clusters)) == 0)
                agree++;
        if (agree > tables->agreeing) {
            tables->agreeing = agree;
            tables->chosen = i;
        }
    }
}

bool chooseN88Placement(const Disk& disk, N88Placement* placement, N88Tables* tables) {
    // First a layout whose three tables are identical and sound, as the
    // format writes them; then one where two copies agree (a damaged copy,
    // a chain the format never writes), still reserving their own track.
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < N88LayoutCount; i++) {
            const N88Layout& layout = N88Layouts[i];
            readN88Tables(disk, layout, tables);
            // Pass 0 needs all three copies to agree and the table to be sound. Pass 1 accepts two
            // agreeing copies and skips the soundness check.
            if (tables->agreeing < (pass == 0 ? N88TableCopies : 2)) continue;
            const unsigned char* table = tables->copies[tables->chosen];
            TableCounts counts;
            if (!reservesSystemTrack(layout, table) ||
                (pass == 0 && !tableIsSound(table, layout.clusters, n88Codes(layout), &counts)))
                continue;
            placement->layout = i;
            // Found on a single-head disk at a track equal to its system cylinder, rather than
            // twice it, the image is packed. Cylinder 0 gives 0 either way, so it counts as
            // unpacked.
            placement->packed = layout.heads == 1 && tables->track == layout.systemCylinder &&
                                layout.systemCylinder != 0;
            return true;
        }
    *tables = N88Tables();
    return false;
}

bool reservesSystemTrack(const N88Layout& layout, const unsigned char* table) {
    // Every cluster of the system track's side must hold the reserved code.
    int first = n88SystemCluster(layout);
    for (int i = 0; i < n88ClustersPerSide(layout); i++)
        if (table[first + i] != N88Reserved) return false;
    return true;
}

}  // namespace d88
