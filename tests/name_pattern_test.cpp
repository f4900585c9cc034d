// SPDX-License-Identifier: MIT
// Names and shell-style patterns over entry names (fs/name_pattern.h): what
// each item matches, the blank extension, and letter case ignored only
// where a byte is a letter of its own.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fs/native/dir_entry.h"
#include "fs/name_pattern.h"

using namespace d88;

namespace {

// An entry whose name and extension fields are these bytes, padded with
// spaces.
DirEntry entryNamed(const std::string& name, const std::string& extension) {
    DirEntry entry{};
    std::memset(entry.name, ' ', EntryNameSize);
    std::memset(entry.extension, ' ', EntryExtensionSize);
    std::memcpy(entry.name, name.data(), name.size());
    std::memcpy(entry.extension, extension.data(), extension.size());
    return entry;
}

bool matches(const std::string& pattern, const std::string& name,
             LetterCase letterCase = LetterCase::Exact) {
    return matchNamePattern(pattern.c_str(), reinterpret_cast<const unsigned char*>(name.data()),
                            int(name.size()), letterCase);
}

TEST(NamePattern, ItemsMatchAsTheShellMatchesFileNames) {
    struct Case {
        const char* pattern;
        const char* name;
        bool exact;    // matches as given
        bool ignored;  // matches with letter case ignored
    };
    const Case cases[] = {
        {"*", "HELLO.BAS", true, true},
        {"*", "", true, true},
        {"*.BAS", "HELLO.BAS", true, true},
        {"*.BAS", "HELLO.BA", false, false},
        {"*.bas", "HELLO.BAS", false, true},
        {"H*L*.B?S", "HELLO.BAS", true, true},
        {"*L*L*", "HELLO.BAS", true, true},   // a star that must give back what it took
        {"*LL*LL*", "HELLO.BAS", false, false},
        {"?", "", false, false},
        {"???", "A.B", true, true},
        {"????", "A.B", false, false},
        {"[GH]*", "HELLO.BAS", true, true},
        {"[gh]*", "HELLO.BAS", false, true},
        {"[A-G]*", "HELLO.BAS", false, false},
        {"[a-z]*", "HELLO.BAS", false, true},
        {"[!A-G]*", "HELLO.BAS", true, true},
        {"[^H]*", "HELLO.BAS", false, false},
        {"[!h]*", "HELLO.BAS", true, false},  // ignoring case, neither H nor h
        {"[]]", "]", true, true},             // "]" first is one of the set's bytes
        {"[!]]", "]", false, false},
        {"[a-]", "-", true, true},            // "-" last stands for itself
        {"[", "[", true, true},               // never closed: a plain "["
        {"A[B", "A[B", true, true},
        {"\\*", "*", true, true},
        {"\\*", "A", false, false},
        {"\\[A]", "[A]", true, true},
        {"[\\]]", "]", true, true},
        {"*\\", "A\\", true, true},           // a final backslash is itself
        {"WH?.*", "WH?.*", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
        EXPECT_EQ(matches(c.pattern, c.name), c.exact);
        EXPECT_EQ(matches(c.pattern, c.name, LetterCase::Ignored), c.ignored);
    }
}

TEST(NamePattern, PathPatternsNeverCrossAFolder) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"*", "MAIN.BAS", true},
        {"*", "GAMES/MAIN.BAS", false},  // a star stays in its folder
        {"*/*", "GAMES/MAIN.BAS", true},
        {"*/*", "GAMES/OLD/MAIN.BAS", false},
        {"GAMES/*.BAS", "GAMES/MAIN.BAS", true},
        {"GAMES/*.BAS", "GAMES/OLD/MAIN.BAS", false},
        {"G*S/M???.BAS", "GAMES/MAIN.BAS", true},
        {"GAMES?MAIN.BAS", "GAMES/MAIN.BAS", false},  // ? is never a '/'
        {"GAMES[/]MAIN.BAS", "GAMES/MAIN.BAS", false},
        {"*/", "GAMES/", true},
        {"u1/*", "u1/PIP.COM", true},
        {"u1/*", "PIP.COM", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " against " + c.path);
        EXPECT_EQ(matchPathPattern(c.pattern, reinterpret_cast<const unsigned char*>(c.path),
                                   int(std::strlen(c.path)), LetterCase::Exact),
                  c.matches);
    }
}

TEST(NamePattern, BytesAreBytes) {
    // A NUL inside the name, and bytes above 0x7f that lead no Shift_JIS
    // pair in ranges by their value.
    EXPECT_TRUE(matches("A?B", std::string("A\0B", 3)));
    EXPECT_TRUE(matches("[\xa1-\xdf]*", "\xb1Q"));
    EXPECT_FALSE(matches("[\xa1-\xdf]*", "A"));
}

// A lead byte and its trail byte are one character, never a pattern byte,
// though many trail bytes are [ (0x5b), \ (0x5c) or ] (0x5d).
TEST(NamePattern, ShiftJisPairsAreCharacters) {
    const std::string longVowelZo = "\x81\x5b\x83\x5d.BAS";  // the name ー ゾ .BAS
    const std::string lessThan = "\x81\x83.BAS";              // the name < (full width) .BAS
    const std::string so = "\x83\x5c";                        // katakana so
    struct Case {
        std::string pattern;
        std::string name;
        bool exact;
        bool ignored;
    };
    const Case cases[] = {
        {longVowelZo, longVowelZo, true, true},    // no set in it: a name
        {longVowelZo, lessThan, false, false},     // 0x5b 0x83 0x5d is no set taking 0x83
        {so + "*", so + ".BAS", true, true},       // 0x5c escapes no star
        {so + "*", "*", false, false},
        {"*\x95\x5c", "A\x95\x5c", true, true},   // a kanji ending in 0x5c ends the pattern
        {"?.BAS", "\x83\x5d.BAS", true, true},     // ? takes the whole pair
        {"??.BAS", "\x83\x5d.BAS", false, false},
        {"?\x5d.BAS", "\x83\x5d.BAS", false, false},
        {"[\x83\x40-\x83\x96]*", "\x83\x41.BAS", true, true},  // a range of katakana
        {"[\x83\x40-\x83\x96]*", "\xb1.BAS", false, false},     // a half-width kana is outside it
        {"[\x83\x5d\x81\x5b]", "\x81\x5b", true, true},         // its trail ] closes no set
        {"[!\x83\x5d]*", so, true, true},
        {"[!\x83\x5d]*", "\x83\x5d", false, false},
        {"\\" + so, so, true, true},              // an escaped pair is the pair
        {"*.BAS", "\x83.BAS", true, true},         // a lead byte before a dot leads no pair
        {"?.BAS", "\x83.BAS", true, true},
        // A pair whose trail byte is Q (0x51) is a kana, no letter: q
        // matches it only exactly. A half-width kana (0xb1) leads no pair.
        {"\x83q", "\x83Q", false, false},
        {"?q", "\x83Q", false, false},
        {"?[q]", "\x83Q", false, false},
        {"\xb1q", "\xb1Q", false, true},
        {"\x83Qq", "\x83QQ", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " against " + c.name);
        EXPECT_EQ(matches(c.pattern, c.name), c.exact);
        EXPECT_EQ(matches(c.pattern, c.name, LetterCase::Ignored), c.ignored);
    }
}

TEST(NamePattern, WhatIsAPattern) {
    // A backslash is a name's own byte; it escapes only in a pattern.
    EXPECT_FALSE(isNamePattern("HELLO.BAS"));
    EXPECT_FALSE(isNamePattern("A\\B"));
    EXPECT_FALSE(isNamePattern(""));
    EXPECT_TRUE(isNamePattern("*"));
    EXPECT_TRUE(isNamePattern("A?"));
    EXPECT_TRUE(isNamePattern("[A"));
    EXPECT_TRUE(isNamePattern("\\*"));
    // The trail byte of a pair is no pattern byte.
    EXPECT_FALSE(isNamePattern("\x81\x5b\x83\x5d.BAS"));
    EXPECT_FALSE(isNamePattern("\x83\x5b"));
    EXPECT_TRUE(isNamePattern("\x83\x5c*"));
    EXPECT_TRUE(isNamePattern("\x83.[AB]"));  // a lead byte before a dot stands alone
}

TEST(NamePattern, OperandsNameEntries) {
    const DirEntry hello = entryNamed("HELLO", "BAS");
    const DirEntry main = entryNamed("MAIN", "");
    DirEntry cut = entryNamed("A", "X");
    cut.name[1] = '\0';  // the name ends at the NUL: "A"
    cut.name[2] = 'B';
    const DirEntry slash = entryNamed("A\\B", "");
    const DirEntry bracket = entryNamed("A[1]", "BAS");
    struct Case {
        const DirEntry* entry;
        const char* operand;
        bool exact;
        bool ignored;
    };
    const Case cases[] = {
        {&hello, "HELLO.BAS", true, true},
        {&hello, "hello.bas", false, true},
        {&hello, "HELLO", false, false},
        {&hello, "HELLO.BAS.", false, false},
        {&main, "MAIN", true, true},          // a blank extension, with or without its dot
        {&main, "MAIN.", true, true},
        {&main, "main", false, true},
        {&main, "M*N", true, true},
        {&main, "M*N.", true, true},
        {&main, "*.", true, true},
        {&hello, "*.", false, false},
        {&main, "MAI", false, false},
        {&cut, "A", true, true},              // as d88unpack spells it
        {&cut, "A.X", false, false},
        {&cut, "A?B*", false, false},
        {&slash, "A\\B", true, true},         // a name: the backslash is its own byte
        {&slash, "A\\B*", false, false},      // a pattern: it makes B plain
        {&slash, "A\\\\B*", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operand);
        EXPECT_EQ(entryMatches(*c.entry, c.operand, LetterCase::Exact), c.exact);
        EXPECT_EQ(entryMatches(*c.entry, c.operand, LetterCase::Ignored), c.ignored);
    }

    // Read as a name whatever it holds: a name copied from a listing names
    // its entry, though as a pattern it would not match it.
    EXPECT_FALSE(entryMatches(bracket, "A[1].BAS", LetterCase::Exact));
    EXPECT_TRUE(entryIsNamed(bracket, "A[1].BAS"));
    EXPECT_FALSE(entryIsNamed(bracket, "A[1]*"));
    EXPECT_TRUE(entryIsNamed(main, "MAIN"));
    EXPECT_FALSE(entryIsNamed(main, "main"));
    EXPECT_TRUE(entryIsNamed(main, "main", LetterCase::Ignored));
}

}  // namespace
