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

#include <string>
#include <unordered_map>

namespace d88 {

// Room for a host file name built from a file's name and the terminating
// NUL: this file system's (6 name bytes, a dot, 3 extension bytes) and the
// longer ones of the foreign formats d88get reads (Hu-BASIC's 13 + 3, FAT's
// and CP/M's 8 + 3).
constexpr int HostNameSize = 32;

// A host's rule: copies `name` to `safe`, writing each byte that would reach
// outside the current folder as '_'. False when the result must never be
// created; `safe` receives the mapped name in every case.
using NameRule = bool (*)(const char* name, char safe[HostNameSize]);

// POSIX hosts: '/' is written as '_'; false for an empty name, "." and "..".
bool makeSafePosixName(const char* name, char safe[HostNameSize]);

// Windows: the name is read as Shift_JIS characters (code page 932), so the
// second byte of a two-byte character (0x5C in ソ or 表, 0x7C in ポ) is part
// of that character and stays; each one-byte character of < > : " / \ | ? *
// and every byte below 0x20 is written as '_'. False for an empty name, a
// name made only of dots and spaces (Windows drops them at the end of a
// name, so it would name a folder) and a device name (CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0 to COM9, LPT0 to LPT9, in any case, with any
// extension).
bool makeSafeWindowsName(const char* name, char safe[HostNameSize]);

// True for a byte that starts a two-byte Shift_JIS character, and for one
// that may end it.
bool isShiftJisLeadByte(unsigned char byte);
bool isShiftJisTrailByte(unsigned char byte);

// ---- Names that fold together --------------------------------------------------
//
// A host may take two different names for one file: Windows, macOS and a
// USB stick ignore letter case, and Windows drops the dots and spaces that
// end a name. A run that wrote a file under one name and then writes
// another file under a name that folds onto it would lose the first one.
// The rule that keeps both: the later file is written under a name of its
// own, its host name with "~N" put before its extension (ABC~1.BAS), N the
// lowest number whose name folds onto nothing written. An exact repeat (the
// same entry name again, on one disk or with d88unpack -d on another) is no
// fold: the later file replaces the earlier one, as it always has.

// Room for a name kept apart: a host name and "~" with up to 5 digits.
constexpr int KeptNameSize = HostNameSize + 6;

// How a host folds names, decided from the names alone.
enum class NameFolding {
    Exact,    // only equal names meet (POSIX hosts: the file system decides, see host/)
    Windows,  // ASCII letters, and the full-width Latin, Greek and Cyrillic letters
              // of Shift_JIS, in either case; dots and spaces at the end dropped
};

// The folding that goes with a host's rule: Windows for Windows' rule (the
// one that maps ':'), Exact for any other.
NameFolding foldingOf(NameRule rule);

// The form under which `folding` takes `hostName` for the same file as any
// name of the same form.
std::string foldName(const char* hostName, NameFolding folding);

// Writes `hostName` with "~N" before its extension (before the last dot
// that has something after it, else before the dots that end it, else at
// the end) into `kept`.
void makeKeptName(const char* hostName, int n, char kept[KeptNameSize]);

// What a name is written under, and why.
struct Placement {
    char written[KeptNameSize] = {};  // the name the file is written under
    bool keptApart = false;           // not its host name: that folds onto an earlier file's
    char foldsWith[KeptNameSize] = {};  // then the name of that earlier file
    int n = 0;                        // the N of "~N" when kept apart
    bool replaces = false;            // an exact repeat: it replaces the earlier file
};

// The names written to one folder during a run, and the decision for each
// next one.
class WrittenNames {
public:
    explicit WrittenNames(NameFolding folding) : folding_(folding) {}

    // Forgets every name (a new folder).
    void clear() { written_.clear(); }

    // Where the file of entry name `entryName` (as the entry spells it),
    // host name `hostName`, goes: `hostName` itself, unless that folds onto
    // a name written for another entry name; then a kept-apart name.
    Placement place(const char* entryName, const char* hostName) const;

    // Moves `placement` to the next kept-apart name: for a name the host
    // found taken by a file of this run at write time (host/folder_writes.h),
    // `foldsWith` being the name that file was written under.
    void keepApart(const char* entryName, const char* hostName, const char* foldsWith,
                   Placement* placement) const;

    // Notes that the file of `entryName` was written under `written`.
    void noteWritten(const char* entryName, const char* written);

private:
    struct Written {
        std::string entryName;
        std::string name;
    };
    std::string keyOf(const char* name) const;
    void nextFree(const char* entryName, const char* hostName, int from,
                  Placement* placement) const;

    NameFolding folding_;
    std::unordered_map<std::string, Written> written_;  // by folded name
};

}  // namespace d88

#endif
