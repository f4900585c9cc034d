// SPDX-License-Identifier: MIT
// listing.h - the line d88unpack prints for each file it writes, which d88ls
// and d88put print byte for byte the same.
//
//     NAME.EXT      TRK:tt SEC:ss ssss-eeee (llll)
//
// The name padded to 12 columns, then two spaces; the start track and
// sector as two hexadecimal digits, the addresses and the length as four.

#ifndef D88_FS_LISTING_H
#define D88_FS_LISTING_H

#include <cstdio>

#include "fs/native/dir_entry.h"

namespace d88 {

// Room for a listing line: 10 name bytes padded to 12 columns, and fields
// that stay within 48 bytes even for a length of 0 or less. A name written
// with escapes (4 bytes for each of 10) also fits.
constexpr int ListingLineSize = 96;

// Formats the listing line of `entry`, under the name `name`, without its
// newline, into `line`.
void formatListingLine(char line[ListingLineSize], const char* name, const DirEntry& entry);

// Prints the listing line of `entry` under the name `name`, with its newline.
void printListingLine(FILE* out, const char* name, const DirEntry& entry);

}  // namespace d88

#endif
