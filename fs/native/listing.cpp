// SPDX-License-Identifier: MIT
// listing.cpp - the listing line.

#include "fs/native/listing.h"

namespace d88 {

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

}  // namespace d88
