// SPDX-License-Identifier: MIT
// name_text.h - names on a disk as text to show.
//
// The machines that wrote these disks spelt names in Shift_JIS (code page
// 932). A picture or a page shows text, so a name's bytes are decoded to
// UTF-8 with the host's own converter. Each byte that does not decode, and
// each control character, becomes U+FFFD: the text is always valid UTF-8 and
// fit for XML, and shows where a name held something unreadable.

#ifndef D88_HOST_NAME_TEXT_H
#define D88_HOST_NAME_TEXT_H

#include <cstddef>
#include <string>

namespace d88 {

// Shift_JIS to UTF-8 with the host's converter (iconv on glibc, the code page
// functions on Windows); where there is none, as asciiNameText.
std::string shiftJisNameText(const unsigned char* bytes, size_t size);

// The same for a terminal or a pipe: each byte that does not decode, and each
// control byte, is written as \xNN instead, so that its value can be seen;
// where there is no converter, printable ASCII stays and the rest is \xNN.
std::string shiftJisNameShown(const unsigned char* bytes, size_t size);

// Columns `text` (UTF-8) takes on a terminal: two for a full-width
// character (CJK ideographs, kana, full-width forms), one for any other,
// half-width katakana among them.
int displayWidth(const std::string& text);

// True when the program's locale writes text as UTF-8 (LANG, LC_ALL, ... on
// POSIX hosts; the console's code page 65001 on Windows).
bool localeIsUtf8();

// Printable ASCII as itself, every other byte as U+FFFD.
std::string asciiNameText(const unsigned char* bytes, size_t size);

}  // namespace d88

#endif
