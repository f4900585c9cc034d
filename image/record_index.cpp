// SPDX-License-Identifier: MIT
// record_index.cpp - reading each record once, and finding walk ends and
// sectors by binary search.

#include "image/record_index.h"

#include <algorithm>
#include <iterator>

namespace d88 {

// ---- KeyedPositions ---------------------------------------------------------

// Sorts the entries added since the last search into a run of their own,
// then merges the last runs until each is more than twice as long as the
// one after it: there are never more runs than bits in the entries' count.
void KeyedPositions::settleRecent() {
    std::vector<uint64_t> run;
    run.swap(recent_);
    std::sort(run.begin(), run.end());
    while (!runs_.empty() && runs_.back().size() <= 2 * run.size()) {
        std::vector<uint64_t> merged;
        merged.reserve(runs_.back().size() + run.size());
        std::merge(runs_.back().begin(), runs_.back().end(), run.begin(), run.end(),
                   std::back_inserter(merged));
        runs_.pop_back();
        run.swap(merged);
    }
    runs_.push_back(std::move(run));
}

uint32_t KeyedPositions::first(uint32_t low, uint32_t high, uint32_t from) {
    if (!recent_.empty()) settleRecent();
    uint32_t best = None;
    for (const std::vector<uint64_t>& run : runs_) {
        // The first entry at or after `from` of each key present in the
        // run, one key after another.
        auto it = run.begin();
        uint32_t key = low;
        for (;;) {
            it = std::lower_bound(it, run.end(), uint64_t(key) << 32 | from);
            if (it == run.end() || uint32_t(*it >> 32) > high) break;
            if (uint32_t(*it >> 32) != key) {
                key = uint32_t(*it >> 32);  // the next key present: its entries from `from`
                continue;
            }
            if (uint32_t(*it) < best) best = uint32_t(*it);
            if (key == high) break;
            key++;
        }
    }
    return best;
}

// ---- RecordStarts -----------------------------------------------------------

bool RecordStarts::contains(int64_t position) const {
    auto page = pages_.find(position >> PageBits);
    if (page == pages_.end()) return false;
    size_t bit = size_t(position & ((int64_t(1) << PageBits) - 1));
    return (page->second[bit / 64] >> (bit % 64) & 1) != 0;
}

void RecordStarts::add(int64_t position) {
    std::vector<uint64_t>& page = pages_[position >> PageBits];
    if (page.empty()) page.assign(PageWords, 0);
    size_t bit = size_t(position & ((int64_t(1) << PageBits) - 1));
    page[bit / 64] |= uint64_t(1) << (bit % 64);
}

// ---- ChainRecords -----------------------------------------------------------

IndexedRecord ChainRecords::at(uint32_t position) const {
    const Block& block = blocks_[position >> BlockBits];
    const Stored& stored = block.records[position & BlockMask];
    IndexedRecord record;
    record.dataOffset = block.base + stored.offset;
    record.sectorCount = stored.sectorCount;
    record.dataLength = stored.dataLength;
    record.c = stored.c;
    record.h = stored.h;
    record.r = stored.r;
    record.n = stored.n;
    record.density = stored.density;
    record.deletedMark = stored.deletedMark;
    record.status = stored.status;
    return record;
}

int64_t ChainRecords::dataOffsetAt(uint32_t position) const {
    const Block& block = blocks_[position >> BlockBits];
    return block.base + block.records[position & BlockMask].offset;
}

void ChainRecords::push(const IndexedRecord& record) {
    if ((size_ & BlockMask) == 0) blocks_.push_back(Block{record.dataOffset, {}});
    Block& block = blocks_.back();
    block.records.push_back(Stored{uint32_t(record.dataOffset - block.base), record.sectorCount,
                                   record.dataLength, record.c, record.h, record.r, record.n,
                                   record.density, record.deletedMark, record.status});
    size_++;
}

// ---- RecordIndex ------------------------------------------------------------

void RecordIndex::clear() {
    // Swapping with empty values gives the memory back.
    std::vector<Chain>().swap(chains_);
    starts_ = RecordStarts();
    std::unordered_map<int64_t, uint32_t>().swap(openEnds_);
    std::unordered_map<int64_t, Remembered>().swap(walks_);
}

RecordIndex::Place RecordIndex::next(Place place) const {
    const Chain& chain = chains_[place.chain];
    if (place.position + 1 < chain.records.size()) return Place{place.chain, place.position + 1};
    return chain.joined;
}

RecordIndex::Walk RecordIndex::walk(Source& source, int64_t start) {
    auto known = walks_.find(start);
    if (known != walks_.end() && known->second.length >= 0)
        return Walk{known->second.first, known->second.length};
    Place first = known != walks_.end() ? known->second.first : startOf(start);
    bool complete = true;
    int64_t length = follow(source, first, &complete);
    walks_[start] = Remembered{first, complete ? length : -1};
    return Walk{first, length};
}

bool RecordIndex::find(Source& source, int64_t start, uint32_t low, uint32_t high,
                       IndexedRecord* found) {
    Walk w = walk(source, start);
    Place at = w.first;
    for (int64_t left = w.length; left > 0;) {
        Chain& chain = chains_[at.chain];
        int64_t here = std::min<int64_t>(left, int64_t(chain.records.size()) - at.position);
        uint32_t hit = chain.ids.first(low, high, at.position);
        if (hit != KeyedPositions::None && hit < at.position + here) {
            *found = chain.records.at(hit);
            return found->sectorCount != 0;
        }
        left -= here;
        // A walk leaves a chain only where it joins another.
        if (left <= 0 || chain.end != ChainEnd::Joins) break;
        at = chain.joined;
    }
    return false;
}

// Where the walk from `start` begins: at a record already read, at the end of
// an open chain that stops there, or at the start of a new chain.
RecordIndex::Place RecordIndex::startOf(int64_t start) {
    Place place;
    if (starts_.contains(start) && locate(start, &place)) return place;
    auto open = openEnds_.find(start);
    if (open != openEnds_.end()) {
        const Chain& chain = chains_[open->second];
        if (chain.end == ChainEnd::Open && chain.nextRecord == start)
            return Place{open->second, chain.records.size()};
    }
    uint32_t chain = newChain(start);
    return Place{chain, 0};
}

// The chain and place of the record read at `position`. A chain's records
// lie in rising order, so a binary search finds it in the chain that holds it.
bool RecordIndex::locate(int64_t position, Place* place) const {
    int64_t dataOffset = position + RecordSize;
    for (size_t c = 0; c < chains_.size(); c++) {
        const ChainRecords& records = chains_[c].records;
        uint32_t low = 0, high = records.size();
        if (high == 0 || dataOffset < records.dataOffsetAt(0) ||
            dataOffset > records.dataOffsetAt(high - 1))
            continue;
        while (low < high) {  // the first record whose data starts at dataOffset or later
            uint32_t middle = low + (high - low) / 2;
            if (records.dataOffsetAt(middle) < dataOffset)
                low = middle + 1;
            else
                high = middle;
        }
        if (records.dataOffsetAt(low) == dataOffset) {
            *place = Place{uint32_t(c), low};
            return true;
        }
    }
    return false;
}

uint32_t RecordIndex::newChain(int64_t start) {
    chains_.emplace_back();
    chains_.back().nextRecord = start;
    uint32_t chain = uint32_t(chains_.size() - 1);
    openEnds_[start] = chain;
    return chain;
}

// Follows the walk that starts at `from` to its end and returns its length,
// reading records where the chains read so far do not reach. `complete` is
// false when a read error cut it short.
int64_t RecordIndex::follow(Source& source, Place from, bool* complete) {
    int64_t before = 0;  // records of the walk before `from`
    for (;;) {
        uint32_t size = chains_[from.chain].records.size();
        if (from.position < size) {
            uint32_t end = firstEnd(chains_[from.chain], from.position, before);
            if (end != KeyedPositions::None)
                return std::min(before + (end - from.position) + 1, MaxWalkLength);
            before += size - from.position;
            from.position = size;
        }
        if (before >= MaxWalkLength) return MaxWalkLength;
        const Chain& chain = chains_[from.chain];
        if (chain.end == ChainEnd::FileEnds) return before;
        if (chain.end == ChainEnd::Joins) {
            from = chain.joined;
            continue;
        }
        // The chain is open: read on, one record at a time, until one ends
        // this walk, the file ends or the next record is in another chain.
        Fetch fetched = readNext(source, from.chain);
        if (fetched == Fetch::Error) {
            *complete = false;
            return before;
        }
        const Chain& grown = chains_[from.chain];
        if (grown.records.size() == size) continue;  // the chain's end is known now
        IndexedRecord record = grown.records.at(size);
        if (record.sectorCount == 0 || record.sectorCount == before + 1) {
            if (grown.end == ChainEnd::Open) openEnds_[grown.nextRecord] = from.chain;
            return before + 1;
        }
        before++;
        from.position = size + 1;
    }
}

// The first record at or after `from` in `chain` that ends a walk which has
// taken `before` records before `from`: one stating a count of 0, or one
// whose count is its own number in the walk plus 1.
uint32_t RecordIndex::firstEnd(Chain& chain, uint32_t from, int64_t before) {
    uint32_t end = KeyedPositions::None;
    auto zero = std::lower_bound(chain.zeroCounts.begin(), chain.zeroCounts.end(), from);
    if (zero != chain.zeroCounts.end()) end = *zero;
    // Record g is number before + g - from of the walk: it ends it when
    // g - count + 1 = from - before.
    int64_t key = int64_t(from) - before + EndBias;
    if (key >= 0 && key <= int64_t(UINT32_MAX)) end = std::min(end, chain.ends.first(uint32_t(key), from));
    return end;
}

// Reads the record after the last one of open chain `chain`: appends it, or
// notes that the chain joins another there or that the file ends there.
RecordIndex::Fetch RecordIndex::readNext(Source& source, uint32_t chain) {
    int64_t at = chains_[chain].nextRecord;
    Place joined;
    if (starts_.contains(at) && locate(at, &joined)) {
        chains_[chain].end = ChainEnd::Joins;
        chains_[chain].joined = joined;
        return Fetch::Whole;
    }
    unsigned char raw[RecordSize];
    Fetch fetched = source.fetchRecord(at, raw);
    if (fetched == Fetch::Whole && chains_[chain].records.size() < MaxChainRecords)
        append(chain, raw);
    else if (fetched != Fetch::Error)
        chains_[chain].end = ChainEnd::FileEnds;
    return fetched;
}

IndexedRecord decodeRecord(const unsigned char raw[RecordSize], int64_t position) {
    IndexedRecord record;
    record.dataOffset = position + RecordSize;
    record.c = raw[RecordC];
    record.h = raw[RecordH];
    record.r = raw[RecordR];
    record.n = raw[RecordN];
    record.sectorCount = uint16_t(getLe16(raw + RecordSectorCount));
    record.density = raw[RecordDensity];
    record.deletedMark = raw[RecordDeletedMark];
    record.status = raw[RecordStatus];
    record.dataLength = uint16_t(getLe16(raw + RecordDataLength));
    return record;
}

void RecordIndex::append(uint32_t chain, const unsigned char raw[RecordSize]) {
    Chain& c = chains_[chain];
    IndexedRecord record = decodeRecord(raw, c.nextRecord);

    uint32_t position = c.records.size();
    c.records.push(record);
    c.ids.add(recordIdKey(record.c, record.h, record.r, record.n), position);
    if (record.sectorCount == 0)
        c.zeroCounts.push_back(position);
    else
        c.ends.add(uint32_t(position - int64_t(record.sectorCount) + 1 + EndBias), position);
    starts_.add(c.nextRecord);
    c.nextRecord = record.dataOffset + record.dataLength;
}

}  // namespace d88
