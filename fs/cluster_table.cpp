// SPDX-License-Identifier: MIT
// cluster_table.cpp - reading allocation tables of one byte per cluster.

#include "fs/cluster_table.h"

namespace d88 {

bool isLastCluster(const TableCodes& codes, int value) {
    return value >= codes.lastLow && value <= codes.lastHigh;
}

// A next-cluster value must be neither the free nor the reserved code, below lastLow and below
// count; with count 80, 79 qualifies if it is no code, but 80 never does.
bool isNextCluster(const TableCodes& codes, int value, int count) {
    return value != codes.free && value != codes.reserved && value < codes.lastLow &&
           value < count;
}

bool clusterInUse(const TableCodes& codes, const unsigned char* table, int cluster, int count) {
    return isLastCluster(codes, table[cluster]) || isNextCluster(codes, table[cluster], count);
}

// Stops at the first bad entry and returns false, leaving counts with only the entries tallied so
// far.
bool tableIsSound(const unsigned char* table, int count, const TableCodes& codes,
                  TableCounts* counts) {
    *counts = TableCounts();
    for (int i = 0; i < count; i++) {
        int value = table[i];
        if (value == codes.free) continue;
        if (value == codes.reserved) {
            counts->reserved++;
            continue;
        }
        counts->used++;
        if (isLastCluster(codes, value)) {
            counts->chains++;
            continue;
        }
        // A link is refused when it points at its own cluster or at one that is free, reserved or
        // out of range.
        if (!isNextCluster(codes, value, count) || value == i ||
            !clusterInUse(codes, table, value, count))
            return false;
    }
    return true;
}

}  // namespace d88
