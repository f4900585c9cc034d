// SPDX-License-Identifier: MIT
// name_pattern.cpp - names and shell-style patterns over entry names.

#include "fs/name_pattern.h"

#include <cstring>

namespace d88 {

namespace {

bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool isLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// The same letter in the other case; only for letters.
unsigned char otherCase(unsigned char letter) { return (unsigned char)(letter ^ 0x20); }

// True when byte `at` of `name` is the second of a Shift_JIS pair. Pairs
// are found from the start, as a reader of the name finds them.
bool isTrailByte(const unsigned char* name, int at) {
    int i = 0;
    while (i < at) {
        if (!isLeadByte(name[i])) {
            i++;
        } else if (i + 1 == at) {
            return true;
        } else {
            i += 2;
        }
    }
    return false;
}

// True when byte `at` of `name` may match `other` as a letter of the other
// case.
bool foldsTo(const unsigned char* name, int at, unsigned char other, LetterCase letterCase) {
    unsigned char b = name[at];
    return letterCase == LetterCase::Ignored && isLetter(b) && other == otherCase(b) &&
           !isTrailByte(name, at);
}

// Reads a byte of a set, "\x" being x. Returns the byte after it.
const unsigned char* setByte(const unsigned char* p, unsigned char* byte) {
    if (*p == '\\' && p[1] != '\0') p++;
    *byte = *p;
    return p + 1;
}

// Reads the set whose "[" stands just before `p`: whether `c` is one of its
// bytes, and whether the set is negated. Returns the byte after its closing
// "]", or null when it is never closed (the "[" then stands for itself).
const unsigned char* readSet(const unsigned char* p, unsigned char c, bool* listed, bool* negated) {
    *negated = *p == '!' || *p == '^';
    if (*negated) p++;
    *listed = false;
    // A "]" first in the set is one of its bytes.
    for (bool first = true; *p != '\0' && (first || *p != ']'); first = false) {
        unsigned char low, high;
        p = setByte(p, &low);
        high = low;
        if (*p == '-' && p[1] != ']' && p[1] != '\0') p = setByte(p + 1, &high);
        if (c >= low && c <= high) *listed = true;
    }
    return *p == ']' ? p + 1 : nullptr;
}

// Matches the pattern item at `p` against byte `at` of `name`. Returns the
// pattern after the item, or null when the byte does not match.
const unsigned char* matchItem(const unsigned char* p, const unsigned char* name, int at,
                               LetterCase letterCase) {
    unsigned char c = name[at];
    if (*p == '?') return p + 1;
    if (*p == '[') {
        bool listed = false, negated = false;
        const unsigned char* end = readSet(p + 1, c, &listed, &negated);
        if (end != nullptr) {
            // With letter case ignored a letter is listed when either case
            // of it is; [!h] then takes neither.
            bool otherListed = false;
            if (letterCase == LetterCase::Ignored && isLetter(c) && !isTrailByte(name, at))
                readSet(p + 1, otherCase(c), &otherListed, &negated);
            return (listed || otherListed) != negated ? end : nullptr;
        }
    }
    if (*p == '\\' && p[1] != '\0') p++;
    return *p == c || foldsTo(name, at, *p, letterCase) ? p + 1 : nullptr;
}

// `operand` as a name or a pattern against `length` bytes of `name`.
bool operandNames(const char* operand, const unsigned char* name, int length,
                  LetterCase letterCase) {
    if (isNamePattern(operand)) return matchNamePattern(operand, name, length, letterCase);
    return std::strlen(operand) == size_t(length) &&
           sameNameBytes(reinterpret_cast<const unsigned char*>(operand), name, length, letterCase);
}

}  // namespace

bool isNamePattern(const char* text) { return std::strpbrk(text, "*?[") != nullptr; }

bool matchNamePattern(const char* pattern, const unsigned char* name, int length,
                      LetterCase letterCase) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
    int at = 0;
    // The last "*" seen, and where in the name its match ends for now: on a
    // mismatch it takes one byte more. Items after a "*" match single bytes,
    // so going back to the last one alone finds every match.
    const unsigned char* afterStar = nullptr;
    int starEnd = 0;
    while (*p != '\0' || at < length) {
        if (*p == '*') {
            afterStar = ++p;
            starEnd = at;
            continue;
        }
        if (*p != '\0' && at < length) {
            const unsigned char* next = matchItem(p, name, at, letterCase);
            if (next != nullptr) {
                p = next;
                at++;
                continue;
            }
        }
        if (afterStar == nullptr || starEnd >= length) return false;
        p = afterStar;
        at = ++starEnd;
    }
    return true;
}

bool sameNameBytes(const unsigned char* given, const unsigned char* name, int length,
                   LetterCase letterCase) {
    for (int i = 0; i < length; i++)
        if (given[i] != name[i] && !foldsTo(name, i, given[i], letterCase)) return false;
    return true;
}

bool entryMatches(const DirEntry& entry, const char* operand, LetterCase letterCase) {
    char spelled[FileNameSize];
    makeFileName(entry, spelled);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(spelled);
    int length = int(std::strlen(spelled));
    if (operandNames(operand, bytes, length, letterCase)) return true;
    // "MAIN" for "MAIN.": the dot that makeFileName puts before a blank
    // extension ends the name (no NUL cut it short before).
    int nameLength = 0;
    while (nameLength < EntryNameSize && entry.name[nameLength] != ' ') nameLength++;
    bool shortForm = entry.extension[0] == ' ' && nameLength > 0 && length == nameLength + 1;
    return shortForm && operandNames(operand, bytes, length - 1, letterCase);
}

}  // namespace d88
