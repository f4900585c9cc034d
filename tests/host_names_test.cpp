// SPDX-License-Identifier: MIT
// Host file names made from directory entries: Windows' rules (checked on
// every host) and this host's own.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "host/files.h"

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
        // A Shift_JIS trail byte of 0x5C is a backslash to a Windows that
        // does not use code page 932, so it is mapped as well.
        NameCase{"\x83\x5C.A", "\x83_.A", true},
        // Longer input is cut to what a host name holds.
        NameCase{"ABCDEFGHIJKL", "ABCDEFGHIJ", true},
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

#ifndef _WIN32

// Elsewhere only the path separator is unsafe; what Windows refuses is fine.
TEST(PosixNames, OnlyTheSeparatorAndTheFolderNamesAreSpecial) {
    checkCases(makeSafeHostName,
               {{"A/B.C", "A_B.C", true}, {"../X", ".._X", true}, {"A:B<C>", "A:B<C>", true},
                {"CON", "CON", true}, {"...", "...", true}, {"\x01.A", "\x01.A", true},
                {"", "", false}, {".", ".", false}, {"..", "..", false}, {"/", "_", true},
                {"ABCDEFGHIJKL", "ABCDEFGHIJ", true}});
}

#endif

}  // namespace
