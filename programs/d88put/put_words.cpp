// SPDX-License-Identifier: MIT
// put_words.cpp - d88put's checks of the values it is given, and its words
// for refusing them.

#include "programs/d88put/put_words.h"

#include <cerrno>
#include <cstdlib>

#include "image/d88_format.h"

namespace d88 {

long readPutNumber(const char* text, int base, long max) {
    // strtol would skip leading spaces and take a sign itself, so these are refused first and only
    // bare digits reach it.
    if (*text == '\0' || *text == '-' || *text == '+' || *text == ' ') return -1;
    char* end = nullptr;
    // Cleared so that an ERANGE left by an earlier call is not taken for an overflow in this one.
    errno = 0;
    long value = std::strtol(text, &end, base);
    // A trailing character fails here too: "12z" stops `end` at 'z'. In base 16, "10000" reads as
    // 65536, past 0xFFFF, so it gives -1.
    if (errno != 0 || *end != '\0' || value < 0 || value > max) return -1;
    return value;
}

std::string loadRefusal(const char* text, int* load) {
    *load = int(readPutNumber(text, 16, 0xFFFF));
    // The value fits an int, since `max` caps it at 0xFFFF; -1 marks a refusal.
    if (*load >= 0) return "";
    return std::string("bad --load '") + text + "': hexadecimal, 0 to ffff";
}

std::string diskNameRefusal(const char* shown, bool spelt, size_t length) {
    if (!spelt) return std::string("--name '") + shown + "' has a character no disk name can hold";
    if (length > size_t(HeaderNameSize))
        return std::string("--name '") + shown + "' is longer than 16 bytes";
    return "";
}

std::string entryNameRefusal(const char* shown, bool spelt, const std::string& bytes,
                             NameParts* name) {
    std::string refused = std::string("'") + shown + "' cannot be an entry name: ";
    if (!spelt) return refused + "it has a character no entry name can hold";
    // parseEntryName gives null for a name it accepts, or else the reason, which ends the refusal.
    const char* why = parseEntryName(bytes.c_str(), name);
    return why != nullptr ? refused + why : "";
}

std::string putRefusalLine(const std::string& words) { return "d88put: " + words + "\n"; }

}  // namespace d88
