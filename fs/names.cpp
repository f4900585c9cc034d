// SPDX-License-Identifier: MIT
// names.cpp - the host names files get, by each host's rules.

#include "fs/names.h"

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

// Windows drops the dots at the end of a name, so one made only of dots
// names the current folder or its parent.
bool isOnlyDots(const char* name) { return std::strspn(name, ".") == std::strlen(name); }

// Copies `name` to `safe`, writing each byte `unsafe` picks as '_'. False
// when the result is empty, "." or "..".
bool copyMappedName(const char* name, char safe[HostNameSize], bool (*unsafe)(unsigned char)) {
    int length = 0;
    for (; length < HostNameSize - 1 && name[length] != '\0'; length++)
        safe[length] = unsafe((unsigned char)name[length]) ? '_' : name[length];
    safe[length] = '\0';
    return length != 0 && std::strcmp(safe, ".") != 0 && std::strcmp(safe, "..") != 0;
}

}  // namespace

bool makeSafeWindowsName(const char* name, char safe[HostNameSize]) {
    if (!copyMappedName(name, safe, isWindowsForbiddenByte)) return false;
    return !isOnlyDots(safe) && !isWindowsDeviceName(safe);
}

bool makeSafePosixName(const char* name, char safe[HostNameSize]) {
    return copyMappedName(name, safe, [](unsigned char byte) { return byte == '/'; });
}

}  // namespace d88
