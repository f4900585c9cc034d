// SPDX-License-Identifier: MIT
// f_basic_mount.cpp - F-BASIC's files: the directory's entries, each with the
// sectors its chain of clusters takes in the allocation table.
//
// A file has no size field: it is every byte of the sectors its chain uses,
// all 8 of each cluster and, of its last, as many as the table's value says
// (nothing is trimmed, not even the 0x1a after an ASCII file's text).
//
// Every walk ends: the directory has 29 sectors; a chain is cut where it
// comes back to a cluster it took (so it is at most 152 clusters long), and
// where it leaves the disk or the table marks no cluster of a file.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "fs/f_basic/f_basic.h"
#include "fs/f_basic/f_basic_layout.h"
#include "fs/f_basic/machine_code.h"
#include "fs/sector_check.h"

namespace d88 {

namespace {

// A directory entry's fields.
constexpr int NameBytes = 8;
constexpr int ExtensionAt = 8, ExtensionBytes = 3;
constexpr int TypeAt = 11, AsciiFlagAt = 12, RandomFlagAt = 13, StartClusterAt = 14;
constexpr int DeletedEntry = 0x00;
constexpr int EndOfDirectory = 0xFF;
constexpr int FlagOff = 0x00, FlagOn = 0xFF;

enum FileType { BasicProgram = 0, DataFile = 1, MachineCode = 2 };
constexpr const char* MachineCodeWord = "machine_code";

// Adds a few words to `evidence`, after what it holds, with "; " between.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void addWords(std::string* evidence, const char* format, ...) {
    char words[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(words, sizeof words, format, arguments);
    va_end(arguments);
    if (!evidence->empty()) *evidence += "; ";
    *evidence += words;
}

// An error status's words, or its value.
std::string statusWords(int status) {
    const char* meaning = statusMeaning(status);
    char words[32];
    if (meaning == nullptr) std::snprintf(words, sizeof words, "status 0x%02x", status);
    return meaning != nullptr ? meaning : words;
}

SectorId idOf(const FBasicSector& at) {
    return SectorId{at.c, at.h, at.r, FBasicSizeCode};
}

// The records of the disk's sectors, each looked up once however many
// chains run through it: a walk costs what the disk holds.
class SectorLookup {
public:
    explicit SectorLookup(const Disk& disk) : disk_(disk) {}

    const Disk& disk() const { return disk_; }

    // The record of the sector at `at` (on the disk's 80 tracks); null when
    // the disk lacks it.
    const SectorRecord* find(const FBasicSector& at) {
        size_t index = size_t(at.track() * FBasicSectorsPerTrack + at.r - 1);
        if (state_[index] == Unknown)
            state_[index] = disk_.findSector(at.track(), idOf(at), &records_[index]) ? Found
                                                                                      : Missing;
        return state_[index] == Found ? &records_[index] : nullptr;
    }

private:
    enum State : unsigned char { Unknown, Found, Missing };
    static constexpr size_t Sectors = size_t(FBasicCylinders * FBasicHeads * FBasicSectorsPerTrack);

    const Disk& disk_;
    std::vector<State> state_ = std::vector<State>(Sectors, Unknown);
    std::vector<SectorRecord> records_ = std::vector<SectorRecord>(Sectors);
};

// Reads the system's sector `at` (`what` it is) into `dest`: the bytes it
// delivered, 0 when it is missing. What is wrong goes to `evidence`; a sector
// read with an error is used all the same, since nothing better is there.
int readSystemSector(const Disk& disk, const FBasicSector& at, const char* what,
                     unsigned char* dest, std::string* evidence) {
    SectorRecord record;
    if (!disk.findSector(at.track(), idOf(at), &record)) {
        addWords(evidence, "%s, sector %d of track %d, is missing", what, at.r, at.track());
        return 0;
    }
    int got = disk.readData(record, dest, FBasicSectorBytes);
    if (got < FBasicSectorBytes)
        addWords(evidence, "%s, sector %d of track %d, holds %d of its %d bytes", what, at.r,
                 at.track(), got, FBasicSectorBytes);
    if (isErrorStatus(record.status))
        addWords(evidence, "%s, sector %d of track %d, was read with an error (%s)", what, at.r,
                 at.track(), statusWords(record.status).c_str());
    return got;
}

// A table missing from its track may be on another, where a dump of one
// side stored without gaps keeps it: this reader lays out both sides.
void noteTableElsewhere(const Disk& disk, const FBasicSector& at, std::string* evidence) {
    SectorRecord record;
    int track;
    if (disk.findByChr(at.c, at.h, at.r, &record, &track) && track != at.track())
        addWords(evidence, "a sector with its ID is on track %d: the disk is stored one side "
                 "only, which F-BASIC's 2D layout does not fit", track);
}

void addSystemAreas(Mount* mount) {
    for (int r = 1; r <= FBasicSectorsPerTrack; r++) {
        SectorRole head0 = r == FBasicBootSector ? SectorRole::Boot
                           : r == FBasicIdSector ? SectorRole::IdSector
                                                 : SectorRole::SystemArea;
        mount->system.push_back(SystemArea{SectorRef{0, r}, head0});
        mount->system.push_back(SystemArea{SectorRef{1, r}, SectorRole::SystemArea});
        SectorRole table = r == FBasicTableSector                ? SectorRole::Table
                           : r < FBasicDirectoryFirstSector ? SectorRole::SystemArea
                                                            : SectorRole::Directory;
        FBasicSector tableSide{FBasicTableCylinder, 0, r};
        FBasicSector directorySide{FBasicDirectoryCylinder, 1, r};
        mount->system.push_back(SystemArea{SectorRef{tableSide.track(), r}, table});
        mount->system.push_back(SystemArea{SectorRef{directorySide.track(), r},
                                           SectorRole::Directory});
    }
}

// The table's byte for each cluster, and what it makes of the disk: the
// sectors of free clusters are free, those of reserved ones the system's.
void readClusterCodes(const unsigned char* table, std::vector<int>* codes, Mount* mount) {
    codes->assign(size_t(FBasicClusters), FBasicCodes.free);
    for (int cluster = 0; cluster < FBasicClusters; cluster++) {
        int code = table[FBasicTableStart + cluster];
        (*codes)[size_t(cluster)] = code;
        if (code != FBasicCodes.free && code != FBasicCodes.reserved) continue;
        for (int i = 0; i < FBasicSectorsPerCluster; i++) {
            FBasicSector at = clusterSector(cluster, i);
            SectorRef ref{at.track(), at.r};
            if (code == FBasicCodes.free)
                mount->freeSectors.push_back(ref);
            else
                mount->system.push_back(SystemArea{ref, SectorRole::SystemArea});
        }
    }
}

// A field's bytes without the spaces (or zeros) that pad it.
std::string unpadded(const unsigned char* field, int size) {
    while (size > 0 && (field[size - 1] == ' ' || field[size - 1] == 0x00)) size--;
    return std::string(reinterpret_cast<const char*>(field), size_t(size));
}

// The format's word for a file's type; null for a type it never writes.
const char* typeWord(int type, int asciiFlag) {
    switch (type) {
        case BasicProgram: return asciiFlag == FlagOn ? "ascii" : "basic";
        case DataFile: return "data";
        case MachineCode: return MachineCodeWord;
        default: return nullptr;
    }
}

// The file entry `entry` at `slot` names, its sectors not yet claimed.
MountedFile fileOfEntry(const unsigned char* entry, int slot) {
    MountedFile file;
    file.slot = slot;
    file.name = unpadded(entry, NameBytes);
    std::string extension = unpadded(entry + ExtensionAt, ExtensionBytes);
    if (!extension.empty()) file.name += "." + extension;
    file.path = file.name;
    int type = entry[TypeAt], ascii = entry[AsciiFlagAt], random = entry[RandomFlagAt];
    file.attributes.type = typeWord(type, ascii);
    file.attributes.firstCluster = entry[StartClusterAt];
    char raw[16];
    std::snprintf(raw, sizeof raw, "%02x %02x %02x", type, ascii, random);
    file.attributes.raw = raw;
    if (unpadded(entry, NameBytes).empty()) {
        file.faults |= FaultBadEntry;
        addWords(&file.evidence, "its name is blank");
    }
    if (file.attributes.type == nullptr) {
        file.faults |= FaultBadEntry;
        addWords(&file.evidence, "file type %d, which F-BASIC never writes", type);
    }
    for (int flag : {ascii, random})
        if (flag != FlagOff && flag != FlagOn) {
            file.faults |= FaultBadEntry;
            addWords(&file.evidence, "a flag of 0x%02x, where F-BASIC writes 0x00 or 0xff", flag);
            break;
        }
    return file;
}

// The walk of the chains: which file took each cluster first.
struct ChainWalk {
    SectorLookup& sectors;
    const std::vector<int>& codes;
    std::vector<int> owner = std::vector<int>(size_t(FBasicClusters), -1);
};

// Takes the sectors of `cluster` for `file`, of which the first `used` hold
// its bytes, noting the ones the disk lacks or read with an error. The rest
// of a last cluster is the file's too, holding none of its bytes: no other
// file may take it, and the table does not call it free.
void claimCluster(SectorLookup& sectors, int cluster, int used, MountedFile* file) {
    for (int i = 0; i < FBasicSectorsPerCluster; i++) {
        FBasicSector at = clusterSector(cluster, i);
        ClaimedSector claimed;
        claimed.at = SectorRef{at.track(), at.r};
        claimed.id = idOf(at);
        claimed.bytes = i < used ? FBasicSectorBytes : 0;
        claimed.fileSector = int(file->sectors.size());
        file->sectors.push_back(claimed);
        file->size += claimed.bytes;
        if (claimed.bytes == 0) continue;
        const SectorRecord* found = sectors.find(at);
        if (found == nullptr) {
            if (!(file->faults & FaultSectorMissing))
                addWords(&file->evidence, "sector %d of track %d (cluster %d) is missing", at.r,
                         at.track(), cluster);
            file->faults |= FaultSectorMissing;
            continue;
        }
        const SectorRecord& record = *found;
        if (record.dataLength < FBasicSectorBytes && !(file->faults & FaultSectorMissing)) {
            addWords(&file->evidence, "sector %d of track %d (cluster %d) holds %d of its %d bytes",
                     at.r, at.track(), cluster, record.dataLength, FBasicSectorBytes);
            file->faults |= FaultSectorMissing;
        }
        if (isErrorStatus(record.status) && !(file->faults & FaultErrorSector)) {
            addWords(&file->evidence, "sector %d of track %d (cluster %d) has an error (%s)", at.r,
                     at.track(), cluster, statusWords(record.status).c_str());
            file->faults |= FaultErrorSector;
        }
    }
}

// Notes that files `a` and `b` both take `cluster`, once for each file.
void noteShared(std::vector<MountedFile>& files, int a, int b, int cluster) {
    const int pair[2] = {a, b};
    for (int i = 0; i < 2; i++) {
        MountedFile& file = files[size_t(pair[i])];
        if (file.faults & FaultSharesClusters) continue;
        file.faults |= FaultSharesClusters;
        addWords(&file.evidence, "shares cluster %d with %s", cluster,
                 files[size_t(pair[1 - i])].name.c_str());
    }
}

// Why the chain cannot go on at `cluster`, which `from` leads to (-1: the
// file starts there); false when it can.
bool chainEnds(const ChainWalk& walk, int from, int cluster, const std::vector<char>& taken,
               MountedFile* file) {
    char where[48];
    if (from < 0)
        std::snprintf(where, sizeof where, "it starts at cluster %d", cluster);
    else
        std::snprintf(where, sizeof where, "cluster %d leads to cluster %d", from, cluster);
    if (cluster >= FBasicClusters) {
        file->faults |= FaultChainLeavesDisk;
        addWords(&file->evidence, "%s, past the disk's %d", where, FBasicClusters);
        return true;
    }
    if (taken[size_t(cluster)]) {
        file->faults |= FaultChainLoops;
        addWords(&file->evidence, "cluster %d leads back to cluster %d", from, cluster);
        return true;
    }
    int code = walk.codes[size_t(cluster)];
    char marks[48];
    if (code == FBasicCodes.free)
        std::snprintf(marks, sizeof marks, "free");
    else if (code == FBasicCodes.reserved)
        std::snprintf(marks, sizeof marks, "reserved");
    else if (code > FBasicCodes.lastHigh)
        std::snprintf(marks, sizeof marks, "0x%02x, a value it never holds", code);
    else
        return false;
    file->faults |= FaultChainBroken;
    addWords(&file->evidence, "%s, which the table marks %s", where, marks);
    return true;
}

// Follows the chain of file `index` from its first cluster, claiming the
// sectors each cluster uses.
void walkChain(ChainWalk& walk, std::vector<MountedFile>& files, int index) {
    MountedFile* file = &files[size_t(index)];
    std::vector<char> taken(size_t(FBasicClusters), 0);
    int from = -1;
    int cluster = file->attributes.firstCluster;
    while (!chainEnds(walk, from, cluster, taken, file)) {
        taken[size_t(cluster)] = 1;
        int& owner = walk.owner[size_t(cluster)];
        if (owner < 0)
            owner = index;
        else
            noteShared(files, owner, index, cluster);
        int code = walk.codes[size_t(cluster)];
        bool last = isLastCluster(FBasicCodes, code);
        claimCluster(walk.sectors, cluster,
                     last ? code - FBasicCodes.lastLow + 1 : FBasicSectorsPerCluster, file);
        if (last) break;
        from = cluster;
        cluster = code;
    }
}

// A file's bytes, read a sector at a time as they are wanted: the sectors
// that hold its bytes come first among its claims, in order.
struct FileBytes {
    SectorLookup& sectors;
    const MountedFile& file;
    int sector = -1;  // the one `data` holds
    int got = 0;      // bytes of it read
    unsigned char data[FBasicSectorBytes] = {};

    // False when the byte at `offset` is not on the disk.
    bool byteAt(int64_t offset, unsigned char* byte) {
        int index = int(offset / FBasicSectorBytes);
        if (index != sector) {
            sector = index;
            got = 0;
            const ClaimedSector& claimed = file.sectors[size_t(index)];
            FBasicSector at{claimed.id.c, claimed.id.h, claimed.id.r};
            if (const SectorRecord* record = sectors.find(at))
                got = sectors.disk().readData(*record, data, FBasicSectorBytes);
        }
        int at = int(offset % FBasicSectorBytes);
        if (at >= got) return false;
        *byte = data[at];
        return true;
    }

    static bool readHeader(void* context, int64_t offset, unsigned char* dest) {
        FileBytes* bytes = static_cast<FileBytes*>(context);
        for (int i = 0; i < BlockHeaderBytes; i++)
            if (!bytes->byteAt(offset + i, dest + i)) return false;
        return true;
    }
};

// A machine-code file's load and start addresses, from the blocks SAVEM
// writes at its head; left unknown when its bytes do not hold them.
void readAddresses(SectorLookup& sectors, MountedFile* file) {
    FileBytes bytes{sectors, *file, -1, 0, {}};
    MachineCodeHeader header;
    if (!readMachineCodeHeader(file->size, FileBytes::readHeader, &bytes, &header)) return;
    file->attributes.loadAddress = header.loadAddress;
    file->attributes.execAddress = header.execAddress;
}

// Reads the directory's entries into `mount`: false when not one sector of
// it could be read.
bool readDirectory(const Disk& disk, Mount* mount) {
    unsigned char data[FBasicSectorBytes];
    for (int index = 0; index < FBasicDirectorySectors; index++) {
        FBasicSector at = directorySector(index);
        int entries = readSystemSector(disk, at, "the directory", data, &mount->evidence) /
                      FBasicEntryBytes;
        for (int k = 0; k < entries; k++) {
            const unsigned char* entry = data + k * FBasicEntryBytes;
            if (entry[0] == EndOfDirectory) return true;
            if (entry[0] == DeletedEntry) continue;
            mount->files.push_back(fileOfEntry(entry, index * FBasicEntriesPerSector + k));
        }
        if (entries < FBasicEntriesPerSector) {
            if (index == 0 && entries == 0) return false;
            addWords(&mount->evidence, "entries from slot %d on are not known",
                     index * FBasicEntriesPerSector + entries);
            return true;
        }
    }
    return true;
}

}  // namespace

TrackShape fBasicTrackShape(int track) {
    TrackShape shape;
    shape.c = track / FBasicHeads;
    shape.h = track % FBasicHeads;
    shape.n = FBasicSizeCode;
    // A 2D disk has 40 cylinders: what lies past them is no part of it.
    if (track < FBasicCylinders * FBasicHeads) shape.last = FBasicSectorsPerTrack;
    return shape;
}

bool mountFBasic(const Disk& disk, Mount* mount) {
    const FileSystemFormat* format = mount->format;
    *mount = Mount();
    mount->format = format;
    mount->shape = fBasicTrackShape;
    addSystemAreas(mount);
    unsigned char table[FBasicSectorBytes];
    FBasicSector tableAt{FBasicTableCylinder, 0, FBasicTableSector};
    if (readSystemSector(disk, tableAt, "the allocation table", table, &mount->evidence) <
        FBasicSectorBytes) {
        noteTableElsewhere(disk, tableAt, &mount->evidence);
        return false;
    }
    if (!fBasicTableStarts(table))
        addWords(&mount->evidence, "the allocation table starts %02x %02x %02x %02x %02x, "
                 "not 00 ff ff ff ff", table[0], table[1], table[2], table[3], table[4]);
    std::vector<int> codes;
    readClusterCodes(table, &codes, mount);
    mount->freeByTable = true;
    if (!readDirectory(disk, mount)) return false;
    mount->filesKnown = true;
    SectorLookup sectors(disk);
    ChainWalk walk{sectors, codes};
    for (size_t i = 0; i < mount->files.size(); i++) walkChain(walk, mount->files, int(i));
    for (MountedFile& file : mount->files)
        if (file.attributes.type == MachineCodeWord) readAddresses(sectors, &file);
    return true;
}

}  // namespace d88
