// SPDX-License-Identifier: MIT
// hu_mount.cpp - reading a Hu-BASIC disk's files: its allocation table, its
// directory and its folders, and the chain of clusters of each file.
//
// The table has one byte per cluster: 0x00 free; 0x80 to 0x8F a file's last
// cluster, whose low nibble is the last of its 16 sectors the file uses;
// any other value the number of the file's next cluster (on 2HD with its
// high part, hu_layout.h). A file is as long as its entry's size field, or
// where that is 0 (ASCII files store 0) every byte of the sectors its chain
// uses. Its last cluster is all its own, so it claims that cluster's
// unused sectors too, with no bytes of it in them: the map shows them as
// the file's, not as used sectors no file reaches.
//
// A folder (mode 0x80) keeps its own entries, laid out as the disk's
// directory, in the sectors of its chain, up to an end marker (0xFF) as the
// directory does: that is how the format lays out the directory it has,
// and no folder was at hand on a real disk to show otherwise. An entry
// named "." or ".." that leads to a folder being read is a link back, not a
// file.
//
// Every walk is bounded: a chain takes each cluster at most once, a
// cluster is read as a folder's entries at most once (so folders nest at
// most as deep as there are clusters), and the files together claim at
// most MaxClaimsPerSector times the disk's sectors, however many entries
// name the same chain.

#include <cstdio>
#include <string>
#include <vector>

#include "fs/hu_basic/hu_basic.h"
#include "fs/hu_basic/hu_entry.h"
#include "fs/hu_basic/hu_layout.h"
#include "fs/sector_check.h"
#include "fs/text_append.h"

namespace d88 {

namespace {

constexpr int MaxClaimsPerSector = 8;
constexpr int MaxFoldersNamed = 4;  // in the disk's evidence; each folder names its own

enum class SectorState { Good, Error, Missing };

void addEvidence(std::string* evidence, const std::string& words) {
    if (!evidence->empty()) *evidence += "; ";
    *evidence += words;
}

void addFault(MountedFile* file, unsigned fault, const std::string& words) {
    file->faults |= fault;
    addEvidence(&file->evidence, words);
}

// A directory being read: the disk's own, or a folder's.
struct DirectoryFrame {
    int folder = -1;                // its MountedFile, -1 for the disk's directory
    int firstCluster = HuDirectoryCluster;
    std::vector<int> sectors;       // its logical sectors, in order
    size_t next = 0;                // the next entry to read
    int loaded = -1;                // which of `sectors` `bytes` holds
    SectorState state = SectorState::Missing;
    unsigned char bytes[HuSectorBytes] = {};
};

class HuMounter {
public:
    HuMounter(const Disk& disk, const HuLayout& layout, Mount* mount)
        : disk_(disk), layout_(layout), mount_(mount),
          owner_(size_t(layout.clusters), -1), chainMark_(size_t(layout.clusters), -1),
          readAsFolder_(size_t(layout.clusters), false),
          claimsLeft_(int64_t(layout.tracks) * layout.sectorsPerTrack * MaxClaimsPerSector) {}

    bool mount() {
        addSystemAreas();
        if (!readTable()) return false;
        if (!readDirectories()) return false;
        mount_->filesKnown = true;
        mount_->freeByTable = true;
        addFreeSectors();
        return true;
    }

private:
    SectorState readSector(int ls, unsigned char* dest, SectorRecord* record = nullptr) const {
        HuSectorPlace at = huSectorPlace(layout_, ls);
        SectorRecord found;
        if (!disk_.findSector(at.track, SectorId{at.c, at.h, at.r, 1}, &found) ||
            disk_.readData(found, dest, HuSectorBytes) != HuSectorBytes)
            return SectorState::Missing;
        if (record) *record = found;
        return isErrorStatus(found.status) ? SectorState::Error : SectorState::Good;
    }

    SectorRef refOf(int ls) const {
        HuSectorPlace at = huSectorPlace(layout_, ls);
        return SectorRef{at.track, at.r};
    }

    // "sector 3 of track 1"
    std::string placeWords(int ls) const {
        HuSectorPlace at = huSectorPlace(layout_, ls);
        return formattedText("sector %d of track %d", at.r, at.track);
    }

    void addSystemAreas() {
        for (int ls = 0; ls < HuSystemClusters * HuClusterSectors; ls++) {
            SectorRole role = SectorRole::SystemArea;
            if (ls == HuBootSector) role = SectorRole::Boot;
            if (ls >= HuTableSector && ls < HuTableSector + layout_.tableSectors)
                role = SectorRole::Table;
            if (ls >= HuDirectorySector && ls < HuDirectorySector + HuDirectorySectors)
                role = SectorRole::Directory;
            mount_->system.push_back(SystemArea{refOf(ls), role});
        }
        // Sectors past the last cluster (LS 4000 to 4003 on 2HD): no file's.
        for (int ls = layout_.clusters * HuClusterSectors;
             ls < layout_.tracks * layout_.sectorsPerTrack; ls++)
            mount_->system.push_back(SystemArea{refOf(ls), SectorRole::Reserved});
    }

    bool readTable() {
        unsigned char bytes[2][HuSectorBytes] = {};
        for (int i = 0; i < layout_.tableSectors; i++) {
            int ls = HuTableSector + i;
            SectorState state = readSector(ls, bytes[i]);
            if (state == SectorState::Missing) {
                addEvidence(&mount_->evidence,
                            "the allocation table (" + placeWords(ls) + ") is missing");
                return false;
            }
            if (state == SectorState::Error)
                addEvidence(&mount_->evidence, "the allocation table (" + placeWords(ls) +
                                                   ") reads with an error status");
        }
        for (int cluster = 0; cluster < layout_.clusters; cluster++) {
            low_.push_back(bytes[0][cluster]);
            high_.push_back(bytes[1][cluster]);
            links_.push_back(huLink(bytes[0][cluster], bytes[1][cluster], layout_.clusters));
        }
        return true;
    }

    const HuLink& linkOf(int cluster) const { return links_[size_t(cluster)]; }

    // "0x93", or on 2HD "0x13 and 0x02" (the value and its high part).
    std::string valueWords(int cluster) const {
        if (layout_.tableSectors < 2) return formattedText("0x%02x", low_[size_t(cluster)]);
        return formattedText("0x%02x and 0x%02x", low_[size_t(cluster)], high_[size_t(cluster)]);
    }

    void addFreeSectors() {
        for (int cluster = HuSystemClusters; cluster < layout_.clusters; cluster++)
            if (linkOf(cluster).kind == HuLinkKind::Free)
                for (int i = 0; i < HuClusterSectors; i++)
                    mount_->freeSectors.push_back(refOf(cluster * HuClusterSectors + i));
    }

    bool readDirectories() {
        std::vector<DirectoryFrame> stack(1);
        for (int i = 0; i < HuDirectorySectors; i++)
            stack[0].sectors.push_back(HuDirectorySector + i);
        int readable = 0;
        while (!stack.empty()) {
            DirectoryFrame& frame = stack.back();
            const unsigned char* raw = nextEntry(&frame, &readable);
            if (raw == nullptr) {
                stack.pop_back();
                continue;
            }
            if (raw[0] == HuDeleted) continue;
            HuEntry entry;
            decodeHuEntry(raw, &entry);
            entry.firstCluster = huStartCluster(layout_, raw[0x1E], raw[0x1F]);
            int slot = int(frame.next) - 1;
            if ((entry.mode & HuModeFolder) && isLinkToFolderOnPath(entry, stack)) continue;
            int index = addFile(entry, raw[0], slot, frame.folder);
            if (!(entry.mode & HuModeFolder)) continue;
            if (holdsItself(index, stack)) continue;
            walkChain(index, entry.firstCluster);
            finishFile(index, entry);
            DirectoryFrame inner;
            if (!folderEntries(index, &inner)) continue;
            stack.push_back(std::move(inner));  // `frame` is not used past here
        }
        if (readable == 0) {
            addEvidence(&mount_->evidence, "no sector of the directory (" +
                                               placeWords(HuDirectorySector) + " and the 15 "
                                               "after it) can be read");
            return false;
        }
        addDirectoryEvidence();
        if (foldersHoldingThemselves_ > MaxFoldersNamed)
            addEvidence(&mount_->evidence,
                        formattedText("%d more folders hold themselves",
                                foldersHoldingThemselves_ - MaxFoldersNamed));
        return true;
    }

    // The next entry of `frame`, loading its sector; null at its end.
    const unsigned char* nextEntry(DirectoryFrame* frame, int* readable) {
        while (frame->next < frame->sectors.size() * HuEntriesPerSector) {
            int sector = int(frame->next / HuEntriesPerSector);
            int offset = int(frame->next % HuEntriesPerSector) * HuEntryBytes;
            if (frame->loaded != sector) loadSector(frame, sector, readable);
            if (frame->state == SectorState::Missing) {
                frame->next = size_t(sector + 1) * HuEntriesPerSector;
                continue;
            }
            frame->next++;
            if (frame->bytes[offset] == HuEndMarker) return nullptr;
            return frame->bytes + offset;
        }
        return nullptr;
    }

    void loadSector(DirectoryFrame* frame, int sector, int* readable) {
        int ls = frame->sectors[size_t(sector)];
        frame->loaded = sector;
        frame->state = readSector(ls, frame->bytes);
        if (frame->folder >= 0) return;  // a folder's sectors are its own findings
        if (frame->state != SectorState::Missing) ++*readable;
        if (frame->state != SectorState::Good) directoryFaults_.push_back(sector);
    }

    // What the disk's directory's missing and error sectors leave unknown,
    // in a few words.
    void addDirectoryEvidence() {
        for (int sector : directoryFaults_) {
            int ls = HuDirectorySector + sector;
            unsigned char bytes[HuSectorBytes];
            bool missing = readSector(ls, bytes) == SectorState::Missing;
            addEvidence(&mount_->evidence,
                        "directory " + placeWords(ls) +
                            (missing ? formattedText(" is missing: entries %d to %d unknown",
                                               sector * HuEntriesPerSector,
                                               sector * HuEntriesPerSector + HuEntriesPerSector - 1)
                                     : std::string(" reads with an error status")));
        }
    }

    // True for a folder entry named "." or ".." that leads to a folder on
    // the path being read: a link back, not a file.
    static bool isLinkToFolderOnPath(const HuEntry& entry, const std::vector<DirectoryFrame>& stack) {
        if (entry.name != "." && entry.name != "..") return false;
        for (const DirectoryFrame& frame : stack)
            if (frame.firstCluster == entry.firstCluster) return true;
        return false;
    }

    int addFile(const HuEntry& entry, int mode, int slot, int parent) {
        MountedFile file;
        file.slot = slot;
        file.parent = parent;
        file.folder = (mode & HuModeFolder) != 0;
        file.name = entry.name;
        file.path = parent < 0 ? entry.name : mount_->files[size_t(parent)].path + "/" + entry.name;
        FileAttributes& attributes = file.attributes;
        attributes.type = huType(mode);
        attributes.hidden = (mode & HuModeHidden) != 0;
        attributes.readOnly = (mode & HuModeReadOnly) != 0;
        if (mode & HuModeBinary && !file.folder) {
            attributes.loadAddress = entry.loadAddress;
            attributes.execAddress = entry.execAddress;
        }
        attributes.date = entry.date;
        attributes.firstCluster = entry.firstCluster;
        attributes.raw = formattedText("%02x", mode);
        if (entry.name.empty()) addFault(&file, FaultBadEntry, "its name is blank");
        mount_->files.push_back(std::move(file));
        int index = int(mount_->files.size()) - 1;
        if (!(mode & HuModeFolder)) {
            walkChain(index, entry.firstCluster);
            finishFile(index, entry);
        }
        return index;
    }

    // True, with the finding, when folder `index` starts at the cluster of
    // a folder it is in (or at the disk's directory).
    bool holdsItself(int index, const std::vector<DirectoryFrame>& stack) {
        MountedFile& folder = mount_->files[size_t(index)];
        int start = folder.attributes.firstCluster;
        for (const DirectoryFrame& frame : stack) {
            if (frame.firstCluster != start) continue;
            std::string whose = frame.folder < 0
                                    ? std::string("the disk's directory")
                                    : "folder " + mount_->files[size_t(frame.folder)].path;
            addFault(&folder, FaultChainLoops,
                     formattedText("holds itself: its cluster %d is ", start) + whose + "'s");
            if (++foldersHoldingThemselves_ <= MaxFoldersNamed)
                addEvidence(&mount_->evidence, "folder " + folder.path +
                                                   " holds itself (cluster " +
                                                   std::to_string(start) + ")");
            return true;
        }
        return false;
    }

    // The frame that reads folder `index`'s entries from the clusters of its
    // chain that no folder was read from; false when none is left.
    bool folderEntries(int index, DirectoryFrame* frame) {
        const MountedFile& folder = mount_->files[size_t(index)];
        frame->folder = index;
        frame->firstCluster = folder.attributes.firstCluster;
        int cluster = -1;
        bool take = false;
        for (const ClaimedSector& sector : folder.sectors) {
            int ls = sector.at.track * layout_.sectorsPerTrack + sector.at.sector - 1;
            if (ls / HuClusterSectors != cluster) {  // a chain takes each cluster once
                cluster = ls / HuClusterSectors;
                take = !readAsFolder_[size_t(cluster)];
                readAsFolder_[size_t(cluster)] = true;
            }
            if (take && sector.bytes > 0) frame->sectors.push_back(ls);
        }
        return !frame->sectors.empty();
    }

    // Follows file `index`'s chain from `start`, claiming the sectors of each
    // cluster the table gives it.
    void walkChain(int index, int start) {
        MountedFile& file = mount_->files[size_t(index)];
        if (start >= layout_.clusters) {
            addFault(&file, FaultChainLeavesDisk,
                     formattedText("starts at cluster %d, past the disk's %d", start, layout_.clusters));
            return;
        }
        if (start < HuSystemClusters) {
            addFault(&file, FaultChainBroken,
                     formattedText("starts at cluster %d, the system's", start));
            return;
        }
        if (linkOf(start).kind == HuLinkKind::Free) {
            addFault(&file, FaultChainBroken,
                     formattedText("starts at cluster %d, which the table calls free", start));
            return;
        }
        int cluster = start;
        while (true) {
            chainMark_[size_t(cluster)] = index;
            const HuLink& link = linkOf(cluster);
            bool last = link.kind == HuLinkKind::Last;
            if (!claimCluster(index, cluster, last ? link.sectors : HuClusterSectors)) return;
            if (last) return;
            MountedFile& walked = mount_->files[size_t(index)];
            int next = link.next;
            if (link.kind == HuLinkKind::Invalid) {
                addFault(&walked, FaultChainLeavesDisk,
                         formattedText("cluster %d holds ", cluster) + valueWords(cluster) +
                             formattedText(": no cluster of the disk's %d", layout_.clusters));
                return;
            }
            if (next < HuSystemClusters) {
                addFault(&walked, FaultChainBroken,
                         formattedText("cluster %d leads to cluster %d, the system's", cluster, next));
                return;
            }
            if (linkOf(next).kind == HuLinkKind::Free) {
                addFault(&walked, FaultChainBroken,
                         formattedText("cluster %d leads to cluster %d, which the table calls free",
                                 cluster, next));
                return;
            }
            if (chainMark_[size_t(next)] == index) {
                addFault(&walked, FaultChainLoops,
                         formattedText("cluster %d leads back to cluster %d", cluster, next));
                return;
            }
            cluster = next;
        }
    }

    // Claims `cluster` for file `index`: its first `used` sectors hold the
    // file's bytes, the rest of it is the file's but holds none of them.
    // Notes a cluster another file took too; false when the files have
    // claimed all the disk allows.
    bool claimCluster(int index, int cluster, int used) {
        MountedFile& file = mount_->files[size_t(index)];
        if (claimsLeft_ < HuClusterSectors) {
            addFault(&file, FaultSharesClusters,
                     formattedText("not followed past cluster %d: the disk's files already claim %d "
                             "times its sectors",
                             cluster, MaxClaimsPerSector));
            return false;
        }
        claimsLeft_ -= HuClusterSectors;
        noteOwner(index, cluster);
        for (int i = 0; i < HuClusterSectors; i++) {
            HuSectorPlace at = huSectorPlace(layout_, cluster * HuClusterSectors + i);
            ClaimedSector claimed;
            claimed.at = SectorRef{at.track, at.r};
            claimed.id = SectorId{at.c, at.h, at.r, 1};
            claimed.bytes = i < used ? HuSectorBytes : 0;
            claimed.fileSector = int(file.sectors.size());
            file.sectors.push_back(claimed);
        }
        return true;
    }

    void noteOwner(int index, int cluster) {
        int& owner = owner_[size_t(cluster)];
        if (owner < 0) {
            owner = index;
            return;
        }
        if (owner == index) return;
        MountedFile& file = mount_->files[size_t(index)];
        MountedFile& other = mount_->files[size_t(owner)];
        if (!(file.faults & FaultSharesClusters))
            addFault(&file, FaultSharesClusters,
                     formattedText("shares cluster %d with ", cluster) + other.path);
        if (!(other.faults & FaultSharesClusters))
            addFault(&other, FaultSharesClusters,
                     formattedText("shares cluster %d with ", cluster) + file.path);
    }

    // Sets the size of file `index` from its entry and its chain, and notes
    // the sectors of it that are missing or read with an error.
    void finishFile(int index, const HuEntry& entry) {
        MountedFile& file = mount_->files[size_t(index)];
        int64_t chainBytes = 0;
        for (const ClaimedSector& sector : file.sectors) chainBytes += sector.bytes;
        if (file.folder)
            file.size = 0;
        else if (entry.size == 0)
            file.size = chainBytes;  // ASCII files store 0: every byte of their sectors
        else
            file.size = entry.size;
        if (file.size > chainBytes)
            addFault(&file, FaultSizePastChain,
                     formattedText("size %d but the chain holds %d bytes", int(file.size),
                            int(chainBytes)));
        checkSectors(&file);
    }

    void checkSectors(MountedFile* file) const {
        int64_t covered = 0;
        unsigned found = 0;
        std::string first;
        for (const ClaimedSector& sector : file->sectors) {
            if (!file->folder && covered >= file->size) break;
            if (sector.bytes == 0) continue;
            covered += sector.bytes;
            SectorRecord record;
            unsigned fault = 0;
            if (!disk_.findSector(sector.at.track, sector.id, &record) ||
                record.dataLength < sector.bytes)
                fault = FaultSectorMissing;
            else if (isErrorStatus(record.status))
                fault = FaultErrorSector;
            if (fault == 0 || (found & fault)) continue;
            found |= fault;
            addFault(file, fault,
                     formattedText("sector %d of track %d %s", sector.at.sector, sector.at.track,
                             fault == FaultSectorMissing ? "is missing"
                                                         : "reads with an error status"));
        }
    }

    const Disk& disk_;
    const HuLayout& layout_;
    Mount* mount_;
    std::vector<int> low_, high_;  // each cluster's table bytes (high: 0 on 2D)
    std::vector<HuLink> links_;
    std::vector<int> owner_;         // the first file that took each cluster, -1 none
    std::vector<int> chainMark_;     // the last file whose chain took each cluster
    std::vector<bool> readAsFolder_; // clusters whose entries were read as a folder's
    std::vector<int> directoryFaults_;  // the directory's sectors (0 to 15) missing or in error
    int foldersHoldingThemselves_ = 0;
    int64_t claimsLeft_;
};

}  // namespace

bool mountHuBasic(const Disk& disk, Mount* mount) {
    const FileSystemFormat* format = mount->format;
    *mount = Mount();
    mount->format = format;
    const HuLayout& layout = huLayoutOf(disk);
    mount->shape = layout.shape;
    HuMounter mounter(disk, layout, mount);
    return mounter.mount();
}

}  // namespace d88
