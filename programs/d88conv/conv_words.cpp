// SPDX-License-Identifier: MIT
// conv_words.cpp - d88conv's words for the raw layout of a disk.

#include "programs/d88conv/conv_words.h"

#include "fs/text_append.h"

namespace d88 {

namespace {

// "cylinder 3 head 1 sector 5", with "(track 7)" when the track-table entry
// is not what the place says of itself (a one-sided disk) and it is stored.
std::string placeText(const RawPlace& place, bool withSector) {
    // Builds the place as the sector claims it, for example "cylinder 3 head 1", and adds the
    // sector number only when `withSector` is set.
    std::string text = formattedText("cylinder %d head %d", place.cylinder, place.head);
    if (withSector) text += formattedText(" sector %d", place.id.r);
    // The track note is added only when a track-table entry is stored (track >= 0) and it differs
    // from cylinder*2+head. For example, cylinder 3 head 1 is expected at track 7, but a one-sided
    // disk may store it at track 3 and so shows "(track 3)".
    if (place.track >= 0 && place.track != place.cylinder * 2 + place.head)
        text += formattedText(" (track %d)", place.track);
    return text;
}

// Each known status constant has its own name, and any other status value reads "not normal".
const char* statusName(int status) {
    switch (status) {
        case StatusIdCrcError: return "ID CRC error";
        case StatusDataCrcError: return "data CRC error";
        case StatusNoAddressMark: return "no address mark";
        case StatusNoDataMark: return "no data mark";
        default: return "not normal";
    }
}

}  // namespace

std::string rawFaultText(const RawFinding& finding, const RawPlan& plan) {
    const RawPlace& p = finding.place;
    // This is the sector size the plan settled on for the disk, and it is compared against each
    // sector's own size in the messages below.
    int size = plan.geometry.sectorSize;
    switch (finding.fault) {
        case RawFault::NoSectors: return "no track holds a sector";
        case RawFault::OddSizeCode:
            return formattedText("its sectors' size code %d is larger than any sector a raw image holds",
                          p.id.n);
        case RawFault::SizeDiffers:
            return placeText(p, true) +
                   formattedText(": size code %d (%d bytes), where the disk's sectors are %d bytes",
                          p.id.n, p.id.n <= 7 ? 128 << p.id.n : 0, size);
        case RawFault::MisplacedId:
            return placeText(p, true) +
                   formattedText(": its ID says cylinder %d head %d, which a raw image cannot keep",
                          p.id.c, p.id.h);
        case RawFault::ExtraSector:
            // The range runs from the first sector number to first+count-1. For example, a first
            // sector of 1 and 16 sectors gives "(1 to 16)".
            return placeText(p, true) +
                   formattedText(": beyond the %d sectors (%d to %d) the disk's tracks hold",
                          plan.geometry.sectors, plan.geometry.firstSector,
                          plan.geometry.firstSector + plan.geometry.sectors - 1);
        case RawFault::DuplicateSector: return placeText(p, true) + ": stored twice";
        case RawFault::ShortData:
            return placeText(p, true) +
                   formattedText(": %d bytes of data stored (or the image ends inside them), fewer "
                          "than its %d",
                          p.dataLength, size);
        case RawFault::LongData:
            return placeText(p, true) +
                   formattedText(": %d bytes of data stored, more than its %d", p.dataLength, size);
        case RawFault::MissingSector:
            // A negative track means the whole track is absent, so the message names only the
            // cylinder and head, without a sector.
            if (p.track < 0) return placeText(p, false) + ": the track is missing";
            return placeText(p, true) + ": missing";
    }
    // Reached only for a fault value outside the enum.
    return "";
}

std::string rawNoteText(const RawNote& note) {
    const RawPlace& p = note.place;
    switch (note.kind) {
        case RawNoteKind::ErrorStatus:
            return placeText(p, true) +
                   formattedText(": error status 0x%02X (%s)", p.status, statusName(p.status));
        case RawNoteKind::DeletedData: return placeText(p, true) + ": deleted-data mark";
        case RawNoteKind::SingleDensityData: return placeText(p, true) + ": single density";
        case RawNoteKind::Filled: return placeText(p, true);
    }
    return "";
}

std::string geometryText(const RawGeometry& g) {
    // Prints the fields in the order --geometry reads them: cylinders, heads, sectors, then sector
    // size.
    return formattedText("%d,%d,%d,%d", g.cylinders, g.heads, g.sectors, g.sectorSize);
}

}  // namespace d88
