// SPDX-License-Identifier: MIT
// Host file names made from directory entries: Windows' rules (checked on
// every host) and this host's own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/name_text.h"
#include "web/shift_jis_names.h"

using namespace d88;

namespace {

struct NameCase {
    std::string name;      // as the directory entry gives it
    std::string expected;  // the name written, also when refused
    bool allowed;
};

// Checks each case; the name written is compared also when it is refused.
template <typename MakeSafe>
void checkCases(MakeSafe makeSafe, std::initializer_list<NameCase> cases) {
    for (const NameCase& c : cases) {
        SCOPED_TRACE("name \"" + c.name + "\"");
        char safe[HostNameSize];
        std::memset(safe, 'X', sizeof safe);
        EXPECT_EQ(makeSafe(c.name.c_str(), safe), c.allowed);
        EXPECT_EQ(std::string(safe), c.expected);
    }
}

TEST(WindowsNames, MapsForbiddenBytesAndRefusesDevicesAndDots) {
    checkCases(makeSafeWindowsName, {
        // Plain names, including raw Shift_JIS bytes, pass unchanged.
        NameCase{"MAIN.", "MAIN.", true}, NameCase{"DATA.BIN", "DATA.BIN", true},
        NameCase{".C", ".C", true}, NameCase{"\x83\x51\x81\x5B.\x83\x80", "\x83\x51\x81\x5B.\x83\x80", true},
        NameCase{"A\x7F\x80\xFF", "A\x7F\x80\xFF", true},
        // Every character Windows forbids, and control bytes, become '_'.
        NameCase{"A/B.C", "A_B.C", true}, NameCase{"..\\X.B", ".._X.B", true},
        NameCase{"<>:\"|?*.", "_______.", true}, NameCase{"\x01\x1F.\x09", "__._", true},
        NameCase{"A:B.C", "A_B.C", true},
        // Names are read as Shift_JIS characters: a trail byte of 0x5C or
        // 0x7C (ソ, 表, ポ) is part of its character and stays; the same
        // byte alone, or after a byte that starts no character, is mapped.
        NameCase{"\x83\x5C.A", "\x83\x5C.A", true}, NameCase{"\x95\x5C\x83\x7C", "\x95\x5C\x83\x7C", true},
        NameCase{"A\x5C\x7C", "A__", true}, NameCase{"\xA0\x5C", "\xA0_", true},
        NameCase{"\x83\x3A", "\x83_", true},
        NameCase{std::string(HostNameSize - 2, 'A') + "\x83\x5C",
                 std::string(HostNameSize - 2, 'A') + "\x83", true},
        // Windows drops the dots and spaces that end a name.
        NameCase{" .", " .", false}, NameCase{". .", ". .", false},
        // Longer input is cut to what a host name holds.
        NameCase{std::string(HostNameSize + 1, 'A'), std::string(HostNameSize - 1, 'A'), true},
        // Names that would be the folder itself or its parent.
        NameCase{"", "", false}, NameCase{".", ".", false}, NameCase{"..", "..", false},
        NameCase{"...", "...", false}, NameCase{"......", "......", false},
        // Devices, in any case, with or without an extension.
        NameCase{"CON", "CON", false}, NameCase{"con.txt", "con.txt", false},
        NameCase{"Prn.", "Prn.", false}, NameCase{"AUX.BIN", "AUX.BIN", false},
        NameCase{"nul.x.y", "nul.x.y", false}, NameCase{"COM1", "COM1", false},
        NameCase{"com9.bin", "com9.bin", false}, NameCase{"LPT1.", "LPT1.", false},
        NameCase{"lpt9.x", "lpt9.x", false}, NameCase{"COM0", "COM0", false},
        NameCase{"CONIN$.", "CONIN$.", false},
        // Close to a device, but no device.
        NameCase{"CONX", "CONX", true}, NameCase{"COM", "COM", true},
        NameCase{"COM10", "COM10", true}, NameCase{"LPTA.B", "LPTA.B", true},
        NameCase{"XCON", "XCON", true}, NameCase{".CON", ".CON", true},
        NameCase{"CO.N", "CO.N", true}, NameCase{"CON:", "CON_", true},
        NameCase{"<NUL", "_NUL", true}, NameCase{"A.", "A.", true}});
}

// The form under which names meet on a host, and the name of its own a
// later file gets when its name meets an earlier one's.
TEST(FoldedNames, WindowsFoldsLetterCaseAndTheDotsAndSpacesAtTheEnd) {
    struct Case {
        std::string a, b;
        bool meet;
    };
    for (const Case& c : {
             Case{"abc.BAS", "ABC.BAS", true}, Case{"MAIN.", "MAIN..", true},
             Case{"MAIN", "MAIN. ", true}, Case{"A_B.C", "A_B.c", true},
             // Full-width Latin, Greek and Cyrillic letters in either case.
             Case{"\x82\x81.A", "\x82\x60.A", true}, Case{"\x83\xBF", "\x83\x9F", true},
             Case{"\x84\x70", "\x84\x40", true}, Case{"\x84\x80", "\x84\x4F", true},
             Case{"\x84\x91", "\x84\x60", true},
             // Kana have no case; a trail byte that looks like a letter is none.
             Case{"\x83\x5C", "\x83\x5F", false}, Case{"\x83\x61", "\x83\x41", false},
             // A lead byte without a trail byte is ・ on Windows, whichever it is.
             Case{"X\x81.TXT", "X\x82.TXT", true}, Case{"X\x81.TXT", "X\x81\x45.TXT", true},
             Case{"X\x81", "X\x9F.", true}, Case{"X\x81\x40", "X\x82\x40", false},
             Case{"ABC", "ABD", false}, Case{".A", "A", false}}) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(foldName(c.a.c_str(), NameFolding::Windows) ==
                      foldName(c.b.c_str(), NameFolding::Windows),
                  c.meet);
        EXPECT_EQ(foldName(c.a.c_str(), NameFolding::Exact) ==
                      foldName(c.b.c_str(), NameFolding::Exact),
                  c.a == c.b);
    }
    for (const auto& [name, kept] : std::initializer_list<std::pair<const char*, const char*>>{
             {"ABC.BAS", "ABC~1.BAS"}, {"MAIN..", "MAIN~1.."}, {"A.B.C", "A.B~1.C"},
             {"NOEXT", "NOEXT~1"}, {".C", ".C~1"}, {"...", "~1..."}}) {
        char made[KeptNameSize];
        makeKeptName(name, 1, made);
        EXPECT_EQ(std::string(made), kept);
    }
}

// Every file of a run keeps a name of its own; an exact repeat replaces.
TEST(FoldedNames, LaterFilesAreKeptApartAndExactRepeatsReplace) {
    WrittenNames names(NameFolding::Windows);
    struct Step {
        const char* entryName;
        const char* hostName;
        const char* written;
        bool keptApart, replaces;
        const char* foldsWith;
    };
    for (const Step& step : {
             Step{"A_B.C", "A_B.C", "A_B.C", false, false, ""},
             Step{"A:B.C", "A_B.C", "A_B~1.C", true, false, "A_B.C"},
             Step{"A*B.C", "A_B.C", "A_B~2.C", true, false, "A_B.C"},
             Step{"a_b~1.c", "a_b~1.c", "a_b~1~1.c", true, false, "A_B~1.C"},
             Step{"A:B.C", "A_B.C", "A_B~1.C", true, false, "A_B.C"},  // its own again
             Step{"A_B.C", "A_B.C", "A_B.C", false, true, ""},
             Step{"MAIN.", "MAIN.", "MAIN.", false, false, ""},
             Step{"MAIN..", "MAIN..", "MAIN~1..", true, false, "MAIN."}}) {
        SCOPED_TRACE(step.entryName);
        Placement placement = names.place(step.entryName, step.hostName);
        EXPECT_EQ(std::string(placement.written), step.written);
        EXPECT_EQ(placement.keptApart, step.keptApart);
        EXPECT_EQ(placement.replaces, step.replaces);
        EXPECT_EQ(std::string(placement.foldsWith), step.foldsWith);
        names.noteWritten(step.entryName, placement.written);
    }
    // Where only equal names meet, case and dots make names of their own.
    WrittenNames exact(NameFolding::Exact);
    exact.noteWritten("abc.BAS", "abc.BAS");
    EXPECT_FALSE(exact.place("ABC.BAS", "ABC.BAS").keptApart);
    EXPECT_EQ(std::string(exact.place("abc/BAS", "abc.BAS").written), "abc~1.BAS");
}

#ifndef _WIN32

// Elsewhere only the path separator is unsafe; what Windows refuses is fine.
TEST(PosixNames, OnlyTheSeparatorAndTheFolderNamesAreSpecial) {
    checkCases(makeSafeHostName,
               {{"A/B.C", "A_B.C", true}, {"../X", ".._X", true}, {"A:B<C>", "A:B<C>", true},
                {"CON", "CON", true}, {"...", "...", true}, {"\x01.A", "\x01.A", true},
                {"", "", false}, {".", ".", false}, {"..", "..", false}, {"/", "_", true},
                {std::string(HostNameSize + 1, 'A'), std::string(HostNameSize - 1, 'A'), true}});
}

#endif

// ---- Names typed as text -------------------------------------------------

// Text becomes the same Shift_JIS through the host's converter (d88put,
// d88get) and the page's table: the characters JIS and code page 932 spell
// apart, half-width katakana, NEC's and IBM's extensions; a character with
// no code, and text that is no UTF-8, are refused by both.
TEST(TextAsShiftJis, TheHostAndThePageSpellItAlike) {
#if !defined(__GLIBC__) && !defined(_WIN32)
    GTEST_SKIP() << "no code page 932 converter on this host";
#endif
    struct Case {
        const char* text;
        std::string bytes;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"MAIN.BAS", "MAIN.BAS"},
        {"A\\B~", "A\\B~"},
        {"\uFF5E", "\x81\x60"},  // ～ full-width tilde
        {"\u301C", "\x81\x60"},  // 〜 wave dash, as JIS has it
        {"\u2225", "\x81\x61"},  // ∥
        {"\u2016", "\x81\x61"},  // ‖
        {"\uFFE2", "\x81\xca"},  // ￢
        {"\u00AC", "\x81\xca"},  // ¬
        {"\uFF0D", "\x81\x7c"},  // －
        {"\u2212", "\x81\x7c"},  // − minus sign
        {"\u2015", "\x81\x5c"},  // ―
        {"\u2014", "\x81\x5c"},  // — em dash
        {"\u00A2\u00A3", "\x81\x91\x81\x92"},  // ¢ £
        {"\u00A5", "\x5c"},      // ¥, which the machines show for 0x5C
        {"\u203E", "\x7e"},      // ‾
        {"\uFF71\uFF9E\uFF70", "\xb1\xde\xb0"},  // ｱﾞｰ half-width katakana
        {"\u30B2\u30FC\u30E0.BIN", "\x83\x51\x81\x5b\x83\x80.BIN"},  // ゲーム
        {"\u30BD", "\x83\x5c"},  // ソ, whose trail byte is a backslash
        {"\u2460", "\x87\x40"},  // ① NEC row 13
        {"\u2160", "\x87\x54"},  // Ⅰ NEC row 13, not IBM's copy
        {"\u2170", "\xfa\x40"},  // ⅰ IBM's extensions, not NEC's copy
        {"\u3231", "\x87\x8a"},  // ㈱
        {"\u9AD9", "\xfb\xfc"},  // 髙
        {"\u2235", "\x81\xe6"},  // ∵ in JIS X 0208, not in the extensions
        {"\U0001F600.TXT", ""},    // 😀
        {"\u00E9", ""},            // é
        {"\u00A6", ""},            // ¦
        {"A\xe2", ""},             // no UTF-8
        {"\xed\xa0\x80", ""},     // a surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host, page;
        bool hostSpelt = shiftJisOfText(c.text, &host);
        bool pageSpelt = encodeShiftJis(c.text, &page, false);
        EXPECT_EQ(hostSpelt, !c.bytes.empty());
        EXPECT_EQ(pageSpelt, !c.bytes.empty());
        if (c.bytes.empty()) continue;
        EXPECT_EQ(host, c.bytes);
        EXPECT_EQ(page, c.bytes);
        // And back: the text each code shows is the one code page 932 has.
        std::string again;
        EXPECT_TRUE(shiftJisOfText(
            shiftJisNameText(reinterpret_cast<const unsigned char*>(host.data()), host.size()),
            &again));
        EXPECT_EQ(again, c.bytes);
    }
}

#ifndef _WIN32

// Sets the locale's variables for one scope, and puts them back.
class LocaleForTest {
public:
    explicit LocaleForTest(const char* all) {
        for (const char* name : Names) {
            const char* value = std::getenv(name);
            saved_.push_back(value != nullptr ? std::string(1, '=') + value : std::string());
            unsetenv(name);
        }
        if (all != nullptr) setenv("LC_ALL", all, 1);
    }
    ~LocaleForTest() {
        for (size_t i = 0; i < saved_.size(); i++) {
            if (saved_[i].empty())
                unsetenv(Names[i]);
            else
                setenv(Names[i], saved_[i].c_str() + 1, 1);
        }
    }

private:
    static constexpr const char* Names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::string> saved_;
};

// An operand is spelt in Shift_JIS where the locale is UTF-8; bytes that
// are no UTF-8 (copied from a listing of raw names), any operand in another
// locale, and any with --raw-names, are taken as they are.
TEST(TextAsShiftJis, OperandsAreSpeltWhereTheLocaleIsUtf8) {
    struct Case {
        const char* locale;
        bool rawNames;
        std::string operand;
        std::string bytes;
        bool spelt;
    };
    const std::string game = "\u30B2\u30FC\u30E0";
    const std::string sjisGame = "\x83\x51\x81\x5b\x83\x80";
    const std::vector<Case> cases = {
        {"C.UTF-8", false, game + "*.B?[AI]", sjisGame + "*.B?[AI]", true},
        {"ja_JP.utf8", false, game, sjisGame, true},
        {"C.UTF-8", false, sjisGame, sjisGame, true},  // no UTF-8: bytes
        {"C.UTF-8", true, game, game, true},
        {"C", false, game, game, true},
        {nullptr, false, game, game, true},
        {"C.UTF-8", false, "\U0001F600.TXT", "", false},
        {"C.UTF-8", true, "\U0001F600.TXT", "\U0001F600.TXT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale != nullptr ? c.locale : "no locale") + " " + c.operand);
        LocaleForTest locale(c.locale);
        std::string bytes;
        EXPECT_EQ(entryTextOfArgument(c.operand.c_str(), c.rawNames, &bytes), c.spelt);
        if (c.spelt) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

#endif

}  // namespace
