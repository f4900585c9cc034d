// SPDX-License-Identifier: MIT
// cluster_table.h - allocation tables of one byte per cluster, as Hu-BASIC,
// N88-BASIC and F-BASIC keep them.
//
// Each byte says what its cluster is: free, reserved for the system, the
// last cluster of a file (whose low bits count the sectors it uses), or the
// number of the file's next cluster. The formats differ only in the codes.

#ifndef D88_FS_CLUSTER_TABLE_H
#define D88_FS_CLUSTER_TABLE_H

namespace d88 {

// How a format marks each cluster in its table; any other value is the
// number of the file's next cluster.
struct TableCodes {
    int free;
    int reserved;           // -1: the format marks none
    int lastLow, lastHigh;  // a file's last cluster; the low bits count its sectors used
};

struct TableCounts {
    int used = 0;      // clusters of files
    int chains = 0;    // last clusters: one per file
    int reserved = 0;
};

// True when `value` marks a file's last cluster.
bool isLastCluster(const TableCodes& codes, int value);

// True when `value` is the number of a next cluster among `count`: cluster
// numbers stay below the codes, whatever the table's length.
bool isNextCluster(const TableCodes& codes, int value, int count);

// True when cluster `cluster` of `table` (of `count` entries) belongs to a
// file.
bool clusterInUse(const TableCodes& codes, const unsigned char* table, int cluster, int count);

// True when every entry is free, reserved, a last cluster or the number of
// another cluster of the table that is itself in use: what the format
// writes. Random bytes and code break this within a few entries, and so
// does a table of a format with other codes. Counts what the table holds.
bool tableIsSound(const unsigned char* table, int count, const TableCodes& codes,
                  TableCounts* counts);

}  // namespace d88

#endif
