// SPDX-License-Identifier: MIT
// mount.h - what a file system reads of a disk, in the one shape every
// program understands: its files and folders, the sectors each takes, its
// system areas and its free space.
//
// A file system's reader (fs/format.h, its mount) fills a Mount from a Disk
// and prints nothing; the sector map, the listings, d88get and the page all
// work from it, so none of them knows which file system they look at.
//
// What every reader guarantees (each says how in its own folder):
//   1. Every walk ends: a chain of clusters that loops, a folder that holds
//      itself, a directory that never ends are each cut where they repeat
//      or leave the disk, in time and memory proportional to the disk.
//   2. Nothing is read outside the disk: every sector is found by its ID
//      (Disk::findSector / findByChr); a missing one is a finding.
//   3. A file's bytes are exactly the format's: each claimed sector gives
//      `bytes` bytes from the start of its data, in order, and the file is
//      `size` bytes long; what the sectors do not deliver is a finding, and
//      is read as zeros (readMountedFile).
//   4. What is wrong is said with its evidence, naming the file and the
//      cluster or sector: never a silent short file.

#ifndef D88_FS_MOUNT_H
#define D88_FS_MOUNT_H

#include <cstdint>
#include <string>
#include <vector>

#include "fs/sector_map.h"

namespace d88 {

struct FileSystemFormat;

// A sector a file takes: where it is, the ID of the record to read, how many
// bytes of its data belong to the file, and which sector of the file it is.
struct ClaimedSector {
    SectorRef at;      // track and R
    SectorId id;       // the record's full ID (its size code included)
    int bytes = 0;     // from the start of its data
    int fileSector = 0;
};

// A system area: sectors the file system keeps for itself.
struct SystemArea {
    SectorRef at;
    SectorRole role;  // Reserved (a file may still cover it), Directory (never), or a
                      // foreign format's own: Boot, Table, IdSector, SystemArea
};

// What is wrong with a file, as bits.
enum FileFault : unsigned {
    FaultChainLoops = 1u << 0,        // its chain of clusters comes back to one it took
    FaultChainLeavesDisk = 1u << 1,   // ... or names a cluster past the disk's
    FaultChainBroken = 1u << 2,       // ... or leads to a cluster the table calls free or reserved
    FaultShorterThanSize = 1u << 3,   // its sectors hold fewer bytes than its size says
    FaultSharesClusters = 1u << 4,    // another file takes some of the same sectors
    FaultSectorMissing = 1u << 5,     // a sector of its chain is not on the disk
    FaultErrorSector = 1u << 6,       // it reads through a sector with an error status
    FaultSizePastChain = 1u << 7,     // its size field says more than its chain holds
    FaultBadEntry = 1u << 8,          // its entry holds values the format never writes
};

// A file's attributes, as its format stores them.
struct FileAttributes {
    const char* type = nullptr;  // the format's own type: "basic", "binary", "ascii",
                                 // "data", "machine_code", ...; null when it has none
    bool readOnly = false;
    bool hidden = false;
    bool system = false;
    bool archive = false;
    int loadAddress = -1;        // where it loads; -1 when not stored
    int execAddress = -1;        // where it starts; -1 when not stored
    std::string date;            // "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "HH:MM:SS" as far as
                                 // stored; empty when none
    int firstCluster = -1;       // its first cluster or block; -1 when none
    std::string raw;             // the attribute bytes as stored, in hex, for the curious
};

// A file or a folder, as its directory spells it.
struct MountedFile {
    int slot = -1;        // where its entry stands in its directory, from 0
    int parent = -1;      // the folder it is in (an index of Mount::files); -1 at the top
    bool folder = false;
    std::string name;     // its name's bytes: name and extension with their padding
                          // removed, joined by a dot, no dot for a blank extension
    std::string path;     // the names of its folders and its own, joined with '/'
    int64_t size = 0;     // the bytes it holds
    std::vector<ClaimedSector> sectors;  // where its bytes come from, in order
    FileAttributes attributes;
    unsigned faults = 0;  // FileFault bits
    std::string evidence; // what is wrong, in a few words ("cluster 12 leads back to 9")
};

struct Mount {
    const FileSystemFormat* format = nullptr;
    // The sectors the file system addresses on each track.
    ShapeOfTrack shape = nullptr;
    std::vector<SystemArea> system;
    std::vector<MountedFile> files;
    // False when the directory could not be read: the files are not known,
    // and neither is what is free.
    bool filesKnown = false;
    // True when the file system keeps an allocation table (or, for CP/M, the
    // directory's block lists) that says which sectors are free: only those
    // are free, and a sector it calls used that no file takes is unreached.
    // False when everything no file takes is free (this file system).
    bool freeByTable = false;
    std::vector<SectorRef> freeSectors;  // with freeByTable: the sectors the table calls free
    // The parameters the reader chose, where it had to (CP/M's disk
    // parameters, a FAT's geometry without a parameter block): empty when
    // the disk says them itself.
    std::string parameters;
    // What is wrong with the file system as a whole (its tables disagree, a
    // folder holds itself), in a few words; empty when nothing.
    std::string evidence;
};

// Maps `disk` as `mount` says: its shape, its system areas, the sectors its
// files claim; what nothing claims is free, or unreached, or unknown when
// the files are not known (fs/sector_map.h).
void mapMount(const Disk& disk, const Mount& mount, SectorMap* map);

// What reading a mounted file found.
struct FileRead {
    int64_t delivered = 0;  // bytes its sectors delivered, up to its size
    unsigned faults = 0;    // FaultSectorMissing, FaultErrorSector
    SectorRef firstFault{0, 0};  // the first sector missing or read with an error
};

// A mounted file's state, from its faults and what reading it found (the
// first that applies, worst first): "chain_damaged", "shares_clusters",
// "shorter_than_size", "sector_missing", "error_sector", "bad_entry" or
// "whole"; and the same in words for people.
const char* mountedStateKey(unsigned faults);
const char* mountedStateWords(unsigned faults);

// Reads the bytes of `file` from `disk` into `bytes` (its size; what its
// sectors do not deliver is zeros) and says what the reading found.
void readMountedFile(const Disk& disk, const MountedFile& file, std::vector<unsigned char>* bytes,
                     FileRead* read);

}  // namespace d88

#endif
