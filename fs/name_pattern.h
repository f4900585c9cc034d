// SPDX-License-Identifier: MIT
// name_pattern.h - naming entries on a command line: a name, or a
// shell-style pattern, matched against the bytes of an entry's name, and
// letter case ignored only to suggest what the user may have meant.
//
// Names are bytes, so matching is case-sensitive: HELLO.BAS and hello.bas
// are two files to this file system. An operand without a *, ? or [ is a
// name and stands for itself, bytes as given (a \ included); otherwise it
// is a pattern:
//
//     *       any bytes, none included
//     ?       any one byte
//     [...]   one byte of a set: single bytes and ranges (A-Z, by byte
//             value); [!...] or [^...] one byte outside it; a ] first in the
//             set stands for itself; a [ that is never closed is itself
//     \x      the byte x itself (\*, \?, \[, \\)
//
// An operand is matched against the entry's name as this file system spells
// it (NAME.EXT, fs/dir_entry.h) and, when the extension is blank, also
// against the name without its dot: MAIN and MAIN. both name "MAIN  " +
// "   ", as d88put reads names.
//
// With letter case ignored, A to Z and a to z match each other, except a
// byte that is the second of a Shift_JIS pair (after a lead byte 0x81 to
// 0x9F or 0xE0 to 0xFC): there 0x51 is half of a kana, not a Q.

#ifndef D88_FS_NAME_PATTERN_H
#define D88_FS_NAME_PATTERN_H

#include "fs/dir_entry.h"

namespace d88 {

enum class LetterCase { Exact, Ignored };

// True when `text` holds a *, ? or [: it is then a pattern, otherwise a
// name.
bool isNamePattern(const char* text);

// True when the pattern `pattern` matches all of `name`, `length` bytes
// (which may hold any byte, NUL included).
bool matchNamePattern(const char* pattern, const unsigned char* name, int length,
                      LetterCase letterCase);

// True when the `length` bytes of `given` and of `name` are the same, with
// letter case ignored as above when asked; `name` is the one whose
// Shift_JIS pairs count.
bool sameNameBytes(const unsigned char* given, const unsigned char* name, int length,
                   LetterCase letterCase);

// True when `operand` (a name or a pattern, see isNamePattern) names
// `entry`.
bool entryMatches(const DirEntry& entry, const char* operand, LetterCase letterCase);

}  // namespace d88

#endif
