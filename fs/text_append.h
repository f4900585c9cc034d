// SPDX-License-Identifier: MIT
// text_append.h - adding to a fixed-size text, the way evidence and
// messages are built without allocating.

#ifndef D88_FS_TEXT_APPEND_H
#define D88_FS_TEXT_APPEND_H

#include <cstddef>
#include <string>

namespace d88 {

// Appends to the NUL-ended `text` (of `size` bytes) as snprintf would,
// never past its end: what does not fit is cut.
#if defined(__GNUC__)
void appendText(char* text, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
#else
void appendText(char* text, size_t size, const char* format, ...);
#endif

// The text snprintf makes of `format` and what follows, up to 511 bytes:
// for a message's parts.
#if defined(__GNUC__)
std::string formattedText(const char* format, ...) __attribute__((format(printf, 1, 2)));
#else
std::string formattedText(const char* format, ...);
#endif

}  // namespace d88

#endif
