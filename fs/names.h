// SPDX-License-Identifier: MIT
// names.h - the name a file is written under on a host, from the name its
// entry spells.
//
// An entry's name is raw bytes. Written to a host as they are, some would
// reach outside the folder ('/'), name a folder ("." and ".."), or on Windows
// be refused or open a device. Each host's rules are pure functions of the
// name, so that every program, and a page in a browser, can tell what name a
// file gets on each host without touching one.

#ifndef D88_FS_NAMES_H
#define D88_FS_NAMES_H

namespace d88 {

// Room for a host file name built from a directory entry: up to 6 name
// bytes, a dot, up to 3 extension bytes, and the terminating NUL.
constexpr int HostNameSize = 11;

// A host's rule: copies `name` to `safe`, writing each byte that would reach
// outside the current folder as '_'. False when the result must never be
// created; `safe` receives the mapped name in every case.
using NameRule = bool (*)(const char* name, char safe[HostNameSize]);

// POSIX hosts: '/' is written as '_'; false for an empty name, "." and "..".
bool makeSafePosixName(const char* name, char safe[HostNameSize]);

// Windows: each of < > : " / \ | ? * and every byte below 0x20 is written as
// '_'; false for an empty name, a name made only of dots (Windows drops
// trailing dots, so it would name a folder) and a device name (CON, PRN, AUX,
// NUL, CONIN$, CONOUT$, COM0 to COM9, LPT0 to LPT9, in any case, with any
// extension).
bool makeSafeWindowsName(const char* name, char safe[HostNameSize]);

}  // namespace d88

#endif
