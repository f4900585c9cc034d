// SPDX-License-Identifier: MIT
// cpm.cpp - CP/M 2.2: its signature, and its files read into a mount.

#include "fs/cpm/cpm.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fs/cpm/cpm_directory.h"
#include "fs/sector_check.h"

namespace d88 {

namespace {

// A finding's words: the first few of a file's or the volume's, then "...".
constexpr int MaxEvidencePhrases = 4;

// Appends `phrase` to `evidence`, with "; " between phrases, while `*phrases` is under
// MaxEvidencePhrases. The phrase at count 4 adds a single "; ..." instead, and later phrases only
// raise the count. Each file and the volume keep their own counter, so each is capped on its own.
void addEvidence(std::string* evidence, int* phrases, const std::string& phrase) {
    if (*phrases < MaxEvidencePhrases) {
        if (!evidence->empty()) *evidence += "; ";
        *evidence += phrase;
    } else if (*phrases == MaxEvidencePhrases) {
        *evidence += "; ...";
    }
    ++*phrases;
}

// Formats up to three longs into a 128-byte buffer, and snprintf cuts longer text short. Patterns
// must use long conversions (%ld, %lx), because every argument is passed as long. Arguments the
// pattern does not name are ignored.
std::string format(const char* pattern, long a, long b = 0, long c = 0) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// The phrase naming a sector in every finding, built from its id and its track.
std::string sectorWords(const CpmSector& sector) {
    return format("sector %ld of track %ld", sector.id.r, sector.track);
}

// Sectors of the boot tracks that hold data, of how many.
void countBootData(const Disk& disk, const CpmLayout& layout, int* holding, int* present) {
    *holding = *present = 0;
    // One sector's worth of bytes, reused for each read. A sector that cpmBootSector cannot place,
    // or that the disk lacks, is counted in neither total.
    std::vector<unsigned char> data(size_t(layout.set->sectorBytes()));
    for (int side = 0; side < layout.set->reservedSides; side++)
        for (int i = 0; i < layout.set->sectorsPerTrack; i++) {
            CpmSector sector;
            SectorRecord record;
            if (!cpmBootSector(layout, side, i, &sector) ||
                !disk.findSector(sector.track, sector.id, &record))
                continue;
            ++*present;
            // A sector counts as holding data only when some bytes came back and they are not
            // blank. A found sector with a failed or empty read is present but not holding.
            int got = disk.readData(record, data.data(), int(data.size()));
            if (got > 0 && !isBlankData(data.data(), got)) ++*holding;
        }
}

// Files are the entries of one user number and name.
using FileKey = std::pair<int, std::string>;

// Groups entries by user number and 7-bit name, so entries differing only in attribute bits join
// one file. Files keep the order in which their first entry appears, and a file's entries keep
// slot order. The map gives each key its index in `files`.
std::vector<std::vector<const CpmEntry*>> groupFiles(const CpmDirectory& directory) {
    std::map<FileKey, size_t> index;
    std::vector<std::vector<const CpmEntry*>> files;
    for (const CpmEntry& entry : directory.entries) {
        FileKey key(entry.user, std::string(entry.name));
        auto found = index.find(key);
        if (found == index.end()) {
            index.emplace(key, files.size());
            files.push_back({&entry});
        } else {
            files[found->second].push_back(&entry);
        }
    }
    return files;
}

// What a file's walk found.
struct FileWalk {
    // The file being walked. Its size, sectors, faults and evidence grow as its blocks are read.
    MountedFile* file = nullptr;
    // Indexed by block number; -1 until some file reads the block, then that file's index in the
    // mount's files.
    std::vector<int>* blockOwner = nullptr;     // the file first reading each block
    std::vector<MountedFile>* files = nullptr;  // to mark the file it shares a block with
    int fileIndex = -1;
    // Indexed like the mount's files, so a finding added to another file uses that file's own cap.
    std::vector<int>* phrases = nullptr;        // phrases of evidence each file has
    // Reset for each file. It flags a block listed twice within one file, apart from sharing with
    // another file.
    std::vector<bool> taken;           // blocks this file read
};

// Sets the fault bit on the walked file and adds the phrase under that file's own phrase count.
void fault(FileWalk& walk, unsigned bit, const std::string& phrase) {
    walk.file->faults |= bit;
    addEvidence(&walk.file->evidence, &(*walk.phrases)[size_t(walk.fileIndex)], phrase);
}

// Claims block `block` for the file, its first `bytes` bytes as the file's
// next, and checks those sectors are on the disk. The sectors past its
// records are the file's too (CP/M gives it the whole block), with none of
// its bytes.
void claimBlock(const Disk& disk, const CpmLayout& layout, int block, int bytes, FileWalk& walk) {
    // Each sector of the block is claimed with min(bytes, sectorBytes) bytes, so the remainder
    // runs down to zero. Example: a 1024-byte block of 256-byte sectors given 600 bytes claims
    // 256, 256, 88 and 0.
    MountedFile& file = *walk.file;
    int sectorBytes = layout.set->sectorBytes();
    int missing = 0, errors = 0;
    CpmSector firstMissing{}, firstError{};
    int firstStatus = 0;
    for (int k = 0; k < layout.set->sectorsPerBlock(); k++) {
        CpmSector sector;
        // A sector the layout cannot place ends the block early; the sectors after it are not
        // claimed.
        if (!cpmBlockSector(layout, block, k, &sector)) break;
        ClaimedSector claimed;
        claimed.at = sector.ref();
        claimed.id = sector.id;
        claimed.bytes = std::min(bytes, sectorBytes);
        claimed.fileSector = int(file.sectors.size());
        file.sectors.push_back(claimed);
        // Zero-byte sectors stay claimed by the file but are not counted in its size or checked
        // for presence.
        if (claimed.bytes == 0) continue;
        file.size += claimed.bytes;
        bytes -= claimed.bytes;
        SectorRecord record;
        if (!disk.findSector(sector.track, sector.id, &record)) {
            if (missing++ == 0) firstMissing = sector;
        } else if (isErrorStatus(record.status) && errors++ == 0) {
            firstError = sector;
            firstStatus = record.status;
        }
    }
    // Only the first missing and first error sector are named. Further ones are folded into one
    // count per kind, so a block adds at most two phrases.
    std::string where = "block " + std::to_string(block) + ": ";
    if (missing == 1)
        fault(walk, FaultSectorMissing, where + sectorWords(firstMissing) + " is missing");
    else if (missing > 1)
        fault(walk, FaultSectorMissing,
              where + std::to_string(missing) + " sectors missing from " + sectorWords(firstMissing));
    if (errors == 1)
        fault(walk, FaultErrorSector,
              where + sectorWords(firstError) + format(" has error status 0x%02lx", firstStatus));
    else if (errors > 1)
        fault(walk, FaultErrorSector,
              where + std::to_string(errors) + " sectors with an error status from " +
                  sectorWords(firstError) + format(" (0x%02lx)", firstStatus));
}

// Reads one block of an entry: `bytes` of the file's bytes are in it.
void readBlock(const Disk& disk, const CpmLayout& layout, const CpmEntry& entry, int place,
               int bytes, FileWalk& walk) {
    const CpmParameters& p = *layout.set;
    int block = entry.pointers[place];
    std::string extent = "extent " + std::to_string(entry.extent);
    // Pointer 0 lists no block. The offset assumes every earlier entry was full. Example:
    // extentMask 1, order 2, place 3 and 2048-byte blocks give 2*2*128*128 + 3*2048 = 71680.
    if (block == 0) {
        // Where the bytes stand in the file, had the extents before been full.
        long from = long(entry.order(p)) * (p.extentMask + 1) * CpmRecordsPerExtent * CpmRecordBytes +
                    long(place) * p.blockBytes;
        fault(walk, FaultChainBroken,
              extent + format(" lists no block for bytes %ld to %ld", from, from + bytes - 1));
        return;
    }
    // A block past the disk is neither marked taken nor claimed, which keeps the index inside
    // `taken` and `blockOwner`.
    if (block >= p.blocks) {
        fault(walk, FaultChainLeavesDisk,
              extent + format(" lists block %ld, past the disk's %ld", block, p.blocks));
        return;
    }
    // A directory block is flagged but still read and claimed as the file's.
    if (block < p.directoryBlocks)
        fault(walk, FaultChainBroken, extent + format(" lists block %ld, the directory's", block));
    if (walk.taken[size_t(block)])
        fault(walk, FaultChainLoops, format("block %ld is listed twice", block));
    walk.taken[size_t(block)] = true;
    // The first file to read a block owns it. A later file that reads it marks both files: itself
    // through `fault`, and the owner directly with the owner's phrase counter. A file repeating
    // its own block is caught by `taken`, not here.
    int& owner = (*walk.blockOwner)[size_t(block)];
    if (owner < 0) {
        owner = walk.fileIndex;
    } else if (owner != walk.fileIndex) {
        MountedFile& other = (*walk.files)[size_t(owner)];
        std::string shares = format("shares block %ld with ", block);
        fault(walk, FaultSharesClusters, shares + other.path);
        other.faults |= FaultSharesClusters;
        addEvidence(&other.evidence, &(*walk.phrases)[size_t(owner)], shares + walk.file->path);
    }
    claimBlock(disk, layout, block, bytes, walk);
}

// Reads the records of one entry.
void readEntry(const Disk& disk, const CpmLayout& layout, const CpmEntry& entry, FileWalk& walk) {
    const CpmParameters& p = *layout.set;
    // Each pointer slot gets up to blockBytes of the entry's bytes, and at most pointerCount slots
    // are read. Example: 200 records with 1024-byte blocks is 25600 bytes. That needs 25 blocks,
    // but 16 pointers hold only 16384, leaving 9216 bytes, which is flagged.
    int bytes = entry.records * CpmRecordBytes;
    int needed = std::min(entry.blocksNeeded(p), entry.pointerCount);
    for (int place = 0; place < needed; place++) {
        int inBlock = std::min(bytes, p.blockBytes);
        readBlock(disk, layout, entry, place, inBlock, walk);
        bytes -= inBlock;
    }
    if (bytes > 0)
        fault(walk, FaultBadEntry,
              "extent " + std::to_string(entry.extent) + " counts more records than its blocks hold");
}

// Takes a file's entries in extent order, each entry once, and reads them.
void walkFile(const Disk& disk, const CpmLayout& layout, std::vector<const CpmEntry*> entries,
              FileWalk& walk) {
    // The stable sort keeps slot order among equal extents. Of a duplicated extent, the entry in
    // the lower slot is read and the others are skipped.
    const CpmParameters& p = *layout.set;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CpmEntry* a, const CpmEntry* b) { return a->extent < b->extent; });
    const int perEntry = p.extentMask + 1;
    const int fullRecords = perEntry * CpmRecordsPerExtent;
    const CpmEntry* previous = nullptr;
    int expected = 0;  // the order of the entry that should come next
    for (const CpmEntry* entry : entries) {
        int order = entry->order(p);
        // Duplicates are judged by order, not by raw extent. With extentMask 1, extents 2 and 3
        // are both order 1, so the second of them is skipped.
        if (previous != nullptr && order == previous->order(p)) {
            fault(walk, FaultBadEntry,
                  format("extent %ld is listed twice (entries %ld and %ld); the first is read",
                         entry->extent, previous->slot, entry->slot));
            continue;
        }
        // A gap is reported in extent numbers. Example: perEntry 2, expected 1 and order 3 give
        // "extents 2 to 5 are missing". A first entry above order 0 reports the extents from 0.
        if (order > expected)
            fault(walk, FaultChainBroken,
                  expected + 1 == order
                      ? format("extent %ld is missing", long(expected) * perEntry)
                      : format("extents %ld to %ld are missing", long(expected) * perEntry,
                               long(order) * perEntry - 1));
        else if (previous != nullptr && previous->records < fullRecords)
            fault(walk, FaultChainBroken,
                  format("extent %ld holds %ld records, short of the full extent, yet extent %ld "
                         "follows",
                         previous->extent, previous->records, entry->extent));
        readEntry(disk, layout, *entry, walk);
        previous = entry;
        // The next entry is expected right after this one, whatever gap came before it.
        expected = order + 1;
    }
    if (previous == nullptr) return;
    // The extents before the last entry's are full: its order counts them.
    int64_t stated = (int64_t(previous->order(p)) * fullRecords + previous->records) * CpmRecordBytes;
    if (walk.file->size < stated)
        fault(walk, FaultSizePastChain,
              format("its extents say %ld bytes, its blocks hold %ld", long(stated),
                     long(walk.file->size)));
}

// In directory order, the slots of a file's entries stand in extent order.
bool inExtentOrder(const std::vector<const CpmEntry*>& entries) {
    // Checks directory order only, since the group comes from groupFiles in slot order. A group
    // out of order gets an evidence phrase but no fault bit.
    for (size_t i = 1; i < entries.size(); i++)
        if (entries[i]->extent < entries[i - 1]->extent) return false;
    return true;
}

// Attributes come from the file's lowest extent. firstCluster is -1 when that entry's first
// pointer is 0. raw is the attribute bits as four hex digits.
void setAttributes(const CpmEntry& first, MountedFile* file) {
    file->attributes.readOnly = (first.attributes & CpmReadOnly) != 0;
    file->attributes.system = (first.attributes & CpmSystem) != 0;
    file->attributes.archive = (first.attributes & CpmArchive) != 0;
    file->attributes.firstCluster = first.pointers[0] != 0 ? first.pointers[0] : -1;
    char raw[8];
    std::snprintf(raw, sizeof raw, "%04x", first.attributes);
    file->attributes.raw = raw;
}

// The folder of user area `user`, made when its first file comes.
int folderOf(int user, std::vector<int>& folders, Mount* mount) {
    // User 0's files sit at the root with parent -1. A user folder is appended to the mount's
    // files the first time one of its files comes, and its index is remembered in `folders`.
    if (user == 0) return -1;
    if (folders[size_t(user)] < 0) {
        MountedFile folder;
        folder.folder = true;
        folder.name = folder.path = "u" + std::to_string(user);
        folders[size_t(user)] = int(mount->files.size());
        mount->files.push_back(folder);
    }
    return folders[size_t(user)];
}

// Runs after claimAreas and before listFree in mountCpmWith.
void readFiles(const Disk& disk, const CpmDirectory& directory, Mount* mount) {
    const CpmLayout& layout = directory.layout;
    std::vector<std::vector<const CpmEntry*>> groups = groupFiles(directory);
    // User 0's files first, then each user area's folder and its files.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.front()->user < b.front()->user;
    });
    // Shared by all files, so sharing is found across the whole directory. Only the first reader
    // of a block is recorded.
    std::vector<int> blockOwner(size_t(layout.set->blocks), -1);
    std::vector<int> folders(CpmMaxUser + 1, -1);
    // Sized by entries plus user slots, which bounds every index a file or folder can take in the
    // mount's files.
    std::vector<int> phrases(directory.entries.size() + CpmMaxUser + 1, 0);  // files and folders
    for (const auto& group : groups) {
        const CpmEntry& first = *group.front();
        int parent = folderOf(first.user, folders, mount);
        MountedFile file;
        file.slot = first.slot;
        file.parent = parent;
        file.name = cpmFileName(first);
        // A user file's path is its folder's path, "/", then the name.
        file.path = parent < 0 ? file.name : mount->files[size_t(parent)].path + "/" + file.name;
        int index = int(mount->files.size());
        mount->files.push_back(file);
        FileWalk walk;
        // Points into mount->files. This stays valid through walkFile, which adds no files, but
        // the next push_back may move it. That is why `back()` is taken again for the attributes.
        walk.file = &mount->files.back();
        walk.blockOwner = &blockOwner;
        walk.files = &mount->files;
        walk.fileIndex = index;
        walk.phrases = &phrases;
        walk.taken.assign(size_t(layout.set->blocks), false);
        walkFile(disk, layout, group, walk);
        // Groups are never empty, so min_element always yields an entry.
        const CpmEntry* lowest = *std::min_element(
            group.begin(), group.end(),
            [](const CpmEntry* a, const CpmEntry* b) { return a->extent < b->extent; });
        setAttributes(*lowest, &mount->files.back());
        if (!inExtentOrder(group))
            addEvidence(&mount->files.back().evidence, &phrases[size_t(index)],
                        "its entries stand out of extent order (read in extent order)");
    }
}

// The system areas: the boot tracks, the directory, and what lies past the
// last block.
void claimAreas(const CpmDirectory& directory, Mount* mount) {
    // Lists the boot tracks' sectors, every sector of the directory blocks, and the sectors the
    // layout reports past the last block, each with its role.
    const CpmLayout& layout = directory.layout;
    const CpmParameters& p = *layout.set;
    for (int side = 0; side < p.reservedSides; side++)
        for (int i = 0; i < p.sectorsPerTrack; i++) {
            CpmSector sector;
            if (cpmBootSector(layout, side, i, &sector))
                mount->system.push_back(SystemArea{sector.ref(), SectorRole::Boot});
        }
    for (int block = 0; block < p.directoryBlocks; block++)
        for (int k = 0; k < p.sectorsPerBlock(); k++) {
            CpmSector sector;
            if (cpmBlockSector(layout, block, k, &sector))
                mount->system.push_back(SystemArea{sector.ref(), SectorRole::Directory});
        }
    cpmSectorsPastBlocks(layout, [&](const CpmSector& sector) {
        mount->system.push_back(SystemArea{sector.ref(), SectorRole::Reserved});
    });
}

// The blocks no entry lists are free; when part of the directory could not
// be read, none is known to be.
void listFree(const CpmDirectory& directory, Mount* mount) {
    const CpmParameters& p = *directory.layout.set;
    // Set even when the directory is incomplete; then freeSectors stays empty rather than
    // guessing.
    mount->freeByTable = true;
    if (!directory.missingSectors.empty()) return;
    std::vector<bool> listed(size_t(p.blocks), false);
    // Pointers outside 1 to blocks-1 are ignored, so an out-of-range pointer frees nothing and
    // marks nothing.
    for (const CpmEntry& entry : directory.entries)
        for (int i = 0; i < entry.pointerCount; i++)
            if (entry.pointers[i] > 0 && entry.pointers[i] < p.blocks)
                listed[size_t(entry.pointers[i])] = true;
    // Directory blocks are never listed as free.
    for (int block = p.directoryBlocks; block < p.blocks; block++) {
        if (listed[size_t(block)]) continue;
        for (int k = 0; k < p.sectorsPerBlock(); k++) {
            CpmSector sector;
            if (cpmBlockSector(directory.layout, block, k, &sector))
                mount->freeSectors.push_back(sector.ref());
        }
    }
}

// Adds volume-level findings under their own phrase count. Of the error sectors, only the first is
// named.
void describeDirectoryFaults(const CpmDirectory& directory, Mount* mount) {
    int phrases = 0;
    if (!directory.missingSectors.empty())
        addEvidence(&mount->evidence, &phrases,
                    std::to_string(directory.missingSectors.size()) +
                        (directory.missingSectors.size() == 1 ? " directory sector" : " directory sectors") +
                        " missing, the first " + sectorWords(directory.missingSectors.front()) +
                        ": its entries are not read, and no block is known to be free");
    if (!directory.errorSectors.empty())
        addEvidence(&mount->evidence, &phrases,
                    sectorWords(directory.errorSectors.front()) +
                        " of the directory has an error status: its entries are read as stored");
}

// The mount's shape before a directory is chosen: the track is divided by 2 and taken modulo 2.
// Track 5 gives 2 and 1.
TrackShape noShape(int track) {
    TrackShape shape;
    shape.c = track / 2;
    shape.h = track % 2;
    return shape;
}

}  // namespace

// Fills `evidence` with the chosen set, where the directory starts, what it holds and how much of
// the boot tracks holds data.
bool probeCpm(const Disk& disk, char* evidence, size_t size) {
    CpmDirectory directory;
    const char* alsoFits;
    if (!chooseCpmParameters(disk, CpmParameterSets, CpmParameterSetCount, &directory, &alsoFits))
        return false;
    const CpmParameters& p = *directory.layout.set;
    size_t files = groupFiles(directory).size();
    char holds[96];
    // With no file, parses() can only have passed on deleted entries that still spell an extent,
    // so those are what is reported.
    if (files == 0)
        std::snprintf(holds, sizeof holds, "no file, %d deleted entr%s", directory.deletedWithNames,
                      directory.deletedWithNames == 1 ? "y" : "ies");
    else
        std::snprintf(holds, sizeof holds, "%zu file%s in %zu entr%s", files, files == 1 ? "" : "s",
                      directory.entries.size(), directory.entries.size() == 1 ? "y" : "ies");
    int holding, present;
    countBootData(disk, directory.layout, &holding, &present);
    // Never empty: parses() needs `readable`, which is set only after the first directory sector
    // was pushed.
    const CpmSector& first = directory.sectors.front();
    std::snprintf(evidence, size,
                  "%s parameters: a directory of %d entries from sector %d of track %d holds %s, "
                  "every block inside the disk's %d; boot tracks: %d of %d sectors hold data",
                  p.name, p.entries, first.id.r, first.track, holds, p.blocks, holding, present);
    return true;
}

bool mountCpm(const Disk& disk, Mount* mount) {
    return mountCpmWith(disk, CpmParameterSets, CpmParameterSetCount, mount);
}

// Every mount field is reset first, so a failed mount leaves files, areas and free sectors empty
// with the fallback shape.
bool mountCpmWith(const Disk& disk, const CpmParameters* sets, int count, Mount* mount) {
    mount->shape = noShape;
    mount->system.clear();
    mount->files.clear();
    mount->freeSectors.clear();
    mount->filesKnown = false;
    mount->freeByTable = false;
    mount->parameters.clear();
    mount->evidence.clear();
    CpmDirectory directory;
    const char* alsoFits;
    if (!chooseCpmParameters(disk, sets, count, &directory, &alsoFits)) {
        mount->evidence = "no CP/M directory parses under any parameter set";
        CpmDirectory first;
        // On failure, only the first set whose first directory sector read but held a bad entry
        // adds its reason.
        for (int i = 0; i < count; i++) {
            readCpmDirectory(disk, sets[i], &first);
            if (first.readable && !first.firstBad.empty()) {
                mount->evidence += std::string(" (") + sets[i].name + ": " + first.firstBad + ")";
                break;
            }
        }
        return false;
    }
    const CpmParameters& p = *directory.layout.set;
    mount->shape = directory.layout.shape();
    char parameters[160];
    // When another set reads the same count of entries, its name is appended to the parameters
    // text.
    std::snprintf(parameters, sizeof parameters, "%s: %d-byte blocks, %d entries%s%s", p.name,
                  p.blockBytes, p.entries, alsoFits ? "; the directory reads alike as " : "",
                  alsoFits ? alsoFits : "");
    mount->parameters = parameters;
    claimAreas(directory, mount);
    readFiles(disk, directory, mount);
    listFree(directory, mount);
    describeDirectoryFaults(directory, mount);
    // Set last, after files, free blocks and findings are all in place.
    mount->filesKnown = true;
    return true;
}

}  // namespace d88
