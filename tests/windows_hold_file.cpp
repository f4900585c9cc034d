// SPDX-License-Identifier: MIT
// windows_hold_file.cpp - a Windows program for the tests run under wine
// (tests/windows_run_test.cpp): holds a file open without sharing it, as an
// emulator may hold a disk image, so that the programs meet a sharing
// violation.
//
//     hold_file.exe FILE READY RELEASE
//
// Opens FILE for reading and writing, sharing nothing, creates the file
// READY, and holds FILE until the file RELEASE exists (at most a minute).
// Status 0, or 1 when FILE could not be opened.

#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    HANDLE held = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    for (int waited = 0; waited < 60000; waited += 50) {
        if (GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(50);
    }
    CloseHandle(held);
    return 0;
}
