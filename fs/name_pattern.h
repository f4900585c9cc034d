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
//     *       any characters, none included
//     ?       any one character
//     [...]   one character of a set: single characters and ranges (A-Z,
//             by code); [!...] or [^...] one character outside it; a ] first
//             in the set stands for itself; a [ that is never closed is
//             itself
//     \x      the character x itself (\*, \?, \[, \\)
//
// Names and patterns are read as Shift_JIS text: a lead byte (0x81 to 0x9F,
// 0xE0 to 0xFC) and the trail byte after it (0x40 to 0x7E, 0x80 to 0xFC)
// are one character, whose trail byte is never a *, ?, [, ] or \ of a
// pattern, though many trail bytes are those bytes (the long-vowel mark is
// 81 5B, katakana so 83 5C, katakana zo 83 5D). Any other byte is a
// character of its own. A pair's code is its two bytes read as one
// big-endian number, so a range of two kana holds the kana between them.
//
// An operand is matched against the entry's name as this file system spells
// it (NAME.EXT, fs/dir_entry.h) and, when the extension is blank, also
// against the name without its dot: MAIN and MAIN. both name "MAIN  " +
// "   ", as d88put reads names.
//
// An operand that is exactly an entry's name means that entry, even when it
// holds a *, ? or [: the programs look for such an entry first
// (entryIsNamed) and read the operand as a pattern only when there is none.
//
// With letter case ignored, A to Z and a to z match each other when they
// are characters of their own, never as the trail byte of a pair: there
// 0x51 is half of a kana, not a Q.

#ifndef D88_FS_NAME_PATTERN_H
#define D88_FS_NAME_PATTERN_H

#include "fs/native/dir_entry.h"

namespace d88 {

enum class LetterCase { Exact, Ignored };

// True when `text` holds a *, ? or [ (as characters of their own, not trail
// bytes): it is then a pattern, otherwise a name.
bool isNamePattern(const char* text);

// True when the pattern `pattern` matches all of `name`, `length` bytes
// (which may hold any byte, NUL included).
bool matchNamePattern(const char* pattern, const unsigned char* name, int length,
                      LetterCase letterCase);

// True when the pattern `pattern` matches all of the path `path`, `length`
// bytes, whose folders are joined by '/': the pattern is read one folder
// at a time, so a *, ? or [...] never takes a '/' (*/*.BAS names the
// .BAS files one folder down, and no deeper). '/' is never a trail byte, so
// it always separates.
bool matchPathPattern(const char* pattern, const unsigned char* path, int length,
                      LetterCase letterCase);

// True when the `length` bytes of `given` and of `name` are the same, with
// letter case ignored as above when asked; `name` is the one whose
// Shift_JIS pairs count.
bool sameNameBytes(const unsigned char* given, const unsigned char* name, int length,
                   LetterCase letterCase);

// True when `operand` (a name or a pattern, see isNamePattern) names
// `entry`.
bool entryMatches(const DirEntry& entry, const char* operand, LetterCase letterCase);

// True when `operand`, read as a name whatever it holds, is the name of
// `entry` (or, for a blank extension, that name without its dot).
bool entryIsNamed(const DirEntry& entry, const char* operand,
                  LetterCase letterCase = LetterCase::Exact);

}  // namespace d88

#endif
