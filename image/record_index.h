// SPDX-License-Identifier: MIT
// record_index.h - the sector records of every track, each read from the
// image once and then looked up in memory.
//
// A track is a chain of records in the file: a record, its data, the next
// record. The records themselves tell where a track ends. The walk from the
// track's first record ends at the record whose index (from 0) reaches the
// sector count it states itself, after a record stating a count of 0, or
// where the file ends inside a record. A search for a sector finds the first
// record of the walk whose C, H, R and N all match, unless that record states
// a count of 0.
//
// Walking a track from its start for every sector looked up costs the length
// of the track each time: a track of 65,535 records read sector by sector, or
// a track table that points many times at one long chain, takes billions of
// steps. The index reads each record of the file once, however many tracks'
// walks pass through it, and answers every question with binary searches:
//
// - Records are kept in chains: records that follow one another in the file,
//   in file order. A walk that starts at a record already read starts inside
//   its chain; one that starts where a chain's last record ends goes on with
//   that chain; a chain whose next record is one already read in another
//   chain (tracks whose records meet further on) is joined to it there. A
//   bit per byte of the file tells where records have been read; which
//   chain holds one is looked up only where a walk starts or chains join.
// - A walk that enters a chain at position p after taking b records
//   elsewhere reaches position g as its record number b + g - p, so the
//   record at g, stating count, ends it when g - count + 1 = p - b. For each
//   chain, the records are kept sorted by that key g - count + 1, and so are
//   the positions of records stating a count of 0 and the positions of each
//   ID: the end of a walk and the first record of an ID in it are each found
//   by a binary search per chain the walk crosses.
// - Each walk is resolved once and remembered by its start in the file.
//
// So every record costs its decoding once and about 40 bytes of memory, and
// a lookup a few binary searches, whatever the image. The index knows
// nothing of disks: a walk is fixed by where it starts in the file. Each
// disk the reader reads keeps one, over the bytes it holds (disk_data.h). It
// reads through a Source, so that it does not care where the bytes come from.

#ifndef D88_IMAGE_RECORD_INDEX_H
#define D88_IMAGE_RECORD_INDEX_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "image/d88_format.h"

namespace d88 {

// A sector record as the index keeps it: its 16 bytes decoded, and where its
// data lies.
struct IndexedRecord {
    int64_t dataOffset;    // where the data after the record starts in the file
    uint16_t sectorCount;  // the track's sector count, as this record states it
    uint16_t dataLength;   // bytes of data stored after the record
    uint8_t c, h, r, n;    // the ID
    uint8_t density;
    uint8_t deletedMark;
    uint8_t status;
};

// Positions (0-based) of entries filed under 32-bit keys, for finding the
// first position at or after a given one under a key. Entries are kept as
// sorted runs of key << 32 | position, each run more than twice as long as
// the one after it; those added since the last search wait unsorted and are
// sorted into a run of their own by the next search. So a chain read in one
// go is sorted once, adding costs O(log n) on average, a search a binary
// search per run, and memory 8 bytes per entry.
class KeyedPositions {
public:
    static constexpr uint32_t None = UINT32_MAX;

    void add(uint32_t key, uint32_t position) { recent_.push_back(uint64_t(key) << 32 | position); }

    // The first position at or after `from` filed under `key`; None when
    // there is none.
    uint32_t first(uint32_t key, uint32_t from) { return first(key, key, from); }

    // The first position at or after `from` filed under any key from `low`
    // to `high`. A binary search per run for each of those keys present.
    uint32_t first(uint32_t low, uint32_t high, uint32_t from);

private:
    void settleRecent();

    std::vector<std::vector<uint64_t>> runs_;
    std::vector<uint64_t> recent_;
};

// The positions in the file where a record has been read: one bit per byte
// of the file, in pages made on first use (an eighth of the bytes the
// records span).
class RecordStarts {
public:
    bool contains(int64_t position) const;
    void add(int64_t position);

private:
    static constexpr int PageBits = 16;  // positions per page: 2^16
    static constexpr size_t PageWords = (size_t(1) << PageBits) / 64;

    std::unordered_map<int64_t, std::vector<uint64_t>> pages_;
};

// The records of a chain in the order they were read, 16 bytes each, in
// blocks of 4,096 so that a long chain grows without being copied. Each
// block keeps where its first record's data starts, and each record how far
// its own data starts from there: a block spans at most 4,096 records of
// 16 + 65,535 bytes, well within 32 bits.
class ChainRecords {
public:
    uint32_t size() const { return size_; }
    IndexedRecord at(uint32_t position) const;
    int64_t dataOffsetAt(uint32_t position) const;
    void push(const IndexedRecord& record);

private:
    static constexpr int BlockBits = 12;
    static constexpr uint32_t BlockMask = (uint32_t(1) << BlockBits) - 1;

    struct Stored {
        uint32_t offset;  // of the data, from the block's base
        uint16_t sectorCount;
        uint16_t dataLength;
        uint8_t c, h, r, n;
        uint8_t density, deletedMark, status;
    };
    struct Block {
        int64_t base;  // where the data of the block's first record starts
        std::vector<Stored> records;
    };

    std::vector<Block> blocks_;
    uint32_t size_ = 0;
};

class RecordIndex {
public:
    // What reading the 16 bytes of a record gave: all of them, fewer because
    // the file ends, or fewer because of a read error of the host.
    enum class Fetch { Whole, End, Error };

    // Where the index reads records from.
    class Source {
    public:
        virtual Fetch fetchRecord(int64_t position, unsigned char raw[RecordSize]) = 0;

    protected:
        ~Source() = default;
    };

    // Where a walk is: a record of a chain.
    struct Place {
        uint32_t chain = 0;
        uint32_t position = 0;
    };

    // The walk of a track: its first record and how many records it has.
    struct Walk {
        Place first;
        int64_t length = 0;
    };

    // Forgets every record and walk (for another file).
    void clear();

    // The walk of the track whose first record starts at `start` in the
    // file, reading what has not been read yet. A walk cut short by a read
    // error is not remembered: the next call reads again.
    Walk walk(Source& source, int64_t start);

    // The first record of the walk from `start` whose ID key (C << 24 |
    // H << 16 | R << 8 | N) is `key`, stored in `found`. False when there is
    // none, or when it states a count of 0 (a search never matches it).
    bool find(Source& source, int64_t start, uint32_t key, IndexedRecord* found) {
        return find(source, start, key, key, found);
    }

    // The same for the first record whose ID key is any from `low` to
    // `high` (as C, H and R with any N).
    bool find(Source& source, int64_t start, uint32_t low, uint32_t high, IndexedRecord* found);

    // The record at `place`, and the place of the record after it in a walk
    // that goes on past it.
    IndexedRecord record(Place place) const { return chains_[place.chain].records.at(place.position); }
    Place next(Place place) const;

private:
    enum class ChainEnd : uint8_t {
        Open,      // the record after the last one has not been read yet
        FileEnds,  // the file ends inside the record after the last one
        Joins,     // the record after the last one is in another chain
    };

    struct Chain {
        ChainRecords records;
        KeyedPositions ids;              // each record under its ID key
        KeyedPositions ends;             // under position - count + 1 + EndBias
        std::vector<uint32_t> zeroCounts;  // records stating a count of 0
        int64_t nextRecord = 0;          // where the record after the last one starts
        ChainEnd end = ChainEnd::Open;
        Place joined;                    // Joins: where the chain goes on
    };

    // count - 1 at the most, so that every end key is a position or more.
    static constexpr int64_t EndBias = 65534;
    // Records a chain may hold: positions stay below 2^31.
    static constexpr size_t MaxChainRecords = 0x7FFFFFFF;
    // Records a walk may take, as many as an int counts.
    static constexpr int64_t MaxWalkLength = 0x7FFFFFFF;

    struct Remembered {
        Place first;
        int64_t length;  // -1: not known, a read error cut the walk short
    };

    Place startOf(int64_t start);
    bool locate(int64_t position, Place* place) const;
    int64_t follow(Source& source, Place from, bool* complete);
    uint32_t firstEnd(Chain& chain, uint32_t from, int64_t before);
    Fetch readNext(Source& source, uint32_t chain);
    void append(uint32_t chain, const unsigned char raw[RecordSize]);
    uint32_t newChain(int64_t start);

    std::vector<Chain> chains_;
    RecordStarts starts_;                              // every record read
    std::unordered_map<int64_t, uint32_t> openEnds_;  // where open chains may go on
    std::unordered_map<int64_t, Remembered> walks_;   // by where they start
};

// The 16 bytes of the record read at `position`, decoded.
IndexedRecord decodeRecord(const unsigned char raw[RecordSize], int64_t position);

// A sector ID as one number, C in the highest byte; the key the index files
// records under.
inline uint32_t recordIdKey(int c, int h, int r, int n) {
    return uint32_t(c) << 24 | uint32_t(h) << 16 | uint32_t(r) << 8 | uint32_t(n);
}

}  // namespace d88

#endif
