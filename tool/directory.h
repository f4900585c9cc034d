// directory.h - the disks' own file system: directory entries, the walk that
// extracts every file, and the listing line.
//
// The directory is the first 15 sectors (256 bytes each) of track 1, which is
// cylinder 0, head 1: 240 entries of 16 bytes. An entry holds a name of six
// bytes and an extension of three, both padded with spaces, the start track
// (a track-table index) and start sector of the file, and its 16-bit start
// and end addresses; the file is end - start bytes long and lies in one run
// of 256-byte sectors through sectors 1 to 16 of each track. An entry whose
// first byte is 0xFF ends the directory.
//
// The decoding, the listing and the decision of what becomes of each entry
// are shared by every front end; the Extractor is the one that writes files.

#ifndef D88UNPACK_DIRECTORY_H
#define D88UNPACK_DIRECTORY_H

#include <cstdio>

#include "image/d88_image.h"
#include "tool/host_files.h"
#include "tool/messages.h"

constexpr int DirEntrySize = 16;
constexpr int MaxDirEntries = 240;
constexpr int DirectoryBytes = DirEntrySize * MaxDirEntries;  // 3,840
constexpr int FileBufferSize = 327680;
constexpr int DirectoryTrack = 1;
constexpr int FileSizeCode = 1;  // 256-byte sectors

// One directory entry, decoded.
struct DirEntry {
    char hostName[HostNameSize];  // name, dot, extension: raw disk bytes
    int startTrack;               // track-table index, 0 to 255
    int startSector;              // sector number R, 0 to 255
    int startAddress;             // 0 to 0xFFFF
    int endAddress;               // 0 to 0xFFFF
    int length;                   // end - start; 0 or less means no file
};

// Decodes entry `index` (0 to 239) of `directory`. False when the entry is
// the end marker, in which case it and every entry after it are no files.
bool decodeDirEntry(const unsigned char* directory, int index, DirEntry* entry);

// Room for a listing line: 10 name bytes padded to 12 columns, and fields
// that stay within 48 bytes even for a length of 0 or less.
constexpr int ListingLineSize = 64;

// Formats the listing line of `entry`, under the host name `name`, without
// its newline, into `line`.
void formatListingLine(char line[ListingLineSize], const char* name, const DirEntry& entry);

// Prints the listing line of `entry`, under the host name `name`.
void printListingLine(FILE* out, const char* name, const DirEntry& entry);

// What the walk makes of one entry.
enum class EntryFate {
    Skipped,      // nothing to read (no length, or no first sector): silent
    Whole,        // every byte read: written and listed
    Partial,      // the run stopped early: written padded with zeros, listed
    NameRefused,  // read, but its host name must never be created: not written
};

// Decides the fate of a file whose run delivered `delivered` of `wanted`
// bytes, under a host name that makeSafeHostName allowed or refused.
EntryFate decideFate(int wanted, int delivered, bool nameAllowed);

// An entry's fate found without writing anything.
struct EntryCheck {
    EntryFate fate;
    int delivered;                // bytes the run delivered, 0 to the length
    char safeName[HostNameSize];  // the name it is written and listed under
};

// Reads the file of `entry` from the selected disk into `dest` (room for
// `room` bytes), pads what the run did not deliver with zeros, and decides
// its fate as the walk does. `dest` then holds the bytes the walk writes.
void checkEntry(D88Image& image, const DirEntry& entry, unsigned char* dest, int room,
                EntryCheck* check);

// Selects disk `index` with the sector range 1 to 16 and reads its directory
// area (sectors 1 to 15 of track 1) into `directory`, cleared first. Returns
// the bytes delivered; fewer than DirectoryBytes means it cannot be read.
int readDirectoryArea(D88Image& image, int index, unsigned char* directory);

// Reads files off the selected disk and writes them to the current folder,
// never over `imageFile`, the image being read.
class Extractor {
public:
    Extractor(D88Image& image, Console& console, const FileIdentity& imageFile);

    // Extracts and lists every file of the directory, up to its end marker.
    void walkDirectory(const unsigned char* directory);

    // Reads skip + size bytes of the run that starts at sector (c, h, r, n)
    // of `track` and writes bytes skip to skip + size - 1 of them to the host
    // file `name`. True when the file was written (what the run did not
    // deliver is written as zero bytes, with a message); false when the run
    // delivered nothing (silently) or the file could not be written (with a
    // message).
    bool extractFile(const char* name, int track, int c, int h, int r, int n, int skip,
                     int size);

    // Reports a read error of the image the first time one has occurred.
    void checkImageRead();

    // True once any file could not be written.
    bool failed() const { return failed_; }

private:
    bool writeChecked(const EntryCheck& check, const unsigned char* data, int size);

    D88Image& image_;
    Console& console_;
    FileIdentity imageFile_;
    bool failed_;
    bool readFailureReported_;
};

#endif
