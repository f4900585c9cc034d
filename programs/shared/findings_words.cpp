// SPDX-License-Identifier: MIT
// findings_words.cpp - the words and keys for disks, files and sectors.

#include "programs/shared/findings_words.h"

#include "fs/native/listing.h"
#include "host/image_file.h"
#include "host/name_text.h"
#include "host/system.h"

#include <cstring>

namespace d88 {

// Each byte becomes exactly two digits with no separator, so `size` bytes give 2 × size characters
// and zero bytes give nothing.
void printHex(FILE* out, const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; i++) std::fprintf(out, "%02x", unsigned(bytes[i]));
}

void printJsonString(FILE* out, const unsigned char* bytes, size_t size) {
    std::fputc('"', out);
    for (size_t i = 0; i < size; i++) {
        unsigned char b = bytes[i];
        if (b == '"' || b == '\\')
            std::fprintf(out, "\\%c", b);
        else if (b >= 0x20 && b < 0x7F)
            std::fputc(b, out);
        else
            std::fprintf(out, "\\u%04x", unsigned(b));
    }
    std::fputc('"', out);
}

// The length comes from strlen, so a name stops at its first NUL. For example, key "name" with
// text A" writes "name":"A\"","name_hex":"4122".
void printJsonName(FILE* out, const char* key, const char* text) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t size = std::strlen(text);
    std::fprintf(out, "\"%s\":", key);
    printJsonString(out, bytes, size);
    std::fprintf(out, ",\"%s_hex\":\"", key);
    printHex(out, bytes, size);
    std::fputc('"', out);
}

void escapeControlBytes(const char* name, char* dest, size_t size) {
    size_t used = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; p++) {
        bool control = *p < 0x20 || *p == 0x7F;
        // Four bytes for an escape, or one for a plain byte, must leave a byte for the terminating
        // NUL. A name that does not fit is cut before the whole character or escape that would
        // overflow, never in the middle of one. With size 5, "\x01" fits; with size 4 the result
        // is empty. `size` must be at least 1.
        if (used + (control ? 4 : 1) >= size) break;
        if (control)
            used += size_t(std::snprintf(dest + used, size - used, "\\x%02x", unsigned(*p)));
        else
            dest[used++] = char(*p);
    }
    dest[used] = '\0';
}

void printFaultKeysJson(FILE* out, unsigned faults) {
    static const char* const keys[] = {"error_status", "deleted_data", "stored_length",
                                       "repeated_id"};
    std::fputc('[', out);
    const char* separator = "";
    // Bit i selects keys[i], and bits from 4 up are ignored. For example, faults 0b0101 gives
    // ["error_status","stored_length"], and 0 gives [].
    for (int i = 0; i < 4; i++) {
        if (!(faults & (1u << i))) continue;
        std::fprintf(out, "%s\"%s\"", separator, keys[i]);
        separator = ",";
    }
    std::fputc(']', out);
}

void printJsonNameWithText(FILE* out, const char* key, const char* name) {
    printJsonName(out, key, name);
    // This adds a third key after the two from printJsonName: "key_text", the decoded name,
    // written through printJsonText so it stays ASCII.
    std::string text = shiftJisNameText(reinterpret_cast<const unsigned char*>(name),
                                        std::strlen(name));
    std::fprintf(out, ",\"%s_text\":", key);
    printJsonText(out, text);
}

// A UTF-8 string as a JSON string, every character past ASCII written as
// \uXXXX (a pair of them past the first plane), so that the output stays
// ASCII.
void printJsonText(FILE* out, const std::string& text) {
    std::fputc('"', out);
    for (size_t at = 0; at < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        unsigned long c = more == 0 ? lead : lead & (0x3Fu >> more);
        at++;
        // A sequence cut short by the end of the text stops here, so reading never goes past the
        // string.
        for (int i = 0; i < more && at < text.size(); i++, at++)
            c = c << 6 | (static_cast<unsigned char>(text[at]) & 0x3Fu);
        if (c == '"' || c == '\\')
            std::fprintf(out, "\\%c", int(c));
        else if (c >= 0x20 && c < 0x7F)
            std::fputc(int(c), out);
        else if (c < 0x10000)
            std::fprintf(out, "\\u%04lx", c);
        else
            std::fprintf(out, "\\u%04lx\\u%04lx", 0xD800 + ((c - 0x10000) >> 10),
                         0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    std::fputc('"', out);
}

std::string nameShown(const char* name, NameStyle style) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
    switch (style) {
        case NameStyle::Raw: return name;
        case NameStyle::Decoded: return shiftJisNameText(bytes, std::strlen(name));
        case NameStyle::Escaped: break;
    }
    // An escape at most quadruples each byte, and one more byte holds the NUL, so
    // escapeControlBytes never has to cut the name here.
    std::string escaped(4 * std::strlen(name) + 1, '\0');
    escapeControlBytes(name, escaped.data(), escaped.size());
    // This trims the buffer to what was written.
    escaped.resize(std::strlen(escaped.c_str()));
    return escaped;
}

NameStyle shownNameStyle(bool shownAsText, bool terminal, bool rawNames) {
    // rawNames overrides both a text console and a UTF-8 locale. Without decoding, only `terminal`
    // decides between Escaped and Raw.
    if (!rawNames && (shownAsText || localeIsUtf8())) return NameStyle::Decoded;
    return terminal ? NameStyle::Escaped : NameStyle::Raw;
}

int nameWidth(const std::string& shown, NameStyle style) {
    // A decoded name is measured in display columns, the others in bytes. An escaped control byte
    // counts as the four columns of its \xNN.
    return style == NameStyle::Decoded ? displayWidth(shown) : int(shown.size());
}

std::string openFailureText(const D88Image& image) {
    std::string why = systemReason(image.openError());
    // When no folder is known, the message says only "the temporary folder".
    const char* folder = scratchFolder();
    std::string where = folder != nullptr ? std::string("the temporary folder ") + folder
                                          : "the temporary folder";
    // Only the steps of copying or reading an input that cannot seek get words of their own. Every
    // other failure is the system's reason alone.
    switch (image.openFailure()) {
        case OpenFailure::NoScratchFile:
            return "it cannot seek, so it is copied first, but no file for the copy can be made in " +
                   where + ": " + why;
        case OpenFailure::CopyNotWritten:
            return "it cannot seek, so it is copied first, but the copy in " + where +
                   " could not be written whole: " + why;
        case OpenFailure::InputNotRead: return "reading it failed: " + why;
        case OpenFailure::None:
        case OpenFailure::CannotOpen:
        case OpenFailure::Folder: break;
    }
    return why;
}

std::string shownListingLine(const char* name, const DirEntry& entry, NameStyle style) {
    std::string shown = nameShown(name, style);
    int width = nameWidth(shown, style);
    char line[ListingLineSize];
    // The line is made for an empty name, and its first 12 bytes are dropped for the shown name,
    // padded by its width. A name 8 columns wide gets 4 spaces. One 15 wide gets none, so the rest
    // of its line moves 3 columns right.
    formatListingLine(line, "", entry);
    return shown + std::string(size_t(width < 12 ? 12 - width : 0), ' ') + (line + 12);
}

const char* kindWords(DiskKind kind) {
    switch (kind) {
        case DiskKind::ThisFileSystem: return "this file system";
        case DiskKind::Blank: return "blank";
        case DiskKind::AnotherFormat: return "another format";
        // NoTracks falls out of the switch, as does any value outside the enum, so every kind gets
        // words.
        case DiskKind::NoTracks: break;
    }
    return "no tracks";
}

// One sector in doubt, in words: "TRK:02 SEC:05 data CRC error (status 0xb0)".
void printProblemText(FILE* out, const SectorProblem& problem) {
    // Both numbers are hex, so track 18 shows as "TRK:12".
    std::fprintf(out, "TRK:%02x SEC:%02x ", unsigned(problem.track), unsigned(problem.record.id.r));
    printFaultText(out, problem);
}

void printFaultText(FILE* out, const SectorProblem& problem) {
    const SectorRecord& record = problem.record;
    const char* separator = "";
    // Faults appear in a fixed order (status, deleted data, stored length, repeated ID), joined by
    // ", ".
    if (problem.faults & FaultErrorStatus) {
        const char* meaning = statusMeaning(record.status);
        // A status with no known meaning is shown as its number alone.
        if (meaning != nullptr)
            std::fprintf(out, "%s%s (status 0x%02x)", separator, meaning, unsigned(record.status));
        else
            std::fprintf(out, "%serror status 0x%02x", separator, unsigned(record.status));
        separator = ", ";
    }
    if (problem.faults & FaultDeletedData) {
        std::fprintf(out, "%sdeleted data", separator);
        separator = ", ";
    }
    if (problem.faults & FaultStoredLength) {
        std::fprintf(out, "%sstored length %d", separator, record.dataLength);
        // The expected size 128 << n is given only for n below 24, where it fits an int. For n = 1
        // this prints " not 256".
        if (record.id.n < 24) std::fprintf(out, " not %d", 128 << record.id.n);
        separator = ", ";
    }
    if (problem.faults & FaultRepeatedId)
        std::fprintf(out, "%sID %02x.%02x.%02x.%02x occurs %d times on its track", separator,
                     unsigned(record.id.c), unsigned(record.id.h), unsigned(record.id.r),
                     unsigned(record.id.n), problem.occurrences);
}

void printStateText(FILE* out, const EntryFindings& found) {
    int length = found.entry.length;
    int delivered = found.check.delivered;
    switch (found.state) {
        case FileState::Whole: std::fprintf(out, "whole"); return;
        case FileState::Suspect: std::fprintf(out, "suspect"); return;
        case FileState::Partial:
            std::fprintf(out, "partial: %d of %d bytes readable", delivered, length);
            return;
        case FileState::NameRefused:
            std::fprintf(out, "not written: the name cannot be created");
            if (delivered < length)
                std::fprintf(out, " (%d of %d bytes readable)", delivered, length);
            return;
        case FileState::Skipped:
            // This is the same length test skipReason uses, so text and JSON give the same reason.
            std::fprintf(out, "skipped: %s", length <= 0 ? "no data (end address not after start)"
                                                           : "first sector unreadable");
            return;
        case FileState::AnotherFormat:
            std::fprintf(out, "another format: d88unpack writes it all the same");
            return;
        // NotReached leaves the switch to add what the file would have been. A partial one reads
        // "not reached by d88unpack, partial: 512 of 900 bytes readable".
        case FileState::NotReached: break;
    }
    std::fprintf(out, "not reached by d88unpack");
    if (found.underlying == FileState::Partial)
        std::fprintf(out, ", partial: %d of %d bytes readable", delivered, length);
    else if (found.underlying == FileState::Suspect)
        std::fprintf(out, ", suspect");
    else if (found.underlying == FileState::NameRefused)
        std::fprintf(out, ", the name cannot be created");
}

void printImplausibleText(FILE* out, unsigned implausible) {
    std::fprintf(out, "implausible entry: ");
    const char* separator = "";
    for (int i = 0; i < EntryRuleCount; i++) {
        // Bit i selects EntryRules[i], and bits from EntryRuleCount up are ignored. With no bits
        // set, only the prefix is printed.
        if (!(implausible & (1u << i))) continue;
        std::fprintf(out, "%s%s", separator, EntryRules[i].finding);
        separator = ", ";
    }
}

const char* mediaName(int mediaType) {
    switch (mediaType) {
        case d88::MediaType2D: return "2D";
        case d88::MediaType2DD: return "2DD";
        case d88::MediaType2HD: return "2HD";
        default: return nullptr;
    }
}

bool mediaDisagrees(int mediaType, int mediaOfGeometry) {
    // A media byte with no name, or a negative geometry value, never counts as a disagreement.
    return mediaName(mediaType) != nullptr && mediaOfGeometry >= 0 && mediaOfGeometry != mediaType;
}

const char* kindKey(DiskKind kind) {
    switch (kind) {
        case DiskKind::ThisFileSystem: return "this_file_system";
        case DiskKind::Blank: return "blank";
        case DiskKind::AnotherFormat: return "another_format";
        case DiskKind::NoTracks: break;
    }
    return "no_tracks";
}

const char* stateKey(FileState state) {
    switch (state) {
        case FileState::Whole: return "whole";
        case FileState::Partial: return "partial";
        case FileState::Suspect: return "suspect";
        case FileState::NameRefused: return "name_refused";
        case FileState::Skipped: return "skipped";
        case FileState::NotReached: return "not_reached";
        case FileState::AnotherFormat: break;
    }
    return "another_format";
}

const char* skipReason(const EntryFindings& found) {
    return found.entry.length <= 0 ? "no_data" : "first_sector_unreadable";
}

void printSectorSizes(FILE* out, const Geometry& g) {
    int sizes[5], count = 0;
    // Only size codes 0 to 3 (128 to 1024 bytes) are listed by name. Every other size is counted
    // in otherSizes.
    for (int n = 0; n < 4; n++)
        if (g.sizeCounts[n] > 0) sizes[count++] = 128 << n;
    for (int i = 0; i < count; i++)
        std::fprintf(out, "%s%d", i == 0 ? "" : i == count - 1 && g.otherSizes == 0 ? " and " : ", ",
                     sizes[i]);
    if (g.otherSizes > 0) std::fprintf(out, "%sother", count == 0 ? "" : " and ");
    std::fprintf(out, " bytes");
}

const char* densityWords(const Geometry& g) {
    // singleDensity counts the single-density sectors: none means double, all of g.sectors means
    // single, and anything between means mixed. densityKey makes the same test.
    if (g.singleDensity == 0) return "double density";
    return g.singleDensity == g.sectors ? "single density" : "mixed density";
}

const char* densityKey(const Geometry& g) {
    if (g.singleDensity == 0) return "double";
    return g.singleDensity == g.sectors ? "single" : "mixed";
}

}  // namespace d88
