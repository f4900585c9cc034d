// SPDX-License-Identifier: MIT
// names.cpp - the host names files get, by each host's rules.

#include "fs/names.h"

#include <cstdio>
#include <cstring>

namespace d88 {

namespace {

// Windows forbids these in a name, and takes ':' for a stream separator.
bool isWindowsForbiddenByte(unsigned char byte) {
    return byte < 0x20 || std::strchr("<>:\"/\\|?*", byte) != nullptr;
}

bool equalsIgnoringCase(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; i++) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 open devices, with
// any extension, in any folder.
bool isWindowsDeviceName(const char* name) {
    size_t stem = std::strcspn(name, ".");
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : devices)
        if (stem == std::strlen(device) && equalsIgnoringCase(name, device, stem)) return true;
    if (stem == 4 && (equalsIgnoringCase(name, "COM", 3) || equalsIgnoringCase(name, "LPT", 3)))
        return name[3] >= '0' && name[3] <= '9';
    return false;
}

// Windows drops the dots and spaces at the end of a name: one made only of
// them would name the folder itself, or its parent.
bool isOnlyDotsAndSpaces(const char* name) { return std::strspn(name, ". ") == std::strlen(name); }

// Copies `name` to `safe`, writing each one-byte character `unsafe` picks as
// '_'; with `twoByte`, a Shift_JIS lead byte and the trail byte after it are
// one character and copied as they are. False when the result is empty, "."
// or "..".
bool copyMappedName(const char* name, char safe[HostNameSize], bool (*unsafe)(unsigned char),
                    bool twoByte) {
    int length = 0;
    while (length < HostNameSize - 1 && name[length] != '\0') {
        unsigned char byte = (unsigned char)name[length];
        unsigned char next = (unsigned char)name[length + 1];
        if (twoByte && isShiftJisLeadByte(byte) && isShiftJisTrailByte(next) &&
            length + 1 < HostNameSize - 1) {
            safe[length] = name[length];
            safe[length + 1] = name[length + 1];
            length += 2;
            continue;
        }
        safe[length] = unsafe(byte) ? '_' : name[length];
        length++;
    }
    safe[length] = '\0';
    return length != 0 && std::strcmp(safe, ".") != 0 && std::strcmp(safe, "..") != 0;
}

// Upper case for what Windows takes in either case, in Shift_JIS: ASCII
// letters, and the full-width Latin (82 81-82 9A), Greek (83 BF-83 D6) and
// Cyrillic (84 70-84 91, no 84 7F) small letters. A lead byte without a
// trail byte after it is no character: Windows gets ・ for it (host/files.h),
// so it becomes ・'s own bytes, 81 45.
void foldWindowsCase(std::string& name) {
    for (size_t i = 0; i < name.size(); i++) {
        unsigned char byte = (unsigned char)name[i];
        if (byte >= 'a' && byte <= 'z') {
            name[i] = char(byte - 'a' + 'A');
            continue;
        }
        if (!isShiftJisLeadByte(byte)) continue;
        if (i + 1 >= name.size() || !isShiftJisTrailByte((unsigned char)name[i + 1])) {
            name.replace(i, 1, "\x81\x45");
            i++;
            continue;
        }
        unsigned char trail = (unsigned char)name[i + 1];
        unsigned code = unsigned(byte) << 8 | trail;
        if (code >= 0x8281 && code <= 0x829A)
            code -= 0x21;  // ａ-ｚ to Ａ-Ｚ
        else if (code >= 0x83BF && code <= 0x83D6)
            code -= 0x20;  // α-ω to Α-Ω
        else if (code >= 0x8470 && code <= 0x8491 && code != 0x847F)
            code = 0x8440 + (code - 0x8470) - (code > 0x847F ? 1 : 0);  // а-я to А-Я
        name[i] = char(code >> 8);
        name[i + 1] = char(code & 0xFF);
        i++;
    }
}

// At most `most` bytes of `text`.
std::string boundedText(const char* text, size_t most) {
    size_t length = 0;
    while (length < most && text[length] != '\0') length++;
    return std::string(text, length);
}

}  // namespace

// Told by what the rule does, so that a host's own rule that stands for
// Windows' (host/files.h) is known as well: only Windows' maps ':'.
NameFolding foldingOf(NameRule rule) {
    char safe[HostNameSize];
    rule("A:B", safe);
    return std::strcmp(safe, "A_B") == 0 ? NameFolding::Windows : NameFolding::Exact;
}

bool isShiftJisLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool isShiftJisTrailByte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

bool makeSafeWindowsName(const char* name, char safe[HostNameSize]) {
    if (!copyMappedName(name, safe, isWindowsForbiddenByte, true)) return false;
    return !isOnlyDotsAndSpaces(safe) && !isWindowsDeviceName(safe);
}

bool makeSafePosixName(const char* name, char safe[HostNameSize]) {
    return copyMappedName(name, safe, [](unsigned char byte) { return byte == '/'; }, false);
}

std::string foldName(const char* hostName, NameFolding folding) {
    std::string folded = boundedText(hostName, KeptNameSize - 1);
    if (folding == NameFolding::Windows) {
        foldWindowsCase(folded);
        size_t end = folded.find_last_not_of(". ");
        folded.resize(end == std::string::npos ? 0 : end + 1);
    }
    return folded;
}

void makeKeptName(const char* hostName, int n, char kept[KeptNameSize]) {
    std::string name = boundedText(hostName, HostNameSize - 1);
    size_t end = name.find_last_not_of('.');
    size_t at = end == std::string::npos ? 0 : end + 1;  // before the dots that end it
    size_t dot = end == std::string::npos ? std::string::npos : name.rfind('.', end);
    if (dot != std::string::npos && dot > 0) at = dot;
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "~%d", n < 0 ? 0 : n % 100000);
    name.insert(at, suffix);
    std::memcpy(kept, name.c_str(), name.size() + 1);
}

// ---- WrittenNames -----------------------------------------------------------------

std::string WrittenNames::keyOf(const char* name) const { return foldName(name, folding_); }

Placement WrittenNames::place(const char* entryName, const char* hostName) const {
    Placement placement;
    auto earlier = written_.find(keyOf(hostName));
    if (earlier == written_.end() || earlier->second.entryName == entryName) {
        placement.replaces = earlier != written_.end();
        std::snprintf(placement.written, sizeof placement.written, "%s", hostName);
        return placement;
    }
    std::snprintf(placement.foldsWith, sizeof placement.foldsWith, "%s",
                  earlier->second.name.c_str());
    nextFree(entryName, hostName, 1, &placement);
    return placement;
}

void WrittenNames::keepApart(const char* entryName, const char* hostName, const char* foldsWith,
                            Placement* placement) const {
    std::snprintf(placement->foldsWith, sizeof placement->foldsWith, "%s", foldsWith);
    nextFree(entryName, hostName, placement->n + 1, placement);
}

// The first kept-apart name from "~from" on whose folded form is free, or
// taken by this same entry name (written there on an earlier run through).
void WrittenNames::nextFree(const char* entryName, const char* hostName, int from,
                           Placement* placement) const {
    placement->keptApart = true;
    for (int n = from;; n++) {
        makeKeptName(hostName, n, placement->written);
        placement->n = n;
        auto taken = written_.find(keyOf(placement->written));
        if (taken == written_.end() || taken->second.entryName == entryName) return;
    }
}

void WrittenNames::noteWritten(const char* entryName, const char* written) {
    written_[keyOf(written)] = Written{entryName, written};
}

}  // namespace d88
