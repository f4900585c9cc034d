// SPDX-License-Identifier: MIT
// name_pattern.cpp - names and shell-style patterns over entry names.

#include "fs/name_pattern.h"

#include <cstring>

namespace d88 {

namespace {

bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool isTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

bool isLetter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The same letter in the other case; only for letters.
unsigned otherCase(unsigned letter) { return letter ^ 0x20; }

// A character of a name or a pattern: a Shift_JIS pair (a lead byte and
// the trail byte after it) or a single byte. A pair's value is its two
// bytes as a big-endian number, so that ranges of kanji run in code order
// and never meet a single byte's.
struct Character {
    unsigned value;
    int length;  // 1 or 2 bytes
};

// The character at `at` of `bytes`, `length` bytes in all. Pairs are found
// from the start, as a reader of the text finds them; a lead byte without a
// trail byte after it stands alone.
Character characterAt(const unsigned char* bytes, int at, int length) {
    if (isLeadByte(bytes[at]) && at + 1 < length && isTrailByte(bytes[at + 1]))
        return Character{unsigned(bytes[at]) << 8 | bytes[at + 1], 2};
    return Character{bytes[at], 1};
}

// True when character `c` of a name may match `other` as a letter of the
// other case.
bool foldsTo(unsigned c, unsigned other, LetterCase letterCase) {
    return letterCase == LetterCase::Ignored && isLetter(c) && other == otherCase(c);
}

// A pattern being read: its bytes and where reading stands. Every step
// takes a whole character, so the trail byte of a pair is never read as a
// *, ?, [, ] or \.
struct PatternText {
    const unsigned char* bytes;
    int length;

    bool is(int at, char c) const { return at < length && bytes[at] == (unsigned char)c; }
    Character at(int at) const { return characterAt(bytes, at, length); }
};

// Reads a character of a set at `*at`, "\x" being x, and moves past it.
unsigned setCharacter(const PatternText& p, int* at) {
    if (p.is(*at, '\\') && *at + 1 < p.length) ++*at;
    Character c = p.at(*at);
    *at += c.length;
    return c.value;
}

// Reads the set whose "[" stands just before `at`: whether character `c`
// is one of its characters, and whether the set is negated. Returns where
// its closing "]" ends, or -1 when it is never closed (the "[" then stands
// for itself).
int readSet(const PatternText& p, int at, unsigned c, bool* listed, bool* negated) {
    *negated = p.is(at, '!') || p.is(at, '^');
    if (*negated) at++;
    *listed = false;
    // A "]" first in the set is one of its characters.
    for (bool first = true; at < p.length && (first || !p.is(at, ']')); first = false) {
        unsigned low = setCharacter(p, &at), high = low;
        if (p.is(at, '-') && at + 1 < p.length && !p.is(at + 1, ']')) {
            at++;
            high = setCharacter(p, &at);
        }
        if (c >= low && c <= high) *listed = true;
    }
    return p.is(at, ']') ? at + 1 : -1;
}

// Matches the pattern item at `at` against character `c` of a name.
// Returns where the pattern goes on after the item, or -1 when the
// character does not match.
int matchItem(const PatternText& p, int at, Character c, LetterCase letterCase) {
    if (p.is(at, '?')) return at + 1;
    if (p.is(at, '[')) {
        bool listed = false, negated = false;
        int end = readSet(p, at + 1, c.value, &listed, &negated);
        if (end >= 0) {
            // With letter case ignored a letter is listed when either case
            // of it is; [!h] then takes neither.
            bool otherListed = false;
            if (letterCase == LetterCase::Ignored && isLetter(c.value))
                readSet(p, at + 1, otherCase(c.value), &otherListed, &negated);
            return (listed || otherListed) != negated ? end : -1;
        }
    }
    if (p.is(at, '\\') && at + 1 < p.length) at++;
    Character plain = p.at(at);
    return plain.value == c.value || foldsTo(c.value, plain.value, letterCase) ? at + plain.length
                                                                                : -1;
}

// True when the pattern matches all `length` bytes of `name`.
bool patternMatches(const PatternText& p, const unsigned char* name, int length,
                    LetterCase letterCase) {
    int at = 0, in = 0;
    // The last "*" seen, and where in the name its match ends for now: on a
    // mismatch it takes one character more. Items after a "*" match single
    // characters, so going back to the last one alone finds every match.
    int afterStar = -1, starEnd = 0;
    while (at < p.length || in < length) {
        if (p.is(at, '*')) {
            afterStar = ++at;
            starEnd = in;
            continue;
        }
        if (at < p.length && in < length) {
            Character c = characterAt(name, in, length);
            int next = matchItem(p, at, c, letterCase);
            if (next >= 0) {
                at = next;
                in += c.length;
                continue;
            }
        }
        if (afterStar < 0 || starEnd >= length) return false;
        at = afterStar;
        starEnd += characterAt(name, starEnd, length).length;
        in = starEnd;
    }
    return true;
}

// `operand` as a name or a pattern against `length` bytes of `name`.
bool operandNames(const char* operand, bool asPattern, const unsigned char* name, int length,
                  LetterCase letterCase) {
    int operandLength = int(std::strlen(operand));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(operand);
    if (asPattern) return patternMatches(PatternText{bytes, operandLength}, name, length, letterCase);
    return operandLength == length && sameNameBytes(bytes, name, length, letterCase);
}

// `operand` against the name of `entry` as this file system spells it and,
// when the extension is blank, without its dot.
bool operandNamesEntry(const DirEntry& entry, const char* operand, bool asPattern,
                       LetterCase letterCase) {
    char spelled[FileNameSize];
    makeFileName(entry, spelled);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(spelled);
    int length = int(std::strlen(spelled));
    if (operandNames(operand, asPattern, bytes, length, letterCase)) return true;
    // "MAIN" for "MAIN.": the dot that makeFileName puts before a blank
    // extension ends the name (no NUL cut it short before).
    int nameLength = 0;
    while (nameLength < EntryNameSize && entry.name[nameLength] != ' ') nameLength++;
    bool shortForm = entry.extension[0] == ' ' && nameLength > 0 && length == nameLength + 1;
    return shortForm && operandNames(operand, asPattern, bytes, length - 1, letterCase);
}

}  // namespace

bool isNamePattern(const char* text) {
    PatternText p{reinterpret_cast<const unsigned char*>(text), int(std::strlen(text))};
    for (int at = 0; at < p.length; at += p.at(at).length)
        if (p.is(at, '*') || p.is(at, '?') || p.is(at, '[')) return true;
    return false;
}

bool matchNamePattern(const char* pattern, const unsigned char* name, int length,
                      LetterCase letterCase) {
    PatternText p{reinterpret_cast<const unsigned char*>(pattern), int(std::strlen(pattern))};
    return patternMatches(p, name, length, letterCase);
}

bool matchPathPattern(const char* pattern, const unsigned char* path, int length,
                      LetterCase letterCase) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(pattern);
    int patternLength = int(std::strlen(pattern));
    int at = 0, in = 0;
    // One folder's part of each at a time, up to the next '/' or the end.
    for (;;) {
        int atEnd = at, inEnd = in;
        while (atEnd < patternLength && bytes[atEnd] != '/') atEnd++;
        while (inEnd < length && path[inEnd] != '/') inEnd++;
        if (!patternMatches(PatternText{bytes + at, atEnd - at}, path + in, inEnd - in, letterCase))
            return false;
        bool patternGoesOn = atEnd < patternLength, pathGoesOn = inEnd < length;
        if (patternGoesOn != pathGoesOn) return false;
        if (!patternGoesOn) return true;
        at = atEnd + 1;
        in = inEnd + 1;
    }
}

bool sameNameBytes(const unsigned char* given, const unsigned char* name, int length,
                   LetterCase letterCase) {
    for (int at = 0; at < length;) {
        Character c = characterAt(name, at, length);
        bool same = c.length == 2 ? std::memcmp(given + at, name + at, 2) == 0
                                  : given[at] == name[at] || foldsTo(c.value, given[at], letterCase);
        if (!same) return false;
        at += c.length;
    }
    return true;
}

bool entryIsNamed(const DirEntry& entry, const char* operand, LetterCase letterCase) {
    return operandNamesEntry(entry, operand, false, letterCase);
}

bool entryMatches(const DirEntry& entry, const char* operand, LetterCase letterCase) {
    return operandNamesEntry(entry, operand, isNamePattern(operand), letterCase);
}

}  // namespace d88
