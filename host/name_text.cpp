// SPDX-License-Identifier: MIT
// name_text.cpp - Shift_JIS names decoded by the host's converter.

#include "host/name_text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__GLIBC__)
#include <iconv.h>

#include <cerrno>
#elif defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace d88 {

namespace {

// The marks before a byte's two hex digits: in text shown, and in the
// name of a file handed out (host/name_text.h).
constexpr char ShownMark[] = "\\x";
constexpr char FileNameMark[] = "_x";

// How a byte that does not decode, or a control byte, is shown: its value
// after `mark`, so that its value can be seen and no two bytes look alike.
void appendUnreadable(std::string& out, unsigned char byte, const char* mark) {
    static const char digits[] = "0123456789abcdef";
    out += mark;
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

// Control bytes are never part of a two-byte character (no trail byte is
// below 0x40 or 0x7F), so they can be taken out before converting.
bool isControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Printable ASCII as itself, every other byte unreadable.
std::string ascii(const unsigned char* bytes, size_t size, const char* mark) {
    std::string out;
    for (size_t i = 0; i < size; i++) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F)
            out += char(bytes[i]);
        else
            appendUnreadable(out, bytes[i], mark);
    }
    return out;
}

#if defined(_WIN32)

constexpr unsigned CodePage = 932;

// The code page's table gives U+0080 for 0x80; text to show has no C1
// control either.
bool isControlCharacter(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// One character at a time: with MB_ERR_INVALID_CHARS a single bad byte fails
// the whole call, and only that byte should be lost.
size_t appendCharacter(const unsigned char* bytes, size_t size, std::string& out, const char* mark) {
    size_t length = IsDBCSLeadByteEx(CodePage, bytes[0]) && size > 1 ? 2 : 1;
    wchar_t wide[2];
    int got = MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS,
                                  reinterpret_cast<const char*>(bytes), int(length), wide, 2);
    char utf8[8];
    int made =
        got == 1 && !isControlCharacter(wide[0])
            ? WideCharToMultiByte(CP_UTF8, 0, wide, 1, utf8, int(sizeof utf8), nullptr, nullptr)
            : 0;
    if (made <= 0) {
        appendUnreadable(out, bytes[0], mark);
        return 1;
    }
    out.append(utf8, size_t(made));
    return length;
}

std::string convert(const unsigned char* bytes, size_t size, const char* mark) {
    std::string out;
    for (size_t i = 0; i < size;) {
        if (isControlByte(bytes[i])) {
            appendUnreadable(out, bytes[i], mark);
            i++;
            continue;
        }
        i += appendCharacter(bytes + i, size - i, out, mark);
    }
    return out;
}

#elif defined(__GLIBC__)

// Converts a piece without control bytes; where iconv stops at a byte that
// starts no character (EILSEQ, or EINVAL for a lead byte at the end), that
// byte is shown by its value and the rest goes on.
void convertPiece(iconv_t cd, const unsigned char* bytes, size_t size, std::string& out,
                  const char* mark) {
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    size_t left = size;
    while (left > 0) {
        char buffer[256];
        char* next = buffer;
        size_t room = sizeof buffer;
        size_t result = iconv(cd, &in, &left, &next, &room);
        out.append(buffer, size_t(next - buffer));
        if (result != size_t(-1) || errno == E2BIG) continue;
        appendUnreadable(out, static_cast<unsigned char>(*in), mark);
        in++;
        left--;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

std::string convert(const unsigned char* bytes, size_t size, const char* mark) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return ascii(bytes, size, mark);
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i < size && !isControlByte(bytes[i])) continue;
        convertPiece(cd, bytes + start, i - start, out, mark);
        if (i < size) appendUnreadable(out, bytes[i], mark);
        start = i + 1;
    }
    iconv_close(cd);
    return out;
}

#elif defined(__EMSCRIPTEN__)

// In a browser the host's converter is TextDecoder('shift_jis'), whose table
// is code page 932's as glibc has it. Decodes `size` bytes into `out` (room
// for 3 bytes of UTF-8 per byte, and the NUL) and returns the length, or -1
// when they do not decode as they stand: a byte that starts no character, or
// a C1 control, which glibc refuses where the browser may give U+0080.
EM_JS(int, d88_decode_shift_jis, (const unsigned char* bytes, int size, char* out, int room), {
    if (!Module.d88ShiftJis) Module.d88ShiftJis = new TextDecoder('shift_jis', {fatal: true});
    var text;
    try {
        text = Module.d88ShiftJis.decode(HEAPU8.subarray(bytes, bytes + size));
    } catch (e) {
        return -1;
    }
    for (var i = 0; i < text.length; i++) {
        var c = text.charCodeAt(i);
        if (c >= 0x80 && c <= 0x9f) return -1;
    }
    return stringToUTF8(text, out, room);
});

bool isLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0; }

bool isPrintableAscii(const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; i++)
        if (bytes[i] < 0x20 || bytes[i] >= 0x7F) return false;
    return true;
}

bool decodeUnit(const unsigned char* bytes, size_t size, std::string& out) {
    size_t at = out.size();
    out.resize(at + 3 * size + 1);
    int length = d88_decode_shift_jis(bytes, int(size), out.data() + at, int(3 * size + 1));
    out.resize(length < 0 ? at : at + size_t(length));
    return length >= 0;
}

// A piece without control bytes, read as the iconv loop above reads it:
// where a byte starts no character (a lead byte with no trail byte that
// fits, or one that is none), that byte is shown by its value and the rest goes on.
// Most names are ASCII, or decode whole in one call to the browser.
void convertPiece(const unsigned char* bytes, size_t size, std::string& out, const char* mark) {
    if (isPrintableAscii(bytes, size)) {
        out.append(reinterpret_cast<const char*>(bytes), size);
        return;
    }
    if (decodeUnit(bytes, size, out)) return;
    for (size_t i = 0; i < size;) {
        size_t length = isLeadByte(bytes[i]) && i + 1 < size ? 2 : 1;
        if (decodeUnit(bytes + i, length, out)) {
            i += length;
            continue;
        }
        appendUnreadable(out, bytes[i], mark);
        i++;
    }
}

std::string convert(const unsigned char* bytes, size_t size, const char* mark) {
    std::string out;
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i < size && !isControlByte(bytes[i])) continue;
        convertPiece(bytes + start, i - start, out, mark);
        if (i < size) appendUnreadable(out, bytes[i], mark);
        start = i + 1;
    }
    return out;
}

#else

std::string convert(const unsigned char* bytes, size_t size, const char* mark) {
    return ascii(bytes, size, mark);
}

#endif

}  // namespace

std::string shiftJisNameText(const unsigned char* bytes, size_t size) {
    return convert(bytes, size, ShownMark);
}

std::string shiftJisFileNameText(const unsigned char* bytes, size_t size) {
    return convert(bytes, size, FileNameMark);
}

std::string asciiNameText(const unsigned char* bytes, size_t size) {
    return ascii(bytes, size, ShownMark);
}

namespace {

// Reads the character of well-formed UTF-8 at `at` into `c` and moves past
// it; false (and `at` left) where none starts there.
bool readUtf8(const std::string& text, size_t* at, char32_t* c) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data()) + *at;
    size_t left = text.size() - *at;
    size_t length = s[0] < 0x80 ? 1 : s[0] >= 0xC2 && s[0] < 0xE0 ? 2 : s[0] >= 0xE0 && s[0] < 0xF0 ? 3
                    : s[0] >= 0xF0 && s[0] < 0xF5                 ? 4
                                                                  : 0;
    if (length == 0 || length > left) return false;
    char32_t code = length == 1 ? s[0] : s[0] & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        if ((s[i] & 0xC0) != 0x80) return false;
        code = code << 6 | (s[i] & 0x3F);
    }
    static const char32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < lowest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    *c = code;
    *at += length;
    return true;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
        return;
    }
    int more = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static const unsigned char leads[] = {0, 0xC0, 0xE0, 0xF0};
    out += char(leads[more] | (c >> (6 * more)));
    for (int shift = 6 * (more - 1); shift >= 0; shift -= 6) out += char(0x80 | ((c >> shift) & 0x3F));
}

// `text`, well-formed UTF-8, with each character in its code page 932 form.
std::string codePage932Text(const std::string& text) {
    std::string out;
    char32_t c = 0;
    for (size_t at = 0; at < text.size() && readUtf8(text, &at, &c);)
        appendUtf8(out, codePage932Form(c));
    return out;
}

#if defined(_WIN32)

bool encode(const std::string& text, std::string* bytes) {
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()),
                                   nullptr, 0);
    if (size <= 0) return false;
    std::wstring wide(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(),
                        size);
    // Without WC_NO_BEST_FIT_CHARS the system would write a character it
    // has no code for as one that looks like it, or as '?'.
    BOOL lost = FALSE;
    int made = WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0,
                                   nullptr, &lost);
    if (made <= 0 || lost) return false;
    bytes->resize(size_t(made));
    WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes->data(), made,
                        nullptr, &lost);
    return !lost;
}

#elif defined(__GLIBC__)

bool encode(const std::string& text, std::string* bytes) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char* in = const_cast<char*>(text.data());
    size_t left = text.size();
    bool spelt = true;
    while (left > 0 && spelt) {
        char buffer[256];
        char* next = buffer;
        size_t room = sizeof buffer;
        size_t result = iconv(cd, &in, &left, &next, &room);
        bytes->append(buffer, size_t(next - buffer));
        spelt = result != size_t(-1) || errno == E2BIG;
    }
    iconv_close(cd);
    return spelt;
}

#else

// No converter: ASCII, which is the same in Shift_JIS, is all there is.
bool encode(const std::string& text, std::string* bytes) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    *bytes = text;
    return true;
}

#endif

}  // namespace

char32_t codePage932Form(char32_t c) {
    switch (c) {
        case 0x301C: return 0xFF5E;  // 〜 wave dash: ～
        case 0x2016: return 0x2225;  // ‖ double vertical line: ∥
        case 0x2212: return 0xFF0D;  // − minus sign: －
        case 0x2014: return 0x2015;  // — em dash: ―
        case 0x00A2: return 0xFFE0;  // ¢
        case 0x00A3: return 0xFFE1;  // £
        case 0x00AC: return 0xFFE2;  // ¬
        case 0x00A5: return 0x5C;    // ¥, as JIS X 0201 has it at 0x5C
        case 0x203E: return 0x7E;    // ‾, as JIS X 0201 has it at 0x7E
        default: return c;
    }
}

bool isUtf8(const std::string& text) {
    char32_t c = 0;
    for (size_t at = 0; at < text.size();)
        if (!readUtf8(text, &at, &c)) return false;
    return true;
}

bool shiftJisOfText(const std::string& text, std::string* bytes) {
    bytes->clear();
    if (!isUtf8(text)) return false;
    if (text.empty()) return true;
    if (encode(codePage932Text(text), bytes)) return true;
    bytes->clear();
    return false;
}

namespace {

// The next code point of UTF-8 text at `at`, which moves past it; a byte
// that starts none counts as one character.
char32_t nextCodePoint(const std::string& text, size_t* at) {
    unsigned char lead = static_cast<unsigned char>(text[*at]);
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t c = more == 0 ? lead : lead & (0x3F >> more);
    (*at)++;
    for (int i = 0; i < more && *at < text.size(); i++, (*at)++)
        c = c << 6 | (static_cast<unsigned char>(text[*at]) & 0x3F);
    return c;
}

// The blocks a terminal draws two columns wide: Hangul Jamo, the CJK and
// kana blocks, Hangul syllables, compatibility ideographs, vertical and
// small forms, full-width forms, and the ideographs past the first plane.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

#ifndef _WIN32
bool namesUtf8(const char* value) {
    std::string lower;
    for (const char* p = value; *p != '\0'; p++)
        lower += char(std::tolower(static_cast<unsigned char>(*p)));
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}
#endif

}  // namespace

int displayWidth(const std::string& text) {
    int width = 0;
    for (size_t at = 0; at < text.size();) width += isWide(nextCodePoint(text, &at)) ? 2 : 1;
    return width;
}

bool localeIsUtf8() {
#ifdef _WIN32
    return GetConsoleOutputCP() == CP_UTF8;
#else
    // The first of these that is set and not empty names the locale, as for
    // setlocale(LC_CTYPE, "").
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return namesUtf8(value);
    }
    return false;
#endif
}

}  // namespace d88
