// SPDX-License-Identifier: MIT
// n88_mount.cpp - reading an N88-BASIC disk's files: the directory on the
// system track, each file's chain of clusters in the allocation table.
//
// An entry is 16 bytes:
//   0   6  name, padded with spaces; a first byte 0x00 marks a deleted
//          entry (and on some PC-6001 disks a slot never used), 0xFF a slot
//          never used
//   6   3  extension, padded with spaces
//   9   1  attribute: 0x80 a BASIC program in its tokenised form (seen on
//          real disks), 0x01 a machine-code file, neither an ASCII file
//          (BASIC saved as text, or data); 0x10 write-protected. Other bits
//          (edit protection, read-after-write) are kept in `raw` only.
//  10   1  first cluster
//  11   5  unused
// A file has no size field: it is every byte of the sectors its chain
// uses, the last cluster's value counting how many of its sectors. ASCII
// files end with a 0x1A mark and the rest of their last sector; nothing
// is trimmed.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fs/n88_basic/n88_basic.h"
#include "fs/n88_basic/n88_layout.h"
#include "fs/sector_check.h"
#include "fs/sector_reads.h"

namespace d88 {

namespace {

constexpr int EntryNameBytes = 6;
constexpr int EntryExtensionBytes = 3;
constexpr int EntryAttribute = 9;
constexpr int EntryStart = 10;
constexpr int EntryDeleted = 0x00;
constexpr int EntryUnused = 0xFF;
constexpr int AttributeBinary = 0x01;
constexpr int AttributeWriteProtected = 0x10;
constexpr int AttributeBasic = 0x80;

// Adds a few words to `evidence`, after a "; " when it holds some already.
#if defined(__GNUC__)
void note(std::string* evidence, const char* format, ...) __attribute__((format(printf, 2, 3)));
#endif
void note(std::string* evidence, const char* format, ...) {
    char words[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(words, sizeof words, format, args);
    va_end(args);
    if (!evidence->empty()) *evidence += "; ";
    *evidence += words;
}

// What a disk of `layout` needs to read it.
struct N88Disk {
    const Disk& disk;
    const N88Layout& layout;
    N88Placement placement;
    const unsigned char* table;
    TableCodes codes;

    int systemTrack() const {
        return n88Track(placement, layout.systemCylinder, layout.systemHead);
    }
};

std::string describe(const N88Layout& layout, const N88Placement& placement) {
    char text[192];
    std::snprintf(text, sizeof text,
                  "%s: %d cylinders, %d side%s, %d sectors of 256 bytes; system track at "
                  "cylinder %d side %d; %d clusters of %d sectors%s",
                  layout.name, layout.cylinders, layout.heads, layout.heads == 1 ? "" : "s",
                  layout.sectorsPerTrack, layout.systemCylinder, layout.systemHead,
                  layout.clusters, layout.sectorsPerCluster,
                  placement.packed ? "; one side stored without gaps" : "");
    return text;
}

// What is wrong with the tables: a copy missing, differing, read with an
// error; a value the format never writes.
void noteTables(const N88Disk& n88, const N88Tables& tables, Mount* mount) {
    const N88Layout& layout = n88.layout;
    for (int i = 0; i < N88TableCopies; i++) {
        int r = layout.firstTable + i;
        if (!tables.read[i])
            note(&mount->evidence, "table sector %d of track %d is missing", r, n88.systemTrack());
        else if (std::memcmp(tables.copies[i], n88.table, size_t(layout.clusters)) != 0)
            note(&mount->evidence, "the table in sector %d of track %d differs from the one read",
                 r, n88.systemTrack());
        if (tables.read[i] && tables.error[i])
            note(&mount->evidence, "table sector %d of track %d is stored with an error status", r,
                 n88.systemTrack());
    }
    for (int k = 0; k < layout.clusters; k++) {
        int value = n88.table[k];
        if (value == N88Free || value == N88Reserved || isLastCluster(n88.codes, value) ||
            value < layout.clusters)
            continue;
        note(&mount->evidence, "cluster %d holds 0x%02x in the table, a value the format never writes",
             k, value);
        break;
    }
}

SectorRef sectorOf(const N88Disk& n88, const N88ClusterPlace& place, int i) {
    return SectorRef{n88Track(n88.placement, place.c, place.h), place.firstSector + i};
}

// The system track's sectors by role, and the clusters the table reserves
// elsewhere (the boot sector and the system's code on a system disk).
void addSystemAreas(const N88Disk& n88, Mount* mount) {
    const N88Layout& layout = n88.layout;
    int track = n88.systemTrack();
    for (int r = 1; r <= layout.sectorsPerTrack; r++) {
        SectorRole role = SectorRole::SystemArea;
        if (r >= layout.directoryFirst && r <= layout.directoryLast) role = SectorRole::Directory;
        else if (r == layout.idSector) role = SectorRole::IdSector;
        else if (r >= layout.firstTable && r < layout.firstTable + N88TableCopies)
            role = SectorRole::Table;
        mount->system.push_back(SystemArea{SectorRef{track, r}, role});
    }
    int own = n88SystemCluster(layout);
    for (int k = 0; k < layout.clusters; k++) {
        if (n88.table[k] != N88Reserved || (k >= own && k < own + n88ClustersPerSide(layout)))
            continue;
        N88ClusterPlace place = n88ClusterPlace(layout, k);
        for (int i = 0; i < layout.sectorsPerCluster; i++) {
            SectorRef at = sectorOf(n88, place, i);
            bool boot = place.c == 0 && place.h == 0 && at.sector == 1;
            mount->system.push_back(SystemArea{at, boot ? SectorRole::Boot : SectorRole::SystemArea});
        }
    }
}

void addFreeSectors(const N88Disk& n88, Mount* mount) {
    mount->freeByTable = true;
    for (int k = 0; k < n88.layout.clusters; k++) {
        if (n88.table[k] != N88Free) continue;
        N88ClusterPlace place = n88ClusterPlace(n88.layout, k);
        for (int i = 0; i < n88.layout.sectorsPerCluster; i++)
            mount->freeSectors.push_back(sectorOf(n88, place, i));
    }
}

// The part of a name field before its first NUL, without the spaces that
// pad it.
std::string fieldText(const unsigned char* field, int size) {
    int length = 0;
    while (length < size && field[length] != 0x00) length++;
    while (length > 0 && field[length - 1] == ' ') length--;
    return std::string(reinterpret_cast<const char*>(field), size_t(length));
}

MountedFile fileOf(const unsigned char* entry, int slot) {
    MountedFile file;
    file.slot = slot;
    std::string name = fieldText(entry, EntryNameBytes);
    std::string extension = fieldText(entry + EntryNameBytes, EntryExtensionBytes);
    file.name = extension.empty() ? name : name + "." + extension;
    file.path = file.name;
    if (hasControlBytes(entry, EntryNameBytes + EntryExtensionBytes)) {
        file.faults |= FaultBadEntry;
        note(&file.evidence, "its name holds control bytes");
    } else if (name.empty()) {
        file.faults |= FaultBadEntry;
        note(&file.evidence, "its name is blank");
    }
    int attribute = entry[EntryAttribute];
    FileAttributes& attributes = file.attributes;
    attributes.type = (attribute & AttributeBinary) ? "binary"
                      : (attribute & AttributeBasic) ? "basic"
                                                     : "ascii";
    attributes.readOnly = (attribute & AttributeWriteProtected) != 0;
    attributes.firstCluster = entry[EntryStart];
    char raw[4];
    std::snprintf(raw, sizeof raw, "%02x", attribute);
    attributes.raw = raw;
    return file;
}

// A file's clusters in order, and how many sectors of each it uses.
struct Chain {
    std::vector<int> clusters;
    std::vector<int> sectorsUsed;
};

const char* tableWord(int value) { return value == N88Free ? "free" : "reserved"; }

// Follows the chain from `start`, marking each cluster seen by `fileIndex`
// in `seenBy`: it ends at a last cluster, or where it loops, leaves the
// disk, or leads to a cluster the table does not give a file; at most once
// through each cluster.
void walkChain(const N88Disk& n88, int start, int fileIndex, std::vector<int>& seenBy,
               MountedFile* file, Chain* chain) {
    const N88Layout& layout = n88.layout;
    if (start >= layout.clusters) {
        file->faults |= FaultChainLeavesDisk;
        note(&file->evidence, "it starts at cluster %d, past the disk's %d", start, layout.clusters);
        return;
    }
    if (n88.table[start] == N88Free || n88.table[start] == N88Reserved) {
        file->faults |= FaultChainBroken;
        note(&file->evidence, "it starts at cluster %d, which the table calls %s", start,
             tableWord(n88.table[start]));
        return;
    }
    int cluster = start;
    for (;;) {
        seenBy[size_t(cluster)] = fileIndex;
        chain->clusters.push_back(cluster);
        int value = n88.table[cluster];
        if (isLastCluster(n88.codes, value)) {
            chain->sectorsUsed.push_back(value - N88LastBase);
            return;
        }
        chain->sectorsUsed.push_back(layout.sectorsPerCluster);
        if (!isNextCluster(n88.codes, value, N88ClusterLimit)) {
            file->faults |= FaultChainBroken;
            note(&file->evidence, "cluster %d holds 0x%02x, neither a next cluster nor a last one",
                 cluster, value);
            return;
        }
        if (value >= layout.clusters) {
            file->faults |= FaultChainLeavesDisk;
            note(&file->evidence, "cluster %d leads to cluster %d, past the disk's %d", cluster,
                 value, layout.clusters);
            return;
        }
        if (seenBy[size_t(value)] == fileIndex) {
            file->faults |= FaultChainLoops;
            note(&file->evidence, "cluster %d leads back to cluster %d", cluster, value);
            return;
        }
        if (n88.table[value] == N88Free || n88.table[value] == N88Reserved) {
            file->faults |= FaultChainBroken;
            note(&file->evidence, "cluster %d leads to cluster %d, which the table calls %s",
                 cluster, value, tableWord(n88.table[value]));
            return;
        }
        cluster = value;
    }
}

// Claims the sectors of `chain` for `file`, each whether or not it is
// there, and says which are missing or stored with an error. The sectors of
// the last cluster past those the file uses are its own too (the table
// gives the whole cluster to it), but none of their bytes are the file's.
void claimSectors(const N88Disk& n88, const Chain& chain, MountedFile* file) {
    bool missingNoted = false, errorNoted = false;
    int64_t used = 0;
    for (size_t k = 0; k < chain.clusters.size(); k++) {
        N88ClusterPlace place = n88ClusterPlace(n88.layout, chain.clusters[k]);
        for (int i = 0; i < n88.layout.sectorsPerCluster; i++) {
            bool inUse = i < chain.sectorsUsed[k];
            ClaimedSector claimed;
            claimed.at = sectorOf(n88, place, i);
            claimed.id = SectorId{place.c, place.h, claimed.at.sector, N88SizeCode};
            claimed.bytes = inUse ? N88SectorBytes : 0;
            claimed.fileSector = int(file->sectors.size());
            file->sectors.push_back(claimed);
            if (!inUse) continue;
            used++;
            SectorRecord record;
            bool found = n88.disk.findSector(claimed.at.track, claimed.id, &record);
            if (!found || record.dataLength < N88SectorBytes) {
                file->faults |= FaultSectorMissing;
                if (!missingNoted)
                    note(&file->evidence, "sector %d of track %d is %s", claimed.at.sector,
                         claimed.at.track, found ? "stored short" : "missing");
                missingNoted = true;
            } else if (isErrorStatus(record.status)) {
                file->faults |= FaultErrorSector;
                if (!errorNoted)
                    note(&file->evidence, "it reads through sector %d of track %d, stored with an "
                         "error status", claimed.at.sector, claimed.at.track);
                errorNoted = true;
            }
        }
    }
    file->size = used * N88SectorBytes;
}

void noteShared(MountedFile* file, int cluster, const MountedFile& other) {
    if (!(file->faults & FaultSharesClusters))
        note(&file->evidence, "it shares cluster %d with %s", cluster, other.name.c_str());
    file->faults |= FaultSharesClusters;
}

// Walks every file's chain; a cluster two files reach is shared by both.
void walkFiles(const N88Disk& n88, std::vector<MountedFile>& files) {
    size_t count = size_t(n88.layout.clusters);
    std::vector<int> seenBy(count, -1), owner(count, -1);
    for (size_t f = 0; f < files.size(); f++) {
        Chain chain;
        walkChain(n88, files[f].attributes.firstCluster, int(f), seenBy, &files[f], &chain);
        for (int cluster : chain.clusters) {
            int& first = owner[size_t(cluster)];
            if (first < 0) {
                first = int(f);
                continue;
            }
            noteShared(&files[f], cluster, files[size_t(first)]);
            noteShared(&files[size_t(first)], cluster, files[f]);
        }
        claimSectors(n88, chain, &files[f]);
    }
}

// Reads the entries of the directory's sectors; false when none could be
// read.
bool readDirectory(const N88Disk& n88, Mount* mount) {
    const N88Layout& layout = n88.layout;
    std::string missing;
    int read = 0;
    for (int r = layout.directoryFirst; r <= layout.directoryLast; r++) {
        unsigned char sector[N88SectorBytes];
        SectorRecord record;
        int track;
        int got = readById(n88.disk, layout.systemCylinder, layout.systemHead, r, sector,
                           N88SectorBytes, &record, &track);
        if (got != N88SectorBytes || record.id.n != N88SizeCode) {
            missing += (missing.empty() ? "" : ", ") + std::to_string(r);
            continue;
        }
        read++;
        if (isErrorStatus(record.status))
            note(&mount->evidence, "directory sector %d of track %d is stored with an error status",
                 r, track);
        int firstSlot = (r - layout.directoryFirst) * (N88SectorBytes / N88EntryBytes);
        for (int i = 0; i < N88SectorBytes / N88EntryBytes; i++) {
            const unsigned char* entry = sector + i * N88EntryBytes;
            if (entry[0] == EntryDeleted || entry[0] == EntryUnused) continue;
            mount->files.push_back(fileOf(entry, firstSlot + i));
        }
    }
    if (!missing.empty())
        note(&mount->evidence, "directory sector%s %s of track %d missing or not of 256 bytes",
             missing.find(',') == std::string::npos ? "" : "s", missing.c_str(), n88.systemTrack());
    return read > 0;
}

}  // namespace

bool mountN88Basic(const Disk& disk, Mount* mount) {
    const FileSystemFormat* format = mount->format;
    *mount = Mount();
    mount->format = format;
    N88Placement placement;
    N88Tables tables;
    if (!chooseN88Placement(disk, &placement, &tables)) {
        mount->shape = n88Shape(placement);
        mount->evidence =
            "no system track of a 2D, 1D, 2DD or 2HD disk holds two agreeing allocation tables "
            "that reserve it";
        return false;
    }
    const N88Layout& layout = N88Layouts[placement.layout];
    N88Disk n88{disk, layout, placement, tables.copies[tables.chosen], n88Codes(layout)};
    mount->shape = n88Shape(placement);
    mount->parameters = describe(layout, placement);
    noteTables(n88, tables, mount);
    addSystemAreas(n88, mount);
    addFreeSectors(n88, mount);
    mount->filesKnown = readDirectory(n88, mount);
    if (!mount->filesKnown) {
        mount->files.clear();
        return false;
    }
    walkFiles(n88, mount->files);
    return true;
}

}  // namespace d88
