// SPDX-License-Identifier: MIT
// volume.h - one disk of an image, and what is found on it.
//
// A Volume is made once per disk and handed to whatever looks at the disk:
// its header, the directory bytes of this file system (which d88unpack
// reads on every disk) and the sectors they came from, the survey of its
// tracks, what it holds (recognition, and the format it shows) and the map
// of every sector. Each is worked out on first use and kept. It reads
// through its own Disk (image/disk.h), so it depends on nothing else having
// been read before.
//
//     Volume volume;
//     volume.open(image.disk(2));
//     if (volume.recognition().kind == DiskKind::ThisFileSystem) ...
//     const SectorMap& map = volume.map();

#ifndef D88_FS_VOLUME_H
#define D88_FS_VOLUME_H

#include <cstdint>

#include "fs/disk_survey.h"
#include "fs/format.h"
#include "fs/mount.h"
#include "fs/native/layout.h"
#include "fs/native/recognize.h"
#include "fs/sector_map.h"
#include "image/d88_image.h"
#include "image/disk.h"

namespace d88 {

class Volume {
public:
    Volume() = default;
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // Takes `disk` and reads its directory. False when it is no disk.
    bool open(const Disk& disk);

    // The same for disk `index` of `image`, which must stay open while the
    // volume is used.
    bool open(D88Image& image, int index) { return open(image.disk(index)); }

    const Disk& disk() const { return disk_; }
    const DiskHeader& header() const { return disk_.header(); }
    int index() const { return disk_.index(); }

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

    // The disk's files and system areas as this file system reads them.
    const Mount& mount();
    // The disk's files and system areas as the format it shows reads them
    // (formatHint): null when the disk holds this file system, shows no
    // format, or its format has no reader. A mount whose files could not be
    // read (filesKnown false) still says its layout and why.
    const Mount* foreignMount();
    // The mount the map and the other programs go by: the foreign format's
    // when it laid out the disk (its shape known), else this file system's.
    const Mount& mapped();

    // Every record of every present track, with its role and health, as the
    // mapped mount lays the disk out.
    const SectorMap& map();
    // Once map() was called: the mount it was laid out by, and whether that
    // is a foreign format's (its cells' files are then that mount's files,
    // not this file system's directory entries).
    const Mount& mapSource() const { return mapForeign_ ? foreign_ : mount_; }
    bool mapIsForeign() const { return mapForeign_; }

    // Reads the run of the file `entry` (see readFileRun) from this disk.
    int readFile(const DirEntry& entry, unsigned char* dest, int room, SectorTrace* trace);

    // Reads `wanted` bytes of the run that starts at (c, h, r, n) of `track`
    // (see readRun) from this disk.
    int readRun(int track, int c, int h, int r, int n, unsigned char* dest, int wanted,
                SectorTrace* trace);

private:
    void nameFormat();

    Disk disk_;
    unsigned char directory_[DirectoryBytes] = {};
    int directoryBytes_ = 0;
    SectorTrace directoryTrace_;
    bool surveyed_ = false;
    DiskSurvey survey_;
    bool recognized_ = false;
    Recognition recognition_;
    FormatHint formatHint_;
    bool mounted_ = false;
    Mount mount_;
    bool foreignTried_ = false;
    bool foreignRead_ = false;
    Mount foreign_;
    bool mapped_ = false;
    bool mapForeign_ = false;
    SectorMap map_;
};

}  // namespace d88

#endif
