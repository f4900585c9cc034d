// SPDX-License-Identifier: MIT
// name_text.h - names on a disk as text to show.
//
// The machines that wrote these disks spelt names in Shift_JIS (code page
// 932). A terminal, a picture or a page shows text, so a name's bytes are
// decoded to UTF-8 with the host's own converter. One rule holds wherever a
// name is shown (d88ls, d88put, d88get, their JSON and pictures, the page):
// each byte that does not decode, and each control byte, is written as \xNN,
// its value in two lower-case hex digits. The text is then always valid
// UTF-8 and fit for XML and JSON, and two names that differ in such a byte
// never look alike, as they would if every such byte became U+FFFD.
//
// Names typed as text go the other way: a name given on the command line in
// a UTF-8 locale (and on Windows, always) is spelt in Shift_JIS, as the page
// spells a name typed there (web/shift_jis_names.h), so that both give the
// same bytes for the same text.

#ifndef D88_HOST_NAME_TEXT_H
#define D88_HOST_NAME_TEXT_H

#include <cstddef>
#include <string>

namespace d88 {

// Shift_JIS to UTF-8 with the host's converter (iconv on glibc, the code page
// functions on Windows, the browser's decoder on the page), each byte that
// does not decode as \xNN; where there is no converter, as asciiNameText.
std::string shiftJisNameText(const unsigned char* bytes, size_t size);

// The same as the name of a file handed out (a download, an entry of a zip),
// with each such byte as _xNN: a backslash is a separator on Windows and
// browsers replace it, and `_` is what d88unpack writes for any character a
// host forbids, so the name stays what d88ls shows, one byte apart from
// another, and is a file name on every host.
std::string shiftJisFileNameText(const unsigned char* bytes, size_t size);

// UTF-8 text to Shift_JIS (code page 932) with the host's converter, each
// character first taken to its code page 932 form (codePage932Form). False
// when `text` is not UTF-8 or some character has no code; where there is no
// converter, only ASCII has one.
bool shiftJisOfText(const std::string& text, std::string* bytes);

// The character code page 932 spells a character that JIS spells apart
// from it (〜 as ～, ‖ as ∥, − as －, — as ―, ¢ £ ¬ as ￠ ￡ ￢), and the
// yen sign and overline as the 0x5C and 0x7E the disks' machines showed
// them as; any other character as it is. Text typed on a Mac or a Linux
// desktop has the JIS forms, on Windows the others.
char32_t codePage932Form(char32_t c);

// True when `text` is well-formed UTF-8 (no overlong form, no surrogate,
// nothing past U+10FFFF).
bool isUtf8(const std::string& text);

// Columns `text` (UTF-8) takes on a terminal: two for a full-width
// character (CJK ideographs, kana, full-width forms), one for any other,
// half-width katakana among them.
int displayWidth(const std::string& text);

// True when the program's locale writes text as UTF-8 (LANG, LC_ALL, ... on
// POSIX hosts; the console's code page 65001 on Windows).
bool localeIsUtf8();

// Printable ASCII as itself, every other byte as \xNN.
std::string asciiNameText(const unsigned char* bytes, size_t size);

}  // namespace d88

#endif
