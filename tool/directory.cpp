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

// What a run did not deliver is written as zeros, never as the bytes an
// earlier file left in the buffer.
void padRun(unsigned char* data, int delivered, int wanted) {
    if (delivered < wanted) std::memset(data + delivered, 0, size_t(wanted - delivered));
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

void formatListingLine(char line[ListingLineSize], const char* name, const DirEntry& entry) {
    // Passed as unsigned, as the conversions expect; an entry's fields are
    // never negative, and a length of 0 or less shows as its 32-bit pattern.
    std::snprintf(line, ListingLineSize, "%-12s  TRK:%02x SEC:%02x %04x-%04x (%04x)", name,
                  unsigned(entry.startTrack), unsigned(entry.startSector),
                  unsigned(entry.startAddress), unsigned(entry.endAddress), unsigned(entry.length));
}

void printListingLine(FILE* out, const char* name, const DirEntry& entry) {
    char line[ListingLineSize];
    formatListingLine(line, name, entry);
    std::fprintf(out, "%s\n", line);
}

EntryFate decideFate(int wanted, int delivered, bool nameAllowed) {
    // A run that delivers nothing stays silent whatever the entry's name.
    if (wanted <= 0 || delivered <= 0) return EntryFate::Skipped;
    if (!nameAllowed) return EntryFate::NameRefused;
    return delivered < wanted ? EntryFate::Partial : EntryFate::Whole;
}

// Reads `wanted` bytes of the run that starts at (c, h, r, n) of `track`
// into `dest`, pads what it did not deliver, and decides the fate of the
// file under the host name `name`. A `wanted` of 0 or less reads nothing.
void checkRun(D88Image& image, const char* name, int track, int c, int h, int r, int n,
              unsigned char* dest, int wanted, EntryCheck* check) {
    check->delivered = image.readSectors(track, c, h, r, n, dest, wanted);
    bool nameAllowed = makeSafeHostName(name, check->safeName);
    check->fate = decideFate(wanted, check->delivered, nameAllowed);
    if (check->delivered > 0) padRun(dest, check->delivered, wanted);
}

void checkEntry(D88Image& image, const DirEntry& entry, unsigned char* dest, int room,
                EntryCheck* check) {
    int wanted = entry.length <= room ? entry.length : 0;
    checkRun(image, entry.hostName, entry.startTrack, entry.startTrack >> 1,
             entry.startTrack & 1, entry.startSector, FileSizeCode, dest, wanted, check);
}

int readDirectoryArea(D88Image& image, int index, unsigned char* directory) {
    image.selectDisk(index);
    image.setSectorRange(1, 16);
    std::memset(directory, 0, DirectoryBytes);
    return image.readSectors(DirectoryTrack, 0, 1, 1, FileSizeCode, directory, DirectoryBytes);
}

Extractor::Extractor(D88Image& image, Console& console, const FileIdentity& imageFile)
    : image_(image),
      console_(console),
      imageFile_(imageFile),
      failed_(false),
      readFailureReported_(false) {}

void Extractor::checkImageRead() {
    if (readFailureReported_ || !image_.readFailed()) return;
    readFailureReported_ = true;
    console_.error(MSG_IMAGE_READ_FAILED);
}

void Extractor::walkDirectory(const unsigned char* directory) {
    for (int k = 0; k < MaxDirEntries; k++) {
        DirEntry entry;
        if (!decodeDirEntry(directory, k, &entry)) break;
        char listedName[HostNameSize];
        makeSafeHostName(entry.hostName, listedName);
        if (extractFile(entry.hostName, entry.startTrack, entry.startTrack >> 1,
                        entry.startTrack & 1, entry.startSector, FileSizeCode, 0, entry.length))
            printListingLine(console_.out(), listedName, entry);
    }
}

bool Extractor::extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                            int size) {
    if (skip < 0 || size <= 0 || size > FileBufferSize - skip) return false;
    EntryCheck check;
    checkRun(image_, name, track, c, h, r, n, fileData, skip + size, &check);
    checkImageRead();
    return writeChecked(check, fileData + skip, size);
}

// Writes a file whose fate is decided. True when it was written.
bool Extractor::writeChecked(const EntryCheck& check, const unsigned char* data, int size) {
    if (check.fate == EntryFate::Skipped) return false;
    if (check.fate == EntryFate::NameRefused ||
        !writeHostFile(check.safeName, data, size, imageFile_)) {
        console_.error(MSG_WRITE_FAILED, check.safeName);
        failed_ = true;
        return false;
    }
    if (check.fate == EntryFate::Partial) console_.error(MSG_PARTIAL_READ, check.safeName);
    return true;
}
