// SPDX-License-Identifier: MIT
// page_raw.cpp - a disk as a raw image or an image of its own, for the page,
// in words for people rather than for a command line.

#include "web/page_raw.h"

#include <cstddef>

#include "fs/text_append.h"
#include "image/disk_extent.h"
#include "image/raw_image.h"
#include "web/page_view.h"

namespace d88 {

namespace {

// Builds the JSON answer the page reads: "ok" first, then "extension" only when one is given (each
// failure passes an empty one), then "message", both strings escaped by appendJsonString.
std::string answerOf(bool ok, const std::string& extension, const std::string& message) {
    std::string out = ok ? "{\"ok\":true," : "{\"ok\":false,";
    if (!extension.empty()) {
        out += "\"extension\":";
        appendJsonString(out, extension);
        out += ",";
    }
    out += "\"message\":";
    appendJsonString(out, message);
    out += "}";
    return out;
}

// Names a place by cylinder and side only; each caller adds the sector number itself.
std::string where(const RawPlace& p) {
    return formattedText("cylinder %d, side %d", p.cylinder, p.head);
}

// Why the disk is no raw image, as a person would say it.
std::string faultWords(const RawFinding& finding, const RawPlan& plan) {
    const RawPlace& p = finding.place;
    int size = plan.geometry.sectorSize;
    // Each case reads only the fields its words need; a fault value outside these cases falls
    // through to the empty string at the end.
    switch (finding.fault) {
        case RawFault::NoSectors: return "no track of this disk holds a sector";
        case RawFault::OddSizeCode: return "its sectors are larger than any a raw image holds";
        case RawFault::SizeDiffers:
            return formattedText("sector %d of %s holds %d bytes where the others hold %d, and a raw "
                          "image has one sector size",
                          p.id.r, where(p).c_str(), p.id.n <= 7 ? 128 << p.id.n : 0, size);
        case RawFault::MisplacedId:
            return formattedText("the sector stored as sector %d of %s is labelled cylinder %d, side "
                          "%d, and a raw image keeps no labels",
                          p.id.r, where(p).c_str(), p.id.c, p.id.h);
        case RawFault::ExtraSector:
            return formattedText("%s has a sector %d besides the %d sectors its tracks hold",
                          where(p).c_str(), p.id.r, plan.geometry.sectors);
        case RawFault::DuplicateSector:
            return formattedText("%s holds sector %d twice", where(p).c_str(), p.id.r);
        case RawFault::ShortData:
            return formattedText("sector %d of %s holds fewer than its %d bytes (or the image is cut "
                          "short there)",
                          p.id.r, where(p).c_str(), size);
        case RawFault::LongData:
            return formattedText("sector %d of %s holds more than its %d bytes", p.id.r, where(p).c_str(),
                          size);
        case RawFault::MissingSector:
            // A negative track marks a place with no track in the image at all, so the words name
            // only its cylinder and side.
            if (p.track < 0) return where(p) + " was not dumped at all";
            return formattedText("sector %d of %s is missing", p.id.r, where(p).c_str());
    }
    return "";
}

// "Kept as read, though a raw image cannot say so: ..." for each kind of
// note, with the first sector of that kind.
std::string noteWords(const RawPlan& plan) {
    std::string words;
    struct Kind {
        RawNoteKind kind;
        const char* what;
    } kinds[] = {
        {RawNoteKind::ErrorStatus, "read with an error"},
        {RawNoteKind::DeletedData, "marked as deleted data"},
        {RawNoteKind::SingleDensityData, "recorded in single density"},
    };
    // One pass over the notes per kind. `count++ == 0` holds only for the first match, so `first`
    // keeps the earliest note while `count` goes on counting. A kind with no note adds nothing.
    // Three error notes give " 3 sectors read with an error (the first: ...) are saved as stored;
    // ...". Each sentence starts with a space so it can follow the geometry sentence.
    for (const Kind& kind : kinds) {
        int count = 0;
        const RawNote* first = nullptr;
        for (const RawNote& note : plan.notes)
            if (note.kind == kind.kind && count++ == 0) first = &note;
        if (first == nullptr) continue;
        words += formattedText(" %d sector%s %s (the first: sector %d of %s) %s saved as stored; a "
                        "raw image cannot say so.",
                        count, count == 1 ? "" : "s", kind.what, first->place.id.r,
                        where(first->place).c_str(), count == 1 ? "is" : "are");
    }
    return words;
}

const char* extensionOf(const RawGeometry& g) {
    // Any media type other than 2HD and 2DD is named ".2d".
    switch (mediaTypeOf(g)) {
        case MediaType2HD: return ".2hd";
        case MediaType2DD: return ".2dd";
        default: return ".2d";
    }
}

}  // namespace

bool pageRawImage(D88Image& image, int index, std::vector<unsigned char>* raw,
                  std::string* answer) {
    // Cleared first, so `raw` is empty on every false return.
    raw->clear();
    Disk disk = image.disk(index);
    if (!disk.present()) {
        *answer = answerOf(false, "", "There is no such disk.");
        return false;
    }
    RawPlan plan;
    bool whole = planRawImage(disk, &plan);
    // When planning fails, the first recorded fault is described, so planRawImage must record at
    // least one then. When planning succeeds but the bytes cannot be gathered, the reason given is
    // an image cut short inside a sector.
    if (!whole || !rawImageBytes(disk, &plan, -1, raw)) {
        std::string why = whole ? "the image is cut short inside a sector" : faultWords(plan.faults.front(), plan);
        // faultCount counts every place found, not just the one described: 4 gives " (and 3 more
        // places like it)"; 1 adds nothing.
        std::string more = plan.faultCount > 1
                               ? formattedText(" (and %lld more places like it)", (long long)plan.faultCount - 1)
                               : "";
        *answer = answerOf(false, "",
                           "This disk cannot be saved as a raw image: " + why + more +
                               ". A raw image holds the sectors of every track in order, all of "
                               "one size, and nothing else.");
        return false;
    }
    const RawGeometry& g = plan.geometry;
    // Cylinders and sectors are always plural; the side count is singular only for 1. Then the
    // note sentences for kept-but-unsayable sector states follow.
    std::string message = formattedText("%d cylinders, %d side%s, %d sectors of %d bytes: %lld bytes.",
                                 g.cylinders, g.heads, g.heads == 1 ? "" : "s", g.sectors,
                                 g.sectorSize, (long long)g.bytes()) +
                          noteWords(plan);
    *answer = answerOf(true, extensionOf(g), message);
    return true;
}

bool pageDiskImage(D88Image& image, int index, const std::string& bytes,
                   std::vector<unsigned char>* disk, std::string* answer) {
    // Cleared first, so `disk` is empty on the false return.
    disk->clear();
    Disk found = image.disk(index);
    DiskExtent extent;
    // A missing disk and an extent that cannot be found get the same message.
    if (!found.present() || !diskExtent(found.header(), int64_t(bytes.size()), &extent)) {
        *answer = answerOf(false, "", "Where this disk ends cannot be told: its header gives "
                                      "a size smaller than itself.");
        return false;
    }
    // Copies the half-open range [start, end) of the whole image's bytes. When `extent.cut` is
    // set, the image ends before the header's size, and the message says so.
    disk->assign(bytes.begin() + std::ptrdiff_t(extent.start), bytes.begin() + std::ptrdiff_t(extent.end));
    *answer = answerOf(true, "",
                       formattedText("%lld bytes, as in the image%s.", (long long)disk->size(),
                              extent.cut ? ", which ends before the disk's size says" : ""));
    return true;
}

}  // namespace d88
