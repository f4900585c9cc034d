// SPDX-License-Identifier: MIT
// text_append.cpp - adding to a fixed-size text.

#include "fs/text_append.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace d88 {

void appendText(char* text, size_t size, const char* format, ...) {
    size_t used = std::strlen(text);
    // When `text` already fills `size` - 1 bytes, or `size` is 0, nothing is written, so vsnprintf
    // is never handed a zero or wrapped room.
    if (used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    // vsnprintf gets only the room after the existing text and ends it with NUL there, cutting
    // what does not fit.
    std::vsnprintf(text + used, size - used, format, args);
    va_end(args);
}

std::string formattedText(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Output longer than 511 bytes is cut here; the returned string is copied up to the NUL.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace d88
