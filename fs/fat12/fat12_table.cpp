// SPDX-License-Identifier: MIT
// fat12_table.cpp - the FAT read from its copies, and its chains.

#include "fs/fat12/fat12_table.h"

#include <algorithm>
#include <cstdio>

namespace d88 {

namespace {

// Entries from this value up to just below FatBad are reserved; walk tests for it only after the
// bad and end-of-chain values are handled, so it catches 0xFF0 to 0xFF6.
constexpr int FatReservedLow = 0xFF0;

// Turns a logical sector number into its sector ID and track, as placeOf reports them, for the
// evidence text.
std::string sectorName(const Fat12Layout& layout, int n) {
    FatSectorPlace place = placeOf(layout, n);
    char text[64];
    std::snprintf(text, sizeof text, "sector %d of track %d", place.id.r, place.track);
    return text;
}

}  // namespace

// Joins findings with "; ", so the first one starts without a separator.
void FatTable::note(const std::string& text) {
    if (!evidence_.empty()) evidence_ += "; ";
    evidence_ += text;
}

// Starts by resetting every member, so a table can be read again. Copies are tried in order: the
// first copy that delivers a sector fills it, and later copies are only compared against it.
void FatTable::read(const Disk& disk, const Fat12Layout& layout) {
    int bps = layout.bytesPerSector;
    size_t size = size_t(layout.sectorsPerFat) * size_t(bps);
    // known_ is kept per byte but set a whole sector at a time, so the flag of a sector's first
    // byte stands for the whole sector.
    bytes_.assign(size, 0);
    known_.assign(size, false);
    sectors_.clear();
    lastCluster_ = layout.lastCluster();
    missing_ = 0;
    sectorsRead_ = 0;
    copiesAgree_ = true;
    evidence_.clear();
    std::vector<unsigned char> copy(static_cast<size_t>(bps));
    int firstDifference = -1;
    for (int k = 0; k < layout.fatCount; k++)
        for (int i = 0; i < layout.sectorsPerFat; i++) {
            // The copies lie back to back after the reserved sectors; with 1 reserved sector and 2
            // sectors per FAT, copy k=1, i=0 is logical sector 3.
            int n = layout.reservedSectors + k * layout.sectorsPerFat + i;
            // Recorded before the read, so sectors_ lists unreadable sectors too, and complete()
            // can compare sectorsRead_ with its size.
            sectors_.push_back(n);
            bool error = false;
            // A sector that cannot be read stays unknown, and a later copy may fill it.
            if (!readLogical(disk, layout, n, copy.data(), &error)) continue;
            sectorsRead_++;
            size_t at = size_t(i) * size_t(bps);
            // The read returned data despite an error; the data is still used, but the error is
            // noted.
            if (error)
                note("FAT " + std::to_string(k + 1) + " read through an error in " +
                     sectorName(layout, n));
            if (!known_[at]) {
                std::copy(copy.begin(), copy.end(), bytes_.begin() + long(at));
                std::fill(known_.begin() + long(at), known_.begin() + long(at) + bps, true);
                if (k > 0)
                    note("FAT 1 lacks its sector " + std::to_string(i + 1) + ": read from FAT " +
                         std::to_string(k + 1));
                continue;
            }
            // Only the first differing byte across all copies is kept, as an offset into the
            // table.
            auto differs = std::mismatch(copy.begin(), copy.end(), bytes_.begin() + long(at));
            if (differs.first != copy.end() && firstDifference < 0)
                firstDifference = int(at) + int(differs.first - copy.begin());
        }
    for (int i = 0; i < layout.sectorsPerFat; i++)
        if (!known_[size_t(i) * size_t(bps)]) {
            missing_++;
            // Cluster c's entry starts at byte c*3/2, so byte b belongs to cluster b*2/3; with
            // 512-byte sectors, sector i=1 (bytes 512 to 1023) gives clusters 341 to 682.
            note("FAT sector " + std::to_string(i + 1) + " is missing in every copy: clusters " +
                 std::to_string(std::max(0, i * bps * 2 / 3)) + " to " +
                 std::to_string(((i + 1) * bps * 2 - 1) / 3) + " unknown");
        }
    if (firstDifference >= 0) {
        copiesAgree_ = false;
        // The byte offset is turned into a cluster the same way, by *2/3.
        note("the FAT copies differ from cluster " + std::to_string(firstDifference * 2 / 3) +
             " on: the first is read");
    }
}

// Returns -1 outside 0..lastCluster_ or when either byte of the pair is unknown. Clusters 2 and 3
// share bytes 3 to 5: cluster 2 reads bytes 3,4 and keeps the low 12 bits, and cluster 3 reads
// bytes 4,5 and shifts right by 4.
int FatTable::entry(int cluster) const {
    if (cluster < 0 || cluster > lastCluster_) return -1;
    size_t at = size_t(cluster) * 3 / 2;
    // at+1 past the end means the entry lies beyond the bytes the FAT holds.
    if (at + 1 >= bytes_.size() || !known_[at] || !known_[at + 1]) return -1;
    int pair = bytes_[at] | bytes_[at + 1] << 8;
    return cluster % 2 == 1 ? pair >> 4 : pair & 0xFFF;
}

// seen_ is indexed by cluster number. The budget is shared by all walks: a factor of 4 with
// lastCluster 700 allows 2804 clusters in total.
ChainWalker::ChainWalker(const FatTable& table, int budgetFactor)
    : table_(table),
      seen_(size_t(table.lastCluster()) + 1, 0),
      budget_(long(budgetFactor) * long(table.lastCluster() + 1)) {}

void ChainWalker::walk(int first, Chain* chain) {
    *chain = Chain();
    // Each walk gets a new number, so seen_ never needs clearing. A loop is only a cluster taken
    // twice by this walk; a cluster an earlier chain used is not one.
    int walk = ++walks_;
    int last = table_.lastCluster();
    int previous = -1;
    char text[160];
    // Records the fault bits and the text written just before; every cut must follow its snprintf.
    auto cut = [&](unsigned fault) {
        chain->faults |= fault;
        chain->evidence = text;
    };
    for (int cluster = first;;) {
        // Checked before seen_ is indexed, so the index always stays within its bounds.
        if (cluster < 2 || cluster > last) {
            if (previous < 0)
                std::snprintf(text, sizeof text, "its first cluster %d is not one of the disk's 2 "
                              "to %d", cluster, last);
            else
                std::snprintf(text, sizeof text, "cluster %d leads to cluster %d, past the "
                              "disk's last cluster %d", previous, cluster, last);
            cut(FaultChainLeavesDisk);
            return;
        }
        if (seen_[size_t(cluster)] == walk) {
            std::snprintf(text, sizeof text, "cluster %d leads back to cluster %d", previous,
                          cluster);
            cut(FaultChainLoops);
            return;
        }
        // When the shared budget runs out, the chain is cut as broken and keeps the clusters taken
        // so far.
        if (budget_ <= 0) {
            std::snprintf(text, sizeof text, "not followed past cluster %d: the disk's chains "
                          "together already take several times its clusters", previous);
            cut(FaultChainBroken);
            return;
        }
        budget_--;
        seen_[size_t(cluster)] = walk;
        chain->clusters.push_back(cluster);
        int value = table_.entry(cluster);
        // 0xFF8 and above end the chain normally, with no fault; -1 falls below and is handled
        // next.
        if (value >= FatLastLow) return;
        if (value < 0)
            std::snprintf(text, sizeof text, "the FAT entry of cluster %d is in a sector no copy "
                          "holds", cluster);
        else if (value == FatFree && previous < 0)
            std::snprintf(text, sizeof text, "its first cluster %d is free in the FAT", cluster);
        else if (value == FatFree)
            std::snprintf(text, sizeof text, "cluster %d leads to cluster %d, which the FAT calls "
                          "free", previous, cluster);
        else if (value == FatBad)
            std::snprintf(text, sizeof text, "cluster %d is marked bad (0xff7)", cluster);
        else if (value == 1 || value >= FatReservedLow)
            std::snprintf(text, sizeof text, "cluster %d holds the reserved value 0x%03x",
                          cluster, value);
        else {
            // Any other value, 2 to 0xFEF, is the next cluster; the top of the loop checks it
            // against last.
            previous = cluster;
            cluster = value;
            continue;
        }
        cut(FaultChainBroken);
        return;
    }
}

}  // namespace d88
