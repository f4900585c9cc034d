// SPDX-License-Identifier: MIT
// volume.h - one disk of an image, seen as this file system.
//
// A Volume is made once per disk and handed to whatever looks at the disk:
// its header facts, its directory bytes and the sectors they came from, the
// survey of its tracks, what it holds (recognition) and the map of every
// sector. Each is worked out on first use and kept. The reader has one
// selected disk at a time; a Volume selects its own disk whenever it reads,
// so nothing that holds a Volume depends on which disk was selected last.
//
//     Volume volume;
//     volume.open(image, 2);
//     if (volume.recognition().kind == DiskKind::ThisFileSystem) ...
//     const SectorMap& map = volume.map();

#ifndef D88_FS_VOLUME_H
#define D88_FS_VOLUME_H

#include <cstdint>

#include "fs/disk_survey.h"
#include "fs/format_hint.h"
#include "fs/layout.h"
#include "fs/recognize.h"
#include "fs/sector_map.h"
#include "image/d88_image.h"

namespace d88 {

// What the disk's header says.
struct DiskHeaderFacts {
    int index = -1;                   // 0-based position in the image
    char name[d88::HeaderNameSize + 1] = {};
    int mediaType = -1;
    int writeProtect = -1;
    uint32_t size = 0;                // the size field, header included
    int32_t offset = -1;              // where the disk starts in the file
    uint32_t trackOffsets[d88::TrackCount] = {};
    int trackTableEntries = 0;        // 164, or 160 (see D88Image::trackTableEntries)
};

class Volume {
public:
    Volume() = default;
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // Takes disk `index` of `image` (which must stay open while the volume is
    // used) and reads its header and its directory. False when there is no
    // such disk.
    bool open(D88Image& image, int index);

    const DiskHeaderFacts& header() const { return header_; }
    int index() const { return header_.index; }

    // The directory area (DirectoryBytes, zeros where it was not read), how
    // many bytes of it were read, and the sectors they came from.
    const unsigned char* directory() const { return directory_; }
    int directoryBytes() const { return directoryBytes_; }
    bool directoryRead() const { return directoryBytes_ == DirectoryBytes; }
    const SectorTrace& directoryTrace() const { return directoryTrace_; }

    // The disk's tracks measured record by record.
    const DiskSurvey& survey();
    const Geometry& geometry() { return survey().geometry(); }

    // What the disk holds, with the evidence. A disk not of this file
    // system whose format shows a known signature has it named first in the
    // evidence ("F-BASIC: ...; the directory is empty, but ...").
    const Recognition& recognition();

    // The foreign format the disk shows the signature of; key null when
    // none, or when the disk holds this file system.
    const FormatHint& formatHint() {
        recognition();
        return formatHint_;
    }

    // Every record of every present track, with its role and health.
    const SectorMap& map();

    // Reads the run of the file `entry` (see readFileRun) from this disk.
    int readFile(const DirEntry& entry, unsigned char* dest, int room, SectorTrace* trace);

    // Reads `wanted` bytes of the run that starts at (c, h, r, n) of `track`
    // (see readRun) from this disk.
    int readRun(int track, int c, int h, int r, int n, unsigned char* dest, int wanted,
                SectorTrace* trace);

    // The records of `track` (see D88Image::readSectorRecords).
    int readSectorRecords(int track, SectorRecord* dest, int max);

    // The data of a record of this disk (see D88Image::readRecordData).
    int readRecordData(const SectorRecord& record, void* dest, int max);

    // The reader, with this disk selected, for code that walks it further.
    D88Image& reader();

private:
    void nameFormat();

    D88Image* image_ = nullptr;
    DiskHeaderFacts header_;
    unsigned char directory_[DirectoryBytes] = {};
    int directoryBytes_ = 0;
    SectorTrace directoryTrace_;
    bool surveyed_ = false;
    DiskSurvey survey_;
    bool recognized_ = false;
    Recognition recognition_;
    FormatHint formatHint_;
    bool mapped_ = false;
    SectorMap map_;
};

}  // namespace d88

#endif
