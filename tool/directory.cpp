// directory.cpp - directory walk, file extraction and listing.

#include "tool/directory.h"

#include <cstring>

#include "tool/messages.h"

namespace {

constexpr int EntryTrack = 9;
constexpr int EntrySector = 10;
constexpr int EntryStart = 11;
constexpr int EntryEnd = 13;
constexpr unsigned char EndMarker = 0xFF;

// One buffer for the whole run: a file is at most 65,535 bytes.
unsigned char fileData[FileBufferSize];

// Appends the bytes of a space-padded field up to its first space.
int copyField(const unsigned char* field, int size, char* dest) {
    int length = 0;
    while (length < size && field[length] != ' ') {
        dest[length] = char(field[length]);
        length++;
    }
    return length;
}

}  // namespace

bool decodeDirEntry(const unsigned char* directory, int index, DirEntry* entry) {
    const unsigned char* raw = directory + DirEntrySize * index;
    if (raw[0] == EndMarker) return false;

    // "NAME  " + "EXT" gives "NAME.EXT"; the name is a C string, so a NUL
    // byte anywhere in the fields ends it there.
    int length = copyField(raw, 6, entry->hostName);
    entry->hostName[length++] = '.';
    length += copyField(raw + 6, 3, entry->hostName + length);
    entry->hostName[length] = '\0';

    entry->startTrack = raw[EntryTrack];
    entry->startSector = raw[EntrySector];
    entry->startAddress = raw[EntryStart] | raw[EntryStart + 1] << 8;
    entry->endAddress = raw[EntryEnd] | raw[EntryEnd + 1] << 8;
    entry->length = entry->endAddress - entry->startAddress;
    return true;
}

void printListingLine(FILE* out, const char* name, const DirEntry& entry) {
    std::fprintf(out, "%-12s  TRK:%02x SEC:%02x %04x-%04x (%04x)\n", name, entry.startTrack,
                 entry.startSector, entry.startAddress, entry.endAddress, entry.length);
}

Extractor::Extractor(D88Image& image, FILE* out, FILE* err)
    : image_(image), out_(out), err_(err), failed_(false) {}

void Extractor::walkDirectory(const unsigned char* directory) {
    for (int k = 0; k < MaxDirEntries; k++) {
        DirEntry entry;
        if (!decodeDirEntry(directory, k, &entry)) break;
        char name[HostNameSize];
        makeSafeHostName(entry.hostName, name);
        if (extractFile(entry.hostName, entry.startTrack, entry.startTrack >> 1,
                        entry.startTrack & 1, entry.startSector, FileSizeCode, 0, entry.length))
            printListingLine(out_, name, entry);
    }
}

bool Extractor::extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                            int size) {
    if (skip < 0 || size <= 0 || size > FileBufferSize - skip) return false;
    int wanted = skip + size;
    int delivered = image_.readSectors(track, c, h, r, n, fileData, wanted);
    if (delivered <= 0) return false;

    // The name is checked only now: an entry that cannot be read stays
    // silent whatever its name.
    char safeName[HostNameSize];
    bool nameAllowed = makeSafeHostName(name, safeName);

    // What the run did not deliver is written as zeros, never as the bytes
    // an earlier file left in the buffer.
    bool partial = delivered < wanted;
    if (partial) std::memset(fileData + delivered, 0, size_t(wanted - delivered));

    if (!nameAllowed || !writeHostFile(safeName, fileData + skip, size)) {
        reportError(out_, err_, MSG_WRITE_FAILED, safeName);
        failed_ = true;
        return false;
    }
    if (partial) reportError(out_, err_, MSG_PARTIAL_READ, safeName);
    return true;
}
