// SPDX-License-Identifier: MIT
// raw_image.h - a disk as a plain sector image (.2d, .2hd, .hdm, .img, ...)
// and back: every sector's data in cylinder, head, sector order, nothing
// else.
//
// A raw image keeps no sector IDs, no size codes, no statuses and no marks:
// only the bytes, in an order fixed by its geometry. So a disk goes to one
// only when its tracks say that order without doubt, and everything a raw
// image would lose or invent is a value the caller can name.
//
//     RawPlan plan;
//     if (!planRawImage(disk, &plan)) ... plan.faults.front() says why ...
//     std::vector<unsigned char> raw;
//     rawImageBytes(disk, plan, -1, &raw);
//
// What must never break:
//   1. The geometry is what the tracks hold, never the media byte: the
//      sector size and count per track from the sectors themselves, the
//      cylinders from the last track stored, one side when the tracks are
//      stored at every other slot (or without gaps, their IDs saying so).
//   2. A disk is refused (a fault) when a raw image cannot hold it
//      faithfully: sector sizes that differ, a sector whose ID does not
//      match its place, one listed twice or beyond the track's count, data
//      shorter or longer than its size, and a sector missing (which a fill
//      byte may stand for). The faults are listed in the order of the raw
//      image, so the first is the first place that shows one.
//   3. What is copied but not kept (an error status, a deleted-data mark,
//      single density) is a note, never silent.
//   4. Pure: no host calls, no printing; a hostile disk costs no more than
//      its own size in memory and time.

#ifndef D88_IMAGE_RAW_IMAGE_H
#define D88_IMAGE_RAW_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/disk.h"

namespace d88 {

// A raw image's geometry: cylinders × heads × sectors per track × bytes per
// sector, the sectors of a track numbered from firstSector on.
struct RawGeometry {
    int cylinders = 0;
    int heads = 0;
    int sectors = 0;
    int sectorSize = 0;
    int firstSector = 1;

    int64_t bytes() const { return int64_t(cylinders) * heads * sectors * sectorSize; }
};

// Why a disk does not go to a raw image as it is.
enum class RawFault {
    NoSectors,        // no track holds a sector
    OddSizeCode,      // the size code most sectors have is none a raw image has (above 7)
    SizeDiffers,      // a sector's size code differs from the one most sectors have
    MisplacedId,      // its ID names another cylinder or head than its place
    ExtraSector,      // its number lies past the track's count (or before the first)
    DuplicateSector,  // its number was listed before on the track
    ShortData,        // its data is shorter than its size (or the image ends inside it)
    LongData,         // its data is longer than its size
    MissingSector,    // the number is missing from its track (the whole track may be)
};

// What a raw image copies as stored but cannot keep.
enum class RawNoteKind {
    ErrorStatus,    // stored with the controller's error status `status`
    DeletedData,    // marked as deleted data
    SingleDensityData,  // recorded in single density
    Filled,         // missing: written as the fill byte
};

// A place on the disk: the raw image's cylinder and head, the track-table
// entry (-1 for a track not stored), and the sector as stored (its ID, its
// stored data length) or, for a missing one, only its number in id.r.
struct RawPlace {
    int cylinder = 0;
    int head = 0;
    int track = -1;
    SectorId id{0, 0, 0, 0};
    int dataLength = 0;
    int status = 0;
};

struct RawFinding {
    RawFault fault;
    RawPlace place;
};

struct RawNote {
    RawNoteKind kind;
    RawPlace place;
};

// How a disk goes to a raw image: the geometry, where each cylinder and head
// is in the track table, and what it shows on the way.
struct RawPlan {
    // The most faults and notes kept; their counts go on past it.
    static constexpr size_t MaxKept = 4096;

    RawGeometry geometry;
    int sizeCode = 0;
    int trackStep = 2;          // track-table entries per cylinder: 2, or 1 for one side without gaps
    std::vector<RawFinding> faults;  // in the raw image's order
    std::vector<RawNote> notes;      // the same; Filled ones only from rawImageBytes
    int64_t faultCount = 0;
    int64_t noteCount = 0;
    int64_t missingCount = 0;  // of the faults, MissingSector ones

    // A fill byte never makes a raw image larger than this: more than any
    // real disk, and a hostile one's few sectors must not make a huge image.
    static constexpr int64_t MaxFilledBytes = int64_t(16) << 20;

    // True when missing sectors are the only faults and a fill byte makes
    // the disk whole within MaxFilledBytes.
    bool fillable() const {
        return faultCount > 0 && faultCount == missingCount && geometry.bytes() <= MaxFilledBytes;
    }
};

// Works out the raw layout of `disk`. True when a raw image holds it
// faithfully (no faults); notes may be given either way.
bool planRawImage(const Disk& disk, RawPlan* plan);

// The raw image of `disk` by `plan` in `out`: every sector's data in
// cylinder, head, sector order. A missing sector is written as `fill`
// (0 to 255) and noted as Filled in `plan`; with a fill of -1, or faults a
// fill does not mend (fillable), nothing is written and false returned, as
// when the image ends inside a sector's data.
bool rawImageBytes(const Disk& disk, RawPlan* plan, int fill, std::vector<unsigned char>* out);

// ---- Raw image to D88 --------------------------------------------------------

// A geometry raw images commonly have, and the media type it goes with.
struct KnownGeometry {
    const char* name;  // "2HD", ...
    RawGeometry geometry;
    int mediaType;
};

// The table of common geometries, in the order they are listed to users.
const KnownGeometry* knownGeometries(int* count);

// The known geometries whose size is `size`: their number, the first `max`
// of them stored in `found`.
int geometriesOfSize(int64_t size, const KnownGeometry** found, int max);

// Whether a D88 disk can hold `geometry`: 1 or 2 heads, cylinders that fit
// the track table, a sector size of 128 << n bytes (n 0 to 6), 1 to 255
// sectors numbered within a byte, and a disk under 2 GiB.
bool geometryFitsD88(const RawGeometry& geometry);

// The media type a geometry goes with: 2HD for tracks above 6 KiB (the
// high-density ones), else 2DD for more than 42 cylinders, else 2D.
int mediaTypeOf(const RawGeometry& geometry);

// The D88 disk of a raw image: `size` bytes of `raw` (geometry.bytes() of
// them), named `name` (up to 16 bytes, `nameLength`), with the media type
// given. Each track is stored at its own entry of the track table (cylinder
// × 2 + head; a one-sided disk at every other entry, as one-sided disks are
// dumped), its sectors in order with IDs of their place, double density,
// status normal. False when the geometry does not fit (geometryFitsD88) or
// `size` is not its size.
bool d88OfRawImage(const unsigned char* raw, size_t size, const RawGeometry& geometry,
                   const char* name, size_t nameLength, int mediaType,
                   std::vector<unsigned char>* out);

}  // namespace d88

#endif
