// SPDX-License-Identifier: MIT
// fat12_table.h - a FAT12 disk's allocation table, read from its copies,
// and the chains of clusters it links.
//
// Each cluster from 2 on has a 12-bit entry: 0x000 free, 0xff7 bad,
// 0xff8 to 0xfff the last cluster of a chain, 0x001 and 0xff0 to 0xff6
// reserved, any other value the number of the chain's next cluster. Two
// entries share three bytes, the even cluster's in the low 12 bits.

#ifndef D88_FS_FAT12_FAT12_TABLE_H
#define D88_FS_FAT12_FAT12_TABLE_H

#include <string>
#include <vector>

#include "fs/fat12/fat12_layout.h"
#include "fs/mount.h"

namespace d88 {

constexpr int FatFree = 0x000;
constexpr int FatBad = 0xFF7;
constexpr int FatLastLow = 0xFF8;

class FatTable {
public:
    // Reads every copy of the FAT. The first copy is the one read; a sector
    // it lacks is taken from the next copy that has it. What is missing or
    // disagrees is said in evidence().
    void read(const Disk& disk, const Fat12Layout& layout);

    // The entry of `cluster` (0 to lastCluster); -1 when no copy holds it.
    int entry(int cluster) const;

    // True when cluster `cluster` is free.
    bool isFree(int cluster) const { return entry(cluster) == FatFree; }

    int lastCluster() const { return lastCluster_; }

    // The sectors of every copy, for the map.
    const std::vector<int>& sectors() const { return sectors_; }

    // Sectors no copy holds, and whether the copies that hold a sector agree.
    int sectorsMissing() const { return missing_; }
    // True when every copy was read whole.
    bool complete() const { return sectorsRead_ == int(sectors_.size()); }
    bool copiesAgree() const { return copiesAgree_; }

    // What was found wrong: sectors missing or read through errors, copies
    // that differ; empty when nothing.
    const std::string& evidence() const { return evidence_; }

private:
    void note(const std::string& text);

    std::vector<unsigned char> bytes_;
    std::vector<bool> known_;  // per byte
    std::vector<int> sectors_;
    int lastCluster_ = 1;
    int missing_ = 0;
    int sectorsRead_ = 0;
    bool copiesAgree_ = true;
    std::string evidence_;
};

// A chain of clusters as the FAT links it, and what cut it short.
struct Chain {
    std::vector<int> clusters;
    unsigned faults = 0;   // FaultChainLoops, FaultChainLeavesDisk, FaultChainBroken
    std::string evidence;
};

// Walks chains, each at most as long as the disk has clusters, and all of a
// disk's chains together at most `budgetFactor` times that many clusters:
// a disk whose entries all lead into one long chain is read in time and
// memory proportional to it.
class ChainWalker {
public:
    ChainWalker(const FatTable& table, int budgetFactor);

    // Follows the chain from `first` into `chain`.
    void walk(int first, Chain* chain);

private:
    const FatTable& table_;
    std::vector<int> seen_;  // the walk that last took each cluster
    int walks_ = 0;
    long budget_;
};

}  // namespace d88

#endif
