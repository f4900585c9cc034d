// SPDX-License-Identifier: MIT
// findings_words.h - the words and keys d88ls uses for what it finds,
// shared with d88put, which refuses a disk in the same words.

#ifndef D88_PROGRAMS_SHARED_FINDINGS_WORDS_H
#define D88_PROGRAMS_SHARED_FINDINGS_WORDS_H

#include <cstdio>
#include <string>

#include "fs/native/recognize.h"
#include "fs/sector_check.h"
#include "fs/findings.h"

namespace d88 {

// Writes `size` bytes as two lower-case hex digits each.
void printHex(FILE* out, const unsigned char* bytes, size_t size);

// Writes a byte string as a JSON string. Printable ASCII stands for itself
// (with '"' and '\' escaped); every other byte b is written as \u00XX, the
// code point of the same value, so the string is always valid JSON and
// ASCII, and each code point U+0000 to U+00FF gives back exactly one byte.
void printJsonString(FILE* out, const unsigned char* bytes, size_t size);

// Writes "key":"escaped","key_hex":"hex" for a byte string.
void printJsonName(FILE* out, const char* key, const char* text);

// The same for a name of a disk or a file, with "key_text": its bytes
// decoded from Shift_JIS, U+FFFD for each that does not decode.
void printJsonNameWithText(FILE* out, const char* key, const char* name);

// Writes UTF-8 text as a JSON string, staying ASCII.
void printJsonText(FILE* out, const std::string& text);

// How names from a disk are shown in text: their raw bytes (in a pipe, as
// d88unpack prints them), with control bytes as \xNN (on a terminal), or
// decoded from Shift_JIS (where the locale is UTF-8), with every byte that
// does not decode and every control byte as \xNN.
enum class NameStyle { Raw, Escaped, Decoded };

// A name as `style` shows it.
std::string nameShown(const char* name, NameStyle style);

// How a program shows names on a stream, as d88ls lists them: decoded where
// the locale is UTF-8 or a Windows console shows the stream as text
// (`shownAsText`), unless `rawNames`; else escaped on a terminal (and in
// messages, which pass `terminal`), and as bytes in a file or a pipe.
NameStyle shownNameStyle(bool shownAsText, bool terminal, bool rawNames);

// Columns the name takes as `style` shows it.
int nameWidth(const std::string& shown, NameStyle style);

// The listing line of `entry` under the name `name` (fs/listing.h), the
// name as `style` shows it and padded to 12 columns by what it shows,
// without its newline.
std::string shownListingLine(const char* name, const DirEntry& entry, NameStyle style);

// Copies a name into `dest` (room for `size` bytes) with each control byte
// (below 0x20, and 0x7F) written as \xNN, as GNU ls shows names on a
// terminal: a name must not move the cursor or end the line.
void escapeControlBytes(const char* name, char* dest, size_t size);

// The SectorFault bits as a JSON array of keys: ["error_status",
// "deleted_data", "stored_length", "repeated_id"].
void printFaultKeysJson(FILE* out, unsigned faults);

// Why `image` could not be opened, in words to follow "cannot open: ": the
// host's message or, for an input that cannot seek (a pipe, a FIFO), the
// step of copying it to a temporary file that failed and where.
std::string openFailureText(const D88Image& image);

// What a disk holds, in words: "this file system", "blank", ...
const char* kindWords(DiskKind kind);

// One sector in doubt, in words: "TRK:02 SEC:05 data CRC error (status 0xb0)".
void printProblemText(FILE* out, const SectorProblem& problem);

// What is wrong with it, the same words without the sector: "data CRC error
// (status 0xb0), deleted data".
void printFaultText(FILE* out, const SectorProblem& problem);

// A file's state, in words: "whole", "partial: 512 of 900 bytes readable", ...
void printStateText(FILE* out, const EntryFindings& found);

// The rules an entry breaks (EntryRules bits), as "implausible entry: run
// starts inside the directory, ...".
void printImplausibleText(FILE* out, unsigned implausible);

// The media type byte's usual name ("2D", "2DD", "2HD"); null for any other.
const char* mediaName(int mediaType);

// True when the media byte names 2D, 2DD or 2HD and the geometry fits
// another of them.
bool mediaDisagrees(int mediaType, int mediaOfGeometry);

// Keys of the JSON output.
const char* kindKey(DiskKind kind);
const char* stateKey(FileState state);
const char* skipReason(const EntryFindings& found);  // why d88unpack skips it
const char* densityKey(const Geometry& g);           // "double", "single", "mixed"

// "double density", "single density", "mixed density".
const char* densityWords(const Geometry& g);

// The sizes present on a disk, as "128, 256 and 1024 bytes".
void printSectorSizes(FILE* out, const Geometry& g);

// "" for one, "s" for any other count.
inline const char* plural(long count) { return count == 1 ? "" : "s"; }

}  // namespace d88

#endif
