// SPDX-License-Identifier: MIT
// format_hint.cpp - the foreign formats' signatures, each checked where and
// as its format lays its structures out.

#include "fs/format_hint.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "fs/disk_survey.h"
#include "fs/recognize.h"

namespace d88 {

namespace {

// ---- Sectors by ID ----------------------------------------------------------

// The first record with ID c, h, r: on track 2c + h as most dumps store it,
// else on track c, where a one-sided disk stored without gaps keeps it.
bool findSector(D88Image& image, int c, int h, int r, SectorRecord* found, int* track) {
    const int candidates[2] = {2 * c + h, c};
    for (int i = 0; i < 2; i++) {
        int t = candidates[i];
        if (t < 0 || t >= D88Image::TrackCount || (i == 1 && t == candidates[0])) continue;
        bool hit = false;
        image.visitSectorRecords(t, [&](const SectorRecord& record) {
            hit = record.id.c == c && record.id.h == h && record.id.r == r;
            if (hit) *found = record;
            return !hit;
        });
        if (hit) {
            *track = t;
            return true;
        }
    }
    return false;
}

// Reads the sector with ID c, h, r, of any size, into `dest` (room for
// `max`); the bytes read, 0 when it is not there.
int readById(D88Image& image, int c, int h, int r, unsigned char* dest, int max,
             SectorRecord* record, int* track) {
    if (!findSector(image, c, h, r, record, track)) return 0;
    return image.readRecordData(*record, dest, max);
}

constexpr int Bytes256 = 256;

// The formats below keep their tables and directories in 256-byte sectors
// (size code 1); one of another size, or stored short, is not theirs.
bool read256(D88Image& image, int c, int h, int r, unsigned char* dest, int* track) {
    SectorRecord record;
    return readById(image, c, h, r, dest, Bytes256, &record, track) == Bytes256 &&
           record.id.n == 1;
}

bool hasControlBytes(const unsigned char* text, int count) {
    for (int i = 0; i < count; i++)
        if (text[i] < 0x20 || text[i] == 0x7F) return true;
    return false;
}

// ---- Allocation tables --------------------------------------------------------

// How a format marks each cluster in its table of one byte per cluster; any
// other value is the number of the file's next cluster.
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

bool isLast(const TableCodes& codes, int value) {
    return value >= codes.lastLow && value <= codes.lastHigh;
}

// Cluster numbers stay below the codes, whatever the table's length.
bool isNext(const TableCodes& codes, int value, int count) {
    return value != codes.free && value != codes.reserved && value < codes.lastLow &&
           value < count;
}

bool inUse(const TableCodes& codes, const unsigned char* table, int cluster, int count) {
    return isLast(codes, table[cluster]) || isNext(codes, table[cluster], count);
}

// True when every entry is free, reserved, a last cluster or the number of
// another cluster of the table that is itself in use: what the format
// writes. Random bytes and code break this within a few entries, and so
// does a table of a format with other codes.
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
        if (isLast(codes, value)) {
            counts->chains++;
            continue;
        }
        if (!isNext(codes, value, count) || value == i || !inUse(codes, table, value, count))
            return false;
    }
    return true;
}

// ---- Hu-BASIC -------------------------------------------------------------------

// On a 2D disk: one cluster per track, 80 tracks. The table is sector 15 of
// track 0; its clusters 0 and 1 are the boot track and the directory's.
constexpr int HuClusters = 80;
constexpr TableCodes HuCodes = {0x00, -1, 0x80, 0x8F};
constexpr int HuTableSector = 15;
constexpr int HuDirectorySectors = 16;
constexpr int HuEntryBytes = 32;
constexpr int HuEntryName = 1;  // 13 bytes of name and 3 of extension, padded with spaces
constexpr int HuNameBytes = 16;
constexpr int HuEntryPassword = 0x11;  // 0x20: none
constexpr int HuEntryStart = 0x1E;     // the first cluster, 16 bits
constexpr int HuEndMarker = 0xFF;
constexpr int HuDeleted = 0x00;

// True when an entry in use has a name of text, no password and a first
// cluster the table has in use.
bool huEntryIsSound(const unsigned char* entry, const unsigned char* table) {
    if (hasControlBytes(entry + HuEntryName, HuNameBytes) || entry[HuEntryPassword] != 0x20)
        return false;
    int start = int(d88::getLe16(entry + HuEntryStart));
    return start < HuClusters && inUse(HuCodes, table, start, HuClusters);
}

// Checks the directory's sectors 1 to 16 on track 1 (C0 H1) up to its end
// marker; counts the entries in use.
bool huDirectoryIsSound(D88Image& image, const unsigned char* table, int* entries, int* track) {
    *entries = 0;
    for (int r = 1; r <= HuDirectorySectors; r++) {
        unsigned char sector[Bytes256];
        if (!read256(image, 0, 1, r, sector, track)) return false;
        for (int offset = 0; offset < Bytes256; offset += HuEntryBytes) {
            const unsigned char* entry = sector + offset;
            if (entry[0] == HuEndMarker) return true;
            if (entry[0] == HuDeleted) continue;
            if (!huEntryIsSound(entry, table)) return false;
            ++*entries;
        }
    }
    return true;
}

bool huBasic(D88Image& image, char* evidence, size_t size) {
    unsigned char table[Bytes256];
    int tableTrack, directoryTrack, entries;
    TableCounts counts;
    if (!read256(image, 0, 0, HuTableSector, table, &tableTrack) || table[0] != 0x01 ||
        table[1] != 0x8F || !tableIsSound(table, HuClusters, HuCodes, &counts) ||
        !huDirectoryIsSound(image, table, &entries, &directoryTrack))
        return false;
    char directory[80];
    if (entries == 0)
        std::snprintf(directory, sizeof directory, "no entry before the end marker (0xff)");
    else
        std::snprintf(directory, sizeof directory,
                      "%d entr%s of 32 bytes, each starting at a cluster in use", entries,
                      entries == 1 ? "y" : "ies");
    std::snprintf(evidence, size,
                  "sector 15 of track %d starts 01 8f: an allocation table of %d clusters, %d in "
                  "use; track %d holds %s",
                  tableTrack, HuClusters, counts.used, directoryTrack, directory);
    return true;
}

// ---- FAT12 ----------------------------------------------------------------------

// Where the boot sector keeps its parameter block.
constexpr int BpbBytesPerSector = 0x0B;
constexpr int BpbSectorsPerCluster = 0x0D;
constexpr int BpbReservedSectors = 0x0E;
constexpr int BpbFats = 0x10;
constexpr int BpbMedia = 0x15;
constexpr int BpbSectorsPerTrack = 0x18;
constexpr int BpbHeads = 0x1A;
constexpr int BpbEnd = 0x1C;
constexpr int MaxFatSectorBytes = 1024;

// What the boot sector starts with: an x86 jump past the parameter block,
// or the "IPL4" tag FM TOWNS disks carry there instead (their parameter
// block and FAT are as on any other); null for anything else.
const char* bootOpening(const unsigned char* boot) {
    if ((boot[0] == 0xEB && boot[2] == 0x90) || boot[0] == 0xE9) return "a jump";
    if (std::memcmp(boot, "IPL4", 4) == 0) return "\"IPL4\"";
    return nullptr;
}

bool isPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

// The parameter block's fields a FAT12 disk needs, each checked against the
// sector it is read from.
struct Bpb {
    int bytesPerSector, sectorsPerCluster, reserved, fats, media, sectorsPerTrack, heads;
};

bool readBpb(const unsigned char* boot, int sizeCode, Bpb* bpb) {
    bpb->bytesPerSector = int(d88::getLe16(boot + BpbBytesPerSector));
    bpb->sectorsPerCluster = boot[BpbSectorsPerCluster];
    bpb->reserved = int(d88::getLe16(boot + BpbReservedSectors));
    bpb->fats = boot[BpbFats];
    bpb->media = boot[BpbMedia];
    bpb->sectorsPerTrack = int(d88::getLe16(boot + BpbSectorsPerTrack));
    bpb->heads = int(d88::getLe16(boot + BpbHeads));
    return sizeCode >= 0 && sizeCode <= 3 && bpb->bytesPerSector == 128 << sizeCode &&
           isPowerOfTwo(bpb->sectorsPerCluster) && bpb->reserved >= 1 &&
           (bpb->fats == 1 || bpb->fats == 2) && bpb->media >= 0xF0 &&
           bpb->sectorsPerTrack >= 1 && (bpb->heads == 1 || bpb->heads == 2);
}

// Reads the first sector of the first FAT, which follows the reserved
// sectors, into `fat`; its sector number and track, or false.
bool readFirstFatSector(D88Image& image, const Bpb& bpb, unsigned char* fat, int* r, int* track) {
    int trackOfDisk = bpb.reserved / bpb.sectorsPerTrack;
    *r = bpb.reserved % bpb.sectorsPerTrack + 1;
    SectorRecord record;
    int got = readById(image, trackOfDisk / bpb.heads, trackOfDisk % bpb.heads, *r, fat,
                       MaxFatSectorBytes, &record, track);
    return got >= 3 && record.id.n >= 0 && record.id.n <= 3 &&
           128 << record.id.n == bpb.bytesPerSector;
}

bool fat12(D88Image& image, char* evidence, size_t size) {
    unsigned char boot[MaxFatSectorBytes];
    SectorRecord record;
    int bootTrack, fatSector, fatTrack;
    if (readById(image, 0, 0, 1, boot, MaxFatSectorBytes, &record, &bootTrack) < BpbEnd)
        return false;
    const char* opening = bootOpening(boot);
    Bpb bpb;
    unsigned char fat[MaxFatSectorBytes];
    if (opening == nullptr || !readBpb(boot, record.id.n, &bpb) ||
        !readFirstFatSector(image, bpb, fat, &fatSector, &fatTrack) || fat[0] != bpb.media ||
        fat[1] != 0xFF || fat[2] != 0xFF)
        return false;
    std::snprintf(evidence, size,
                  "sector 1 of track %d: %s, then a parameter block of %d-byte sectors, %d per "
                  "cluster, %d FAT%s, media 0x%02x; sector %d of track %d starts %02x ff ff "
                  "(its FAT)",
                  bootTrack, opening, bpb.bytesPerSector, bpb.sectorsPerCluster, bpb.fats,
                  bpb.fats == 1 ? "" : "s", bpb.media, fatSector, fatTrack, fat[0]);
    return true;
}

// ---- N88-BASIC ------------------------------------------------------------------

// On a 2D disk: two clusters of 8 sectors per track, 80 tracks. Track 37
// (C18 H1) holds the directory in sectors 1 to 12 and the table three
// times in sectors 14 to 16; the table marks that track's own clusters
// reserved.
constexpr int N88Cylinder = 18;
constexpr int N88Head = 1;
constexpr int N88Clusters = 160;
constexpr int N88OwnCluster = 2 * (2 * N88Cylinder + N88Head);  // 74 and 75
constexpr TableCodes N88Codes = {0xFF, 0xFE, 0xC1, 0xC8};
constexpr int N88DirectorySectors = 12;
constexpr int N88FirstTableSector = 14;
constexpr int N88Tables = 3;
constexpr int N88EntryBytes = 16;
constexpr int N88NameBytes = 9;  // 6 of name and 3 of extension
constexpr int N88EntryStart = 10;
constexpr int N88Unused = 0xFF;
constexpr int N88Deleted = 0x00;

// Reads the three tables and checks that they agree; the track they are on.
bool readN88Tables(D88Image& image, unsigned char tables[N88Tables][Bytes256], int* track) {
    for (int i = 0; i < N88Tables; i++)
        if (!read256(image, N88Cylinder, N88Head, N88FirstTableSector + i, tables[i], track))
            return false;
    for (int i = 1; i < N88Tables; i++)
        if (std::memcmp(tables[0], tables[i], N88Clusters) != 0) return false;
    return true;
}

// Checks every entry in use in sectors 1 to 12: a name of text and a first
// cluster the table has in use. Counts them.
bool n88DirectoryIsSound(D88Image& image, const unsigned char* table, int* entries) {
    *entries = 0;
    for (int r = 1; r <= N88DirectorySectors; r++) {
        unsigned char sector[Bytes256];
        int track;
        if (!read256(image, N88Cylinder, N88Head, r, sector, &track)) return false;
        for (int offset = 0; offset < Bytes256; offset += N88EntryBytes) {
            const unsigned char* entry = sector + offset;
            if (entry[0] == N88Unused || entry[0] == N88Deleted) continue;
            int start = entry[N88EntryStart];
            if (hasControlBytes(entry, N88NameBytes) || start >= N88Clusters ||
                !inUse(N88Codes, table, start, N88Clusters))
                return false;
            ++*entries;
        }
    }
    return true;
}

bool n88Basic(D88Image& image, char* evidence, size_t size) {
    unsigned char tables[N88Tables][Bytes256];
    int track, entries;
    TableCounts counts;
    if (!readN88Tables(image, tables, &track) ||
        !tableIsSound(tables[0], N88Clusters, N88Codes, &counts) ||
        tables[0][N88OwnCluster] != 0xFE || tables[0][N88OwnCluster + 1] != 0xFE ||
        !n88DirectoryIsSound(image, tables[0], &entries))
        return false;
    std::snprintf(evidence, size,
                  "sectors 14 to 16 of track %d hold three identical allocation tables of %d "
                  "clusters: %d in use, %d reserved (this track's %d and %d among them); %d "
                  "entr%s in sectors 1 to 12",
                  track, N88Clusters, counts.used, counts.reserved, N88OwnCluster,
                  N88OwnCluster + 1, entries, entries == 1 ? "y" : "ies");
    return true;
}

// ---- F-BASIC --------------------------------------------------------------------

// Sector 3 of track 0 is the ID sector; sector 1 of track 2 (C1 H0) the
// table: 0x00, four 0xFF, then one byte per cluster to the sector's end.
constexpr TableCodes FBasicCodes = {0xFF, 0xFE, 0xC0, 0xC7};
constexpr int FBasicIdSector = 3;
constexpr int FBasicTableStart = 5;

bool fBasicTableStarts(const unsigned char* table) {
    return table[0] == 0x00 && table[1] == 0xFF && table[2] == 0xFF && table[3] == 0xFF &&
           table[4] == 0xFF;
}

bool fBasic(D88Image& image, char* evidence, size_t size) {
    unsigned char id[Bytes256], table[Bytes256];
    int idTrack, tableTrack;
    TableCounts counts;
    if (!read256(image, 0, 0, FBasicIdSector, id, &idTrack) || id[0] != 'S' || id[1] != ' ' ||
        id[2] != ' ' || !read256(image, 1, 0, 1, table, &tableTrack) ||
        !fBasicTableStarts(table) ||
        !tableIsSound(table + FBasicTableStart, Bytes256 - FBasicTableStart, FBasicCodes, &counts))
        return false;
    char use[48];
    if (counts.used == 0)
        std::snprintf(use, sizeof use, "no cluster in use");
    else
        std::snprintf(use, sizeof use, "%d cluster%s in use in %d chain%s", counts.used,
                      counts.used == 1 ? "" : "s", counts.chains, counts.chains == 1 ? "" : "s");
    std::snprintf(evidence, size,
                  "sector 3 of track %d starts \"S  \" (its ID sector); sector 1 of track %d "
                  "starts 00 ff ff ff ff: an allocation table, %s",
                  idTrack, tableTrack, use);
    return true;
}

// ---- Formatted, nothing written ---------------------------------------------------

struct FillSurvey {
    int fill = -1;  // the one byte every sector past track 0 holds
    int sectors = 0;
    int firstTrack = -1, lastTrack = -1;
};

// What the data of each record holds, read once however many tracks' walks
// take the record (a track table may point many times into one chain).
class RecordFills {
public:
    struct Fill {
        int got;     // bytes read
        bool blank;  // all one value (or none)
        int first;   // the first byte; -1 when none was read
    };

    const Fill& of(D88Image& image, const SectorRecord& record) {
        auto known = known_.find(record.dataOffset);
        if (known != known_.end()) return known->second;
        int got = image.readRecordData(record, data_.data(), int(data_.size()));
        Fill fill{got, isBlankData(data_.data(), got), got > 0 ? data_[0] : -1};
        return known_.emplace(record.dataOffset, fill).first->second;
    }

private:
    std::unordered_map<int64_t, Fill> known_;
    std::vector<unsigned char> data_ = std::vector<unsigned char>(65536);
};

// Reads every sector of `track`: false when one is not all `survey->fill`
// (the first sector's byte, when none is set yet) or holds no data.
bool trackIsFilled(D88Image& image, int track, std::vector<SectorRecord>& records,
                   RecordFills& fills, FillSurvey* survey) {
    int count = image.readSectorRecords(track, records.data(), int(records.size()));
    for (int i = 0; i < count; i++) {
        const RecordFills::Fill& fill = fills.of(image, records[size_t(i)]);
        if (fill.got == 0 || !fill.blank) return false;
        if (survey->fill < 0) survey->fill = fill.first;
        if (fill.first != survey->fill) return false;
    }
    if (count > 0) {
        if (survey->firstTrack < 0) survey->firstTrack = track;
        survey->lastTrack = track;
        survey->sectors += count;
    }
    return true;
}

// Counts the sectors of `track` that hold data: not all one byte.
int sectorsHoldingData(D88Image& image, int track, std::vector<SectorRecord>& records,
                       RecordFills& fills, int* count) {
    *count = image.readSectorRecords(track, records.data(), int(records.size()));
    int holding = 0;
    for (int i = 0; i < *count; i++)
        if (!fills.of(image, records[size_t(i)]).blank) holding++;
    return holding;
}

// Every sector past track 0 holds one fill byte, the same on all: the disk
// was formatted and nothing was written but, perhaps, a boot program on
// track 0. A disk with nothing past track 0 shows no formatting at all.
bool formatted(D88Image& image, char* evidence, size_t size) {
    std::vector<SectorRecord> records(DiskSurvey::MaxRecordsPerTrack);
    RecordFills fills;
    FillSurvey survey;
    for (int t = 1; t < D88Image::TrackCount; t++)
        if (!trackIsFilled(image, t, records, fills, &survey)) return false;
    if (survey.sectors == 0) return false;
    int track0Sectors;
    int holding = sectorsHoldingData(image, 0, records, fills, &track0Sectors);
    char track0[64];
    if (track0Sectors == 0)
        std::snprintf(track0, sizeof track0, "no track 0");
    else
        std::snprintf(track0, sizeof track0, "track 0: %d of %d sectors hold data", holding,
                      track0Sectors);
    std::snprintf(evidence, size, "all %d sectors of tracks %d to %d hold only 0x%02x; %s",
                  survey.sectors, survey.firstTrack, survey.lastTrack, survey.fill, track0);
    return true;
}

}  // namespace

const FormatSignature FormatSignatures[FormatSignatureCount] = {
    {"hu_basic", "Hu-BASIC", huBasic},
    {"fat12", "FAT12", fat12},
    {"n88_basic", "N88-BASIC", n88Basic},
    {"f_basic", "F-BASIC", fBasic},
    {"formatted", "formatted, nothing written", formatted},
};

bool findFormatHint(D88Image& image, int disk, FormatHint* hint) {
    *hint = FormatHint();
    if (!image.selectDisk(disk)) return false;
    for (const FormatSignature& signature : FormatSignatures) {
        if (signature.matches(image, hint->evidence, sizeof hint->evidence)) {
            hint->key = signature.key;
            hint->name = signature.name;
            return true;
        }
    }
    return false;
}

}  // namespace d88
