// SPDX-License-Identifier: MIT
// short_names.h - a name that fits a directory entry, offered for one that
// does not: its name cut to 6 bytes and its extension to 3, never inside a
// two-byte Shift_JIS character, made unique on the disk with a number.

#ifndef D88_WEB_SHORT_NAMES_H
#define D88_WEB_SHORT_NAMES_H

#include <string>
#include <vector>

namespace d88 {

// A name for `bytes` (Shift_JIS, "NAME.EXT", too long for an entry) that an
// entry can hold and that differs, letter case aside, from every name in
// `taken` (as makeFileName spells them, "NAME.EXT"): "NEWFILE.TEXT" gives
// "NEWFIL.TEX", or "NEWFI1.TEX" when that is taken. Empty when the name
// before its last dot is empty, or every number up to 99999 is taken.
std::string shorterEntryName(const std::string& bytes, const std::vector<std::string>& taken);

}  // namespace d88

#endif
