// SPDX-License-Identifier: MIT
// native_fs.cpp - this file system's probe, mount and free space.

#include "fs/native/native_fs.h"

#include <algorithm>
#include <vector>

#include "fs/disk_survey.h"
#include "fs/native/dir_entry.h"
#include "fs/native/file_run.h"
#include "fs/native/recognize.h"
#include "fs/text_append.h"

namespace d88 {

namespace {

// The system's sectors: track 0, and sector 16 of track 1, which no file
// takes but a run may cover; and the directory.
void addSystemAreas(Mount* mount) {
    // Tracks 0 and 1 are walked together from sector 1 to 16: every sector of track 0 is Reserved,
    // and on track 1 sectors 1 to 15 are the Directory while sector 16 is Reserved (r = 15 passes
    // 15 < 1 + 15, r = 16 does not).
    for (int r = FirstSectorNumber; r <= LastSectorNumber; r++) {
        mount->system.push_back(SystemArea{SectorRef{0, r}, SectorRole::Reserved});
        bool directory = r < FirstSectorNumber + DirectorySectors;
        mount->system.push_back(SystemArea{
            SectorRef{DirectoryTrack, r}, directory ? SectorRole::Directory : SectorRole::Reserved});
    }
}

// A file of each entry, its run's sectors claimed whether or not they are
// there.
MountedFile fileOf(const DirEntry& entry, int slot) {
    MountedFile file;
    file.slot = slot;
    char name[FileNameSize];
    makeFileName(entry, name);
    file.name = name;
    file.path = name;
    // A length of 0 or less gives a size of 0.
    file.size = entry.length > 0 ? entry.length : 0;
    SectorRef run[256];
    // At most 256 sectors are kept, more than any length up to MaxFileBytes needs (256 × 256 =
    // 65,536).
    int count = std::min(runSectors(entry, run, 256), 256);
    for (int i = 0; i < count; i++) {
        ClaimedSector sector;
        sector.at = run[i];
        sector.id = SectorId{cylinderOf(run[i].track), headOf(run[i].track), run[i].sector,
                             FileSizeCode};
        // Each sector holds what is left of the length, up to 256 bytes: a length of 600 gives
        // 256, 256 and 88.
        sector.bytes = std::min(SectorBytes, entry.length - i * SectorBytes);
        sector.fileSector = i;
        file.sectors.push_back(sector);
    }
    file.attributes.loadAddress = entry.startAddress;
    return file;
}

}  // namespace

// Every track has the same numbering and size code, and only the ID's cylinder and head change:
// track 5 gives cylinder 2, head 1.
TrackShape nativeTrackShape(int track) {
    TrackShape shape;
    shape.c = cylinderOf(track);
    shape.h = headOf(track);
    shape.first = FirstSectorNumber;
    shape.last = LastSectorNumber;
    shape.n = FileSizeCode;
    return shape;
}

bool probeNative(const Disk& disk, char* evidence, size_t size) {
    DiskSurvey survey;
    survey.survey(disk);
    std::vector<unsigned char> directory(DirectoryBytes);
    // The directory may come back short, so recognizeDisk gets the count of bytes actually read
    // and judges from that.
    int read = readDirectory(disk, directory.data());
    Recognition recognition;
    recognizeDisk(disk, survey.geometry(), directory.data(), read, &recognition);
    // appendText adds to what the buffer holds, so it starts empty; the answer itself rests only
    // on the recognition's kind.
    evidence[0] = '\0';
    appendText(evidence, size, "%s", recognition.evidence);
    return recognition.kind == DiskKind::ThisFileSystem;
}

bool mountNative(const Disk& disk, Mount* mount) {
    std::vector<unsigned char> directory(DirectoryBytes);
    // Only a full read counts, but the disk is mounted either way, so its system areas are known
    // even when its files are not.
    bool read = readDirectory(disk, directory.data()) == DirectoryBytes;
    mountNativeDirectory(directory.data(), read, mount);
    return read;
}

void mountNativeDirectory(const unsigned char* directory, bool directoryRead, Mount* mount) {
    *mount = Mount();
    mount->shape = nativeTrackShape;
    addSystemAreas(mount);
    mount->filesKnown = directoryRead;
    if (!directoryRead) return;
    for (int k = 0; k < MaxDirEntries; k++) {
        DirEntry entry;
        // The list ends at the first slot that does not decode, and each file keeps the slot it
        // came from.
        if (!decodeDirEntry(directory, k, &entry)) break;
        mount->files.push_back(fileOf(entry, k));
    }
}

FreeSpace nativeFreeSpace(const SectorMap& map, const unsigned char* directory) {
    FreeSpace free;
    // Slots before the first end marker are in use; with no end marker, all 240 are.
    while (free.slotsUsed < MaxDirEntries && !isEndMarker(directory, free.slotsUsed))
        free.slotsUsed++;
    free.slotsLeft = MaxDirEntries - free.slotsUsed;
    int run = 0;
    // Sectors are taken in run order from track 2 sector 1, and `run` counts consecutive free
    // ones, dropping to 0 at any sector that is missing, unsound or not free.
    for (SectorRef at{FirstFileTrack, FirstSectorNumber}; at.track < TrackCount;
         at = nextInRun(at)) {
        const MapCell* found = map.cell(at);
        bool isFree = found != nullptr && found->state == SectorState::Usable &&
                      (found->role == SectorRole::Free || found->role == SectorRole::FreeData);
        if (!isFree) {
            run = 0;
            continue;
        }
        free.sectors++;
        (found->role == SectorRole::Free ? free.blank : free.holdingData)++;
        // Free, free, taken, free gives a longest run of 2.
        free.longestRun = std::max(free.longestRun, ++run);
    }
    return free;
}

}  // namespace d88
