// SPDX-License-Identifier: MIT
// fuzz_put.cpp - libFuzzer target for d88put, run in-process.
//
// Input: a header of call arguments, then the image.
//   byte 0     flags: bit 0 --dry-run, bit 1 --force, bit 2 --delete,
//              bits 3-4 the number of operands less one (1 to 4),
//              bit 5 --load (bytes 2-3), bit 6 --disk (byte 1)
//   byte 1     the disk for --disk
//   bytes 2-3  the start address for --load, little-endian
//   then 3 bytes per operand: the name (an index into a small list, two of
//   them patterns, which --delete reads as such), and the file's size,
//   little-endian (0 to 65535; its bytes follow from the name and the size)
// d88put runs in a scratch folder on the image. Afterwards:
//   - the status is 0 or 1, and no temporary file is left;
//   - when it failed, or only tried (--dry-run), the image is byte for byte
//     as it was;
//   - when it changed the image: its size is the same; every file put reads
//     back exactly from its entry (the last of its name); every other entry
//     that names the same file as before gives the same bytes; and every byte
//     that differs lies in the chosen disk's directory or in the sectors of
//     the files put; every other record of every disk, its 16 bytes and its
//     data, reads exactly as before (on an image whose parts share bytes, a
//     write to one sector shows as a change to another record);
//   - after deletes by pattern, no entry the pattern matches is left; a
//     pattern that is exactly an entry's name deletes that entry, and
//     leaves the others it would match as they were.
// Any other outcome aborts.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fs/native/dir_entry.h"
#include "fs/native/file_run.h"
#include "fs/name_pattern.h"
#include "fuzz/fuzz_support.h"
#include "image/d88_image.h"
#include "programs/d88put/put.h"
#include "tests/memory_image.h"

using namespace d88;

using d88fuzz::check;

namespace {

constexpr size_t HeaderBytes = 4;
constexpr size_t OperandBytes = 3;

// Names an operand may take: plain ones, one with a blank extension, a
// Shift_JIS one, the names the seed images use, patterns (names of their
// own when a file is put under them), Shift_JIS names whose trail bytes are
// [, ] and \ (ー ゾ .BAS, 表), one whose bytes a misread set would take
// (＜.BAS), and a Shift_JIS pattern (ソ*).
const char* const Names[] = {"MAIN.BAS", "DATA.BIN", "A", "B.C", "\x83Q.\x83\x80",
                             "LOADER.SYS", "F0", "X.Y", "[A-M]*", "*.B?N",
                             "\x81\x5b\x83\x5d.BAS", "\x81\x83.BAS", "\x95\x5c", "\x83\x5c*"};
constexpr int NameCount = int(sizeof Names / sizeof Names[0]);

struct Paths {
    std::string base;  // the image, the operand files and nothing else
    std::string image;
};

const Paths& paths() {
    static const Paths p = [] {
        Paths made;
        made.base = d88fuzz::makeWorkFolder();
        made.image = made.base + "/image.d88";
        return made;
    }();
    return p;
}

std::string readWhole(const std::string& path) {
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    check(file != nullptr, "the image has gone");
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

// The bytes of a file put: they follow from its name and size.
std::vector<unsigned char> fileBytes(int name, int size) {
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    uint32_t x = uint32_t(name) * 2654435761u + uint32_t(size);
    for (unsigned char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = (unsigned char)(x >> 16);
    }
    return bytes;
}

// A disk's entries and the bytes each file reads as, by name (the first
// entry of a name, as d88put matches them).
struct DiskFiles {
    std::map<std::string, std::string> bytes;
    std::map<std::string, DirEntry> entries;
    bool directoryRead = false;
    unsigned char directory[DirectoryBytes];
};

// True when the run of `entry` takes a sector of the directory, whose bytes
// a change rewrites.
bool runTakesDirectory(const DirEntry& entry) {
    SectorRef run[256];
    int count = runSectors(entry, run, 256);
    for (int i = 0; i < count && i < 256; i++)
        if (run[i].track == DirectoryTrack && run[i].sector >= FirstSectorNumber &&
            run[i].sector < FirstSectorNumber + DirectorySectors)
            return true;
    return false;
}

DiskFiles readDisk(const std::string& image, int disk) {
    static D88Image reader;
    static unsigned char directory[DirectoryBytes];
    static unsigned char data[MaxFileBytes];
    DiskFiles files;
    d88test::MemoryImage memory;
    check(memory.openFile(reader, image), "the image does not open");
    Disk read = reader.disk(disk);
    if (reader.diskCount() > disk && readDirectory(read, directory) == DirectoryBytes) {
        files.directoryRead = true;
        std::memcpy(files.directory, directory, DirectoryBytes);
        for (int k = 0; k < MaxDirEntries; k++) {
            DirEntry entry;
            if (!decodeDirEntry(directory, k, &entry)) break;
            char name[FileNameSize];
            makeFileName(entry, name);
            if (files.bytes.count(name) != 0) continue;
            files.entries[name] = entry;
            int got = readFileRun(read, entry, data, MaxFileBytes, nullptr);
            files.bytes[name] = got > 0 ? std::string(reinterpret_cast<char*>(data),
                                                      size_t(entry.length > 0 ? entry.length : 0))
                                        : std::string();
        }
    }
    reader.open(nullptr);
    return files;
}

// Where sector r of track t of disk `disk` keeps its data, as the reader
// finds it; -1 when it is not there.
int64_t sectorData(const std::string& image, int disk, int t, int r) {
    static D88Image reader;
    static SectorRecord records[1024];
    int64_t offset = -1;
    d88test::MemoryImage memory;
    if (memory.openFile(reader, image) && reader.selectDisk(disk)) {
        int count = reader.readSectorRecords(t, records, 1024);
        for (int i = 0; i < count && offset < 0; i++) {
            const SectorId& id = records[i].id;
            if (id.c == t >> 1 && id.h == (t & 1) && id.r == r && id.n == FileSizeCode)
                offset = records[i].dataOffset;
        }
    }
    reader.open(nullptr);
    return offset;
}

// The reader's sector for (t, r) of this file system: the first record of
// its ID on the track.
bool isFileSystemSector(const SectorRecord* records, int i, int t, int r) {
    const SectorId& id = records[i].id;
    if (id.c != (t >> 1) || id.h != (t & 1) || id.r != r || id.n != FileSizeCode) return false;
    for (int j = 0; j < i; j++)
        if (records[j].id.c == id.c && records[j].id.h == id.h && records[j].id.r == id.r &&
            records[j].id.n == id.n)
            return false;
    return true;
}

// Every record of every disk of the image before the change, its 16 bytes
// and its data, must read the same afterwards, but for the sectors the change
// may write: the directory's and the runs of the files put, on the disk
// changed. On an image whose parts share bytes, a write to one sector would
// show here as a change to another record.
void checkOtherRecords(const std::string& before, const std::string& after, int disk,
                       const std::vector<SectorRef>& written) {
    static D88Image reader;
    static SectorRecord records[4096];
    const MemoryBytes bytes{reinterpret_cast<const unsigned char*>(before.data()), before.size()};
    check(reader.open(memorySource(&bytes)), "the old image does not open");
    for (int j = 0; j < reader.diskCount(); j++) {
        reader.selectDisk(j);
        for (int t = 0; t < D88Image::TrackCount; t++) {
            int count = reader.readSectorRecords(t, records, 4096);
            for (int i = 0; i < count; i++) {
                bool writable = false;
                for (const SectorRef& at : written)
                    if (j == disk && at.track == t && isFileSystemSector(records, i, t, at.sector))
                        writable = true;
                if (writable) continue;
                int64_t start = records[i].dataOffset - D88Image::RecordSize;
                int64_t end = records[i].dataOffset + records[i].dataLength;
                if (end > int64_t(before.size())) end = int64_t(before.size());
                for (int64_t k = start; k < end; k++)
                    check(before[size_t(k)] == after[size_t(k)],
                          "a record the change does not own changed");
            }
        }
    }
    reader.open(nullptr);
}

void markSector(std::vector<bool>* allowed, int64_t offset) {
    for (int i = 0; offset >= 0 && i < SectorBytes; i++)
        if (size_t(offset + i) < allowed->size()) (*allowed)[size_t(offset + i)] = true;
}

bool noTemporaryFileLeft() {
    DIR* folder = opendir(paths().base.c_str());
    check(folder != nullptr, "cannot list the work folder");
    bool none = true;
    while (dirent* entry = readdir(folder))
        if (std::strncmp(entry->d_name, ".d88put-", 8) == 0) none = false;
    closedir(folder);
    return none;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& p = paths();
    d88fuzz::ArgReader args(data, size < HeaderBytes ? size : HeaderBytes);
    int flags = int(args.u8());
    int diskArg = int(args.u8());
    int load = int(args.u8());
    load |= int(args.u8()) << 8;
    int operandCount = 1 + ((flags >> 3) & 3);
    size_t header = HeaderBytes + OperandBytes * size_t(operandCount);
    if (size < header) return 0;
    d88fuzz::ArgReader operands(data + HeaderBytes, header - HeaderBytes);
    const uint8_t* image = data + header;
    size_t imageSize = size - header;
    d88fuzz::writeWholeFile(p.image, image, imageSize);
    std::string before(reinterpret_cast<const char*>(image), imageSize);

    bool dryRun = flags & 1, force = flags & 2, remove = flags & 4;
    bool withLoad = flags & 32, withDisk = flags & 64;
    int disk = withDisk ? diskArg % 4 : 0;

    std::vector<std::string> argv = {"d88put", p.image};
    if (dryRun) argv.push_back("--dry-run");
    if (force) argv.push_back("--force");
    if (withDisk) argv.insert(argv.end(), {"--disk", std::to_string(disk)});
    if (withLoad && !remove) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", load);
        argv.insert(argv.end(), {"--load", hex});
    }
    if (remove) argv.push_back("--delete");
    std::map<std::string, std::vector<unsigned char>> put;  // the last bytes put, by entry name
    std::map<std::string, bool> touched;                    // names put or deleted
    std::vector<const char*> patterns;                      // deletes by pattern
    for (int i = 0; i < operandCount; i++) {
        int name = int(operands.u8()) % NameCount;
        int fileSize = int(operands.u8());
        fileSize |= int(operands.u8()) << 8;
        std::string entryName = Names[name];
        if (entryName.find('.') == std::string::npos) entryName += '.';
        touched[entryName] = true;
        if (remove) {
            argv.push_back(Names[name]);
            if (isNamePattern(Names[name])) patterns.push_back(Names[name]);
            continue;
        }
        std::string path = p.base + "/" + Names[name];
        std::vector<unsigned char> bytes = fileBytes(name, fileSize);
        d88fuzz::writeWholeFile(path, bytes.data(), bytes.size());
        argv.push_back(path);
        put[entryName] = bytes;
    }

    // A pattern that is exactly an entry's name deletes the first entry of
    // that name each time it is given, as long as one is left; given more
    // often, it reads as a pattern after that, so its deletes are not known
    // in advance and it is checked as a pattern.
    DiskFiles old = readDisk(p.image, disk);
    std::vector<const char*> readAsPatterns;
    for (const char* pattern : patterns) {
        int given = 0, named = 0;
        for (const char* other : patterns) given += std::strcmp(other, pattern) == 0;
        DirEntry slot;
        for (int k = 0; k < MaxDirEntries && old.directoryRead &&
                        decodeDirEntry(old.directory, k, &slot); k++)
            named += d88fuzz::isEntrysOwnName(slot, pattern);
        if (named > 0 && given <= named) continue;
        readAsPatterns.push_back(pattern);
        for (const auto& [name, entry] : old.entries)
            if (entryMatches(entry, pattern, LetterCase::Exact)) touched[name] = true;
    }
    patterns = readAsPatterns;
    static FILE* devNull = std::fopen("/dev/null", "w");
    check(devNull != nullptr, "cannot open /dev/null");
    static D88Image reader;
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    int status = runPut(int(argv.size()), pointers.data(), reader, devNull, devNull);

    check(status == 0 || status == 1, "exit status other than 0 or 1");
    check(noTemporaryFileLeft(), "a temporary file was left");
    std::string after = readWhole(p.image);
    if (status != 0 || dryRun) {
        check(after == before, "the image changed, though nothing was to change");
        return 0;
    }
    check(after.size() == before.size(), "the image changed its size");

    // Every file put reads back; every other file reads as before.
    DiskFiles now = readDisk(p.image, disk);
    check(now.directoryRead, "the directory no longer reads");
    for (const auto& [name, entry] : now.entries)
        for (const char* pattern : patterns)
            check(!entryMatches(entry, pattern, LetterCase::Exact), "an entry a pattern matches is left");
    for (const auto& [name, bytes] : put) {
        auto found = now.entries.find(name);
        check(found != now.entries.end(), "a file put has no entry");
        check(now.bytes[name] == std::string(bytes.begin(), bytes.end()), "a file put reads back wrong");
    }
    for (const auto& [name, bytes] : old.bytes)
        if (touched.count(name) == 0 && !runTakesDirectory(old.entries[name]))
            check(now.bytes[name] == bytes, "another file changed");

    // What differs lies in the directory or in the sectors of the files put.
    std::vector<bool> allowed(after.size(), false);
    for (int r = FirstSectorNumber; r < FirstSectorNumber + DirectorySectors; r++)
        markSector(&allowed, sectorData(p.image, disk, DirectoryTrack, r));
    for (const auto& [name, bytes] : put) {
        SectorRef runs[256];
        int count = runSectors(now.entries[name], runs, 256);
        for (int i = 0; i < count; i++) markSector(&allowed, sectorData(p.image, disk, runs[i].track, runs[i].sector));
    }
    for (size_t i = 0; i < after.size(); i++)
        if (after[i] != before[i]) check(allowed[i], "a byte changed outside the directory and the files put");

    std::vector<SectorRef> written;
    for (int r = FirstSectorNumber; r < FirstSectorNumber + DirectorySectors; r++)
        written.push_back(SectorRef{DirectoryTrack, r});
    for (const auto& [name, bytes] : put) {
        SectorRef runs[256];
        int count = runSectors(now.entries[name], runs, 256);
        for (int i = 0; i < count && i < 256; i++) written.push_back(runs[i]);
    }
    checkOtherRecords(before, after, disk, written);
    return 0;
}
