// SPDX-License-Identifier: MIT
// fat12_mount.cpp - reading a FAT12 disk's files and folders into a Mount.
//
// Files are listed as `find` lists them: each folder followed by what it
// holds. Every walk ends: a chain is cut where it repeats, leaves the disk
// or runs out of the budget all chains share (ChainWalker); a folder is read
// once, from clusters no other folder holds, and at most MaxFolderDepth
// folders deep (deeper than the system's 64-byte paths allow), so the
// folders being read at once hold no more than the disk's clusters.

#include <algorithm>
#include <cstdio>

#include "fs/fat12/fat12.h"
#include "fs/fat12/fat12_check.h"
#include "fs/fat12/fat12_entry.h"
#include "fs/fat12/fat12_layout.h"
#include "fs/fat12/fat12_table.h"
#include "fs/sector_check.h"

namespace d88 {

namespace {

constexpr int MaxFolderDepth = 32;
// All chains together take at most this many times the disk's clusters.
constexpr int ChainBudgetFactor = 4;
// Clusters a file's chain may hold past those its size needs before that
// is a finding: none. The last cluster's unused bytes are slack; a whole
// cluster more is one the system never leaves linked, and may hold bytes
// a damaged size field cut off.
constexpr int SpareClustersAllowed = 0;

std::string words(const char* pattern, long long a, long long b = 0, long long c = 0) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

void addEvidence(std::string* evidence, const std::string& text) {
    if (text.empty()) return;
    if (!evidence->empty()) *evidence += "; ";
    *evidence += text;
}

// A directory's bytes, and which of its sectors were read.
struct DirectoryBytes {
    std::vector<unsigned char> bytes;
    std::vector<bool> sectorRead;
    int sectorBytes = 0;
    std::string trouble;  // sectors missing or read through errors
};

class Fat12Reader {
public:
    // `table` read from `disk` under `layout`.
    Fat12Reader(const Disk& disk, const Fat12Layout& layout, const FatTable& table, Mount* mount)
        : disk_(disk), layout_(layout), mount_(mount), table_(table),
          walker_(table, ChainBudgetFactor) {}

    bool read();

private:
    struct Folder {
        int file;   // index in mount->files, -1 for the root
        int depth;
        std::vector<int> sectors;  // logical sectors
    };

    void addSystemAreas();
    void readSectors(const std::vector<int>& sectors, DirectoryBytes* directory);
    void readDirectory(const Folder& folder);
    void addEntry(const FatDirEntry& entry, int slot, const Folder& folder);
    void takeChain(int index, const Chain& chain);
    void claimCluster(int index, int cluster);
    void checkSize(MountedFile* file, const Chain& chain);
    void checkSectors(MountedFile* file);
    void openFolder(int index, int depth);
    bool isAncestor(int folder, int of) const;
    bool startsWithDot(int cluster);
    void findFreeSectors();
    SectorRef refOf(int n) const;
    const std::string& pathOf(int index) const { return mount_->files[size_t(index)].path; }

    const Disk& disk_;
    const Fat12Layout& layout_;
    Mount* mount_;
    const FatTable& table_;
    ChainWalker walker_;
    std::vector<int> owner_;  // per cluster: the file or folder that took it first, -1 none
};

SectorRef Fat12Reader::refOf(int n) const {
    FatSectorPlace place = placeOf(layout_, n);
    return SectorRef{place.track, place.id.r};
}

void Fat12Reader::addSystemAreas() {
    for (int n = 0; n < layout_.reservedSectors; n++)
        mount_->system.push_back(SystemArea{refOf(n), SectorRole::Boot});
    for (int r = layout_.sectorsPerTrack + 1; r <= layout_.track0Last; r++)
        mount_->system.push_back(SystemArea{SectorRef{0, r}, SectorRole::Boot});
    for (int n : table_.sectors())
        mount_->system.push_back(SystemArea{refOf(n), SectorRole::Table});
    for (int n = layout_.rootStart; n < layout_.dataStart; n++)
        mount_->system.push_back(SystemArea{refOf(n), SectorRole::Directory});
}

void Fat12Reader::readSectors(const std::vector<int>& sectors, DirectoryBytes* directory) {
    int bps = layout_.bytesPerSector;
    directory->sectorBytes = bps;
    directory->bytes.assign(sectors.size() * size_t(bps), 0);
    directory->sectorRead.assign(sectors.size(), false);
    int missing = 0, errors = 0;
    for (size_t i = 0; i < sectors.size(); i++) {
        bool error = false;
        directory->sectorRead[i] =
            readLogical(disk_, layout_, sectors[i], directory->bytes.data() + i * size_t(bps),
                        &error);
        FatSectorPlace place = placeOf(layout_, sectors[i]);
        if (!directory->sectorRead[i] && missing++ == 0)
            addEvidence(&directory->trouble,
                        words("sector %lld of track %lld is missing: its entries are unknown",
                              place.id.r, place.track));
        if (error && errors++ == 0)
            addEvidence(&directory->trouble, words("sector %lld of track %lld is read through "
                                                   "an error", place.id.r, place.track));
    }
    if (missing > 1)
        addEvidence(&directory->trouble, words("%lld sectors missing in all", missing));
}

bool Fat12Reader::read() {
    addSystemAreas();
    addEvidence(&mount_->evidence, table_.evidence());
    owner_.assign(size_t(layout_.lastCluster()) + 1, -1);

    Folder root{-1, 0, {}};
    for (int n = layout_.rootStart; n < layout_.dataStart; n++) root.sectors.push_back(n);
    DirectoryBytes probe;
    readSectors(root.sectors, &probe);
    if (std::none_of(probe.sectorRead.begin(), probe.sectorRead.end(), [](bool r) { return r; })) {
        addEvidence(&mount_->evidence, "no sector of the root directory is on the disk");
        return false;
    }
    mount_->filesKnown = true;
    readDirectory(root);
    mount_->freeByTable = true;
    findFreeSectors();
    return true;
}

void Fat12Reader::readDirectory(const Folder& folder) {
    DirectoryBytes directory;
    readSectors(folder.sectors, &directory);
    if (!directory.trouble.empty()) {
        std::string where = folder.file < 0 ? "the root directory"
                                            : "folder " + pathOf(folder.file);
        addEvidence(&mount_->evidence, where + ": " + directory.trouble);
    }
    int perSector = directory.sectorBytes / FatEntryBytes;
    int count = int(directory.bytes.size()) / FatEntryBytes;
    if (folder.file < 0) count = std::min(count, layout_.rootEntries);
    for (int slot = 0; slot < count; slot++) {
        if (!directory.sectorRead[size_t(slot / perSector)]) continue;
        FatDirEntry entry;
        decodeFatEntry(directory.bytes.data() + size_t(slot) * FatEntryBytes, &entry);
        if (entry.kind == FatEntryKind::End) break;
        // Deleted entries, the pieces of long names (the short name after
        // them is the file's), volume labels and "." and ".." are not files.
        if (entry.kind == FatEntryKind::File || entry.kind == FatEntryKind::Folder)
            addEntry(entry, slot, folder);
    }
}

void Fat12Reader::addEntry(const FatDirEntry& entry, int slot, const Folder& folder) {
    int index = int(mount_->files.size());
    mount_->files.emplace_back();
    MountedFile& file = mount_->files.back();
    file.slot = slot;
    file.parent = folder.file;
    file.folder = entry.kind == FatEntryKind::Folder;
    file.name = entry.name;
    file.path = folder.file < 0 ? entry.name : pathOf(folder.file) + "/" + entry.name;
    file.size = file.folder ? 0 : entry.size;
    FileAttributes& a = file.attributes;
    a.readOnly = entry.attributes & FatReadOnly;
    a.hidden = entry.attributes & FatHidden;
    a.system = entry.attributes & FatSystem;
    a.archive = entry.attributes & FatArchive;
    a.date = entry.date;
    a.firstCluster = entry.firstCluster;
    char raw[8];
    std::snprintf(raw, sizeof raw, "%02x", entry.attributes);
    a.raw = raw;
    if (entry.badName) {
        file.faults |= FaultBadEntry;
        addEvidence(&file.evidence, "its name holds a control byte or a '/', or starts with a space");
    }

    if (file.folder) {
        openFolder(index, folder.depth + 1);
        return;
    }
    Chain chain;
    if (entry.firstCluster != 0) walker_.walk(entry.firstCluster, &chain);
    MountedFile& walked = mount_->files[size_t(index)];
    walked.faults |= chain.faults;
    addEvidence(&walked.evidence, chain.evidence);
    takeChain(index, chain);
    checkSize(&mount_->files[size_t(index)], chain);
    checkSectors(&mount_->files[size_t(index)]);
}

bool Fat12Reader::isAncestor(int folder, int of) const {
    for (int at = of; at >= 0; at = mount_->files[size_t(at)].parent)
        if (at == folder) return true;
    return false;
}

// The system starts every folder with its "." entry; a cluster that does
// not is no folder's.
bool Fat12Reader::startsWithDot(int cluster) {
    std::vector<unsigned char> sector(size_t(layout_.bytesPerSector));
    bool error = false;
    FatDirEntry dot;
    if (readLogical(disk_, layout_, layout_.firstSectorOf(cluster), sector.data(), &error))
        decodeFatEntry(sector.data(), &dot);
    return dot.kind == FatEntryKind::Dot && dot.name == ".";
}

// A folder's clusters are the directory's: the map shows them so, and the
// folder lists them as its sectors (its size is 0: nothing is read). Its
// entries are read right away, before the rest of its parent's.
void Fat12Reader::openFolder(int index, int depth) {
    MountedFile& folder = mount_->files[size_t(index)];
    int first = folder.attributes.firstCluster;
    bool inRange = first >= 2 && first <= layout_.lastCluster();
    if (first == 0) {
        folder.faults |= FaultBadEntry;
        addEvidence(&folder.evidence, "a folder without a first cluster");
        return;
    }
    int holder = inRange ? owner_[size_t(first)] : -1;
    if (holder >= 0 && mount_->files[size_t(holder)].folder) {
        bool loop = isAncestor(holder, folder.parent);
        folder.faults |= loop ? FaultChainLoops : FaultSharesClusters;
        addEvidence(&folder.evidence, words("its first cluster %lld is folder ", first) +
                                          mount_->files[size_t(holder)].path +
                                          "'s: not read again");
        if (loop)
            addEvidence(&mount_->evidence, "folder " + folder.path + " holds itself or one of "
                                           "the folders it is in");
        return;
    }
    if (depth > MaxFolderDepth) {
        folder.faults |= FaultBadEntry;
        addEvidence(&folder.evidence, words("not read: deeper than %lld folders", MaxFolderDepth));
        return;
    }
    if (inRange && !startsWithDot(first)) {
        folder.faults |= FaultBadEntry;
        addEvidence(&folder.evidence, words("its cluster %lld does not start with the \".\" "
                                            "entry: not read as a folder", first));
        return;
    }
    Chain chain;
    walker_.walk(first, &chain);
    // Stop where the chain reaches a cluster another folder holds: its
    // entries are that folder's, and are read once.
    for (size_t i = 0; i < chain.clusters.size(); i++) {
        int other = owner_[size_t(chain.clusters[i])];
        if (other >= 0 && other != index && mount_->files[size_t(other)].folder) {
            chain.faults |= FaultChainBroken;
            chain.evidence =
                words("its chain runs into cluster %lld of folder ", chain.clusters[i]) +
                pathOf(other);
            chain.clusters.resize(i);
            break;
        }
    }
    folder.faults |= chain.faults;
    addEvidence(&folder.evidence, chain.evidence);
    takeChain(index, chain);
    Folder opened{index, depth, {}};
    for (int cluster : chain.clusters)
        for (int s = 0; s < layout_.sectorsPerCluster; s++) {
            int n = layout_.firstSectorOf(cluster) + s;
            opened.sectors.push_back(n);
            mount_->system.push_back(SystemArea{refOf(n), SectorRole::Directory});
        }
    if (!opened.sectors.empty()) readDirectory(opened);
}

void Fat12Reader::takeChain(int index, const Chain& chain) {
    MountedFile& file = mount_->files[size_t(index)];
    for (int cluster : chain.clusters) {
        claimCluster(index, cluster);
        for (int s = 0; s < layout_.sectorsPerCluster; s++) {
            FatSectorPlace place = placeOf(layout_, layout_.firstSectorOf(cluster) + s);
            ClaimedSector claimed;
            claimed.at = SectorRef{place.track, place.id.r};
            claimed.id = place.id;
            claimed.bytes = layout_.bytesPerSector;
            claimed.fileSector = int(file.sectors.size());
            file.sectors.push_back(claimed);
        }
    }
}

// A cluster two chains take is shared: both files say with whom, once.
void Fat12Reader::claimCluster(int index, int cluster) {
    int& owner = owner_[size_t(cluster)];
    if (owner < 0) {
        owner = index;
        return;
    }
    if (owner == index) return;
    MountedFile& file = mount_->files[size_t(index)];
    MountedFile& other = mount_->files[size_t(owner)];
    if (!(file.faults & FaultSharesClusters))
        addEvidence(&file.evidence, words("shares cluster %lld with ", cluster) + other.path);
    if (!(other.faults & FaultSharesClusters))
        addEvidence(&other.evidence, words("shares cluster %lld with ", cluster) + file.path);
    file.faults |= FaultSharesClusters;
    other.faults |= FaultSharesClusters;
}

// The size is the directory's. A chain that holds fewer bytes leaves the
// rest zeros, and says so; a size no disk of this layout holds is cut to
// the chain's bytes, so that nobody makes room for it.
void Fat12Reader::checkSize(MountedFile* file, const Chain& chain) {
    int64_t clusterBytes = layout_.clusterBytes();
    int64_t chainBytes = int64_t(chain.clusters.size()) * clusterBytes;
    int64_t diskBytes = int64_t(layout_.clusterCount) * clusterBytes;
    int64_t size = file->size;
    if (file->attributes.firstCluster == 0 && size > 0) {
        file->faults |= FaultBadEntry;
        addEvidence(&file->evidence, words("size %lld but no first cluster", size));
    }
    if (size > diskBytes) {
        file->faults |= FaultBadEntry | FaultShorterThanSize;
        addEvidence(&file->evidence, words("size %lld is more than the disk's %lld bytes of "
                                           "clusters: read as the chain's %lld",
                                           size, diskBytes, chainBytes));
        file->size = chainBytes;
        return;
    }
    if (size > chainBytes) {
        file->faults |= FaultShorterThanSize;
        addEvidence(&file->evidence,
                    words("size %lld but the chain holds %lld bytes", size, chainBytes));
        return;
    }
    int64_t needed = (size + clusterBytes - 1) / clusterBytes;
    if (int64_t(chain.clusters.size()) > needed + SpareClustersAllowed) {
        file->faults |= FaultBadEntry;
        addEvidence(&file->evidence, words("size %lld fills %lld of the chain's %lld clusters",
                                           size, needed, int64_t(chain.clusters.size())));
    }
}

// The sectors that hold the file's bytes: missing ones and ones read through
// errors are findings (the first of each is named).
void Fat12Reader::checkSectors(MountedFile* file) {
    int64_t at = 0;
    for (const ClaimedSector& claimed : file->sectors) {
        if (at >= file->size) break;
        at += claimed.bytes;
        SectorRecord record;
        bool found = disk_.findSector(claimed.at.track, claimed.id, &record);
        if (!found && !(file->faults & FaultSectorMissing)) {
            file->faults |= FaultSectorMissing;
            addEvidence(&file->evidence, words("sector %lld of track %lld is missing",
                                               claimed.at.sector, claimed.at.track));
        }
        if (found && isErrorStatus(record.status) && !(file->faults & FaultErrorSector)) {
            file->faults |= FaultErrorSector;
            addEvidence(&file->evidence, words("sector %lld of track %lld has an error (status "
                                               "0x%02llx)", claimed.at.sector, claimed.at.track,
                                               record.status));
        }
    }
}

// What the FAT calls free: its free clusters' sectors, and the sectors the
// file system never allocates (past its last whole cluster or its last
// sector, on a side it does not use), which the map has no other word for.
void Fat12Reader::findFreeSectors() {
    int spt = layout_.sectorsPerTrack;
    int clustersEnd = layout_.dataStart + layout_.clusterCount * layout_.sectorsPerCluster;
    for (int track = 0; track < TrackCount; track++) {
        if (disk_.trackOffset(track) == 0) continue;
        int cylinder = layout_.compact ? track : track / 2;
        int head = layout_.compact ? 0 : track % 2;
        for (int r = 1; r <= spt; r++) {
            int n = (cylinder * layout_.heads + head) * spt + r - 1;
            bool outside = head >= layout_.heads || n >= clustersEnd;
            if (!outside && n < layout_.dataStart) continue;
            if (!outside && !table_.isFree((n - layout_.dataStart) / layout_.sectorsPerCluster + 2))
                continue;
            mount_->freeSectors.push_back(SectorRef{track, r});
        }
    }
}

// A shape for a disk no layout fits: the size and count of the sectors
// track 1 holds, or 512-byte sectors, 9 to a track.
ShapeOfTrack shapeWithoutLayout(const Disk& disk) {
    Fat12Layout guess;
    guess.sizeCode = 2;
    guess.sectorsPerTrack = 9;
    SectorRecord record;
    int track;
    if (disk.findByChr(0, 1, 1, &record, &track) && record.id.n >= 0 && record.id.n <= 3) {
        int highest = 0;
        disk.visitRecords(track, [&](const SectorRecord& r) {
            if (r.id.n == record.id.n) highest = std::max(highest, r.id.r);
            return true;
        });
        guess.sizeCode = record.id.n;
        guess.sectorsPerTrack = std::clamp(highest, 1, FatMaxSectorsPerTrack);
    }
    return shapeOf(guess);
}

std::string parametersOf(const Disk& disk, const Fat12Layout& layout, bool fromBlock) {
    std::string text;
    if (!fromBlock) {
        const FatMediaLayout& row = *layout.mediaLayout;
        text = words("no parameter block: media byte 0x%02llx in the FAT, so ", row.media) +
               row.name +
               words(", %lld sectors per cluster, 2 FATs of %lld sectors, %lld root entries",
                     row.sectorsPerCluster, row.sectorsPerFat, row.rootEntries);
    }
    if (!layout.mixedTrack0) return text;
    // Say which records of track 0 have another size, and what they are.
    disk.visitRecords(0, [&](const SectorRecord& record) {
        if (record.id.c != 0 || record.id.h != 0 || record.id.n == layout.sizeCode) return true;
        bool bootsOwn = record.id.r > layout.sectorsPerTrack && record.id.r <= layout.track0Last;
        std::string role = record.id.r == 1 ? "logical sector 0 all the same (the boot)"
                           : bootsOwn       ? "past the track's logical sectors: the boot's"
                                            : "not the file system's size: not read";
        std::string size = record.id.n <= 7 ? words("%lld bytes", 128LL << record.id.n)
                                            : words("size code %lld", record.id.n);
        addEvidence(&text,
                    words("sector %lld of track 0 holds ", record.id.r) + size + ": " + role);
        return true;
    });
    return text;
}

}  // namespace

bool mountFat12(const Disk& disk, Mount* mount) {
    const FileSystemFormat* format = mount->format;
    *mount = Mount();
    mount->format = format;
    Fat12Layout layout;
    LayoutFinding finding;
    if (!findLayout(disk, &layout, &finding)) {
        mount->shape = shapeWithoutLayout(disk);
        mount->evidence = finding.evidence;
        return false;
    }
    mount->shape = shapeOf(layout);
    mount->parameters = parametersOf(disk, layout, finding.fromParameterBlock);
    addEvidence(&mount->evidence, finding.refusal);
    FatTable table;
    table.read(disk, layout);
    Fat12Reader reader(disk, layout, table, mount);
    return reader.read();
}

}  // namespace d88
