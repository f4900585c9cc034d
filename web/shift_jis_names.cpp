// SPDX-License-Identifier: MIT
// shift_jis_names.cpp - Shift_JIS from the decoder's table, read backwards.

#include "web/shift_jis_names.h"

#include <cstdint>
#include <unordered_map>

#include "host/name_text.h"

namespace d88 {

namespace {

// The code point of the UTF-8 text `text` when it is one character, else -1
// (bytes that do not decode are shown as \xNN, four characters).
long singleCodePoint(const std::string& text) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t size = text.size();
    if (size == 0) return -1;
    size_t length = s[0] < 0x80 ? 1 : s[0] < 0xE0 ? 2 : s[0] < 0xF0 ? 3 : 4;
    if (length != size) return -1;
    long code = length == 1 ? s[0] : s[0] & (0x7F >> length);
    for (size_t i = 1; i < length; i++) code = (code << 6) | (s[i] & 0x3F);
    return code;
}

bool isLeadByte(int byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// Every character the decoder gives for one or two bytes, to the lowest code
// that gives it (codes below 0x100 are single bytes).
std::unordered_map<long, unsigned> buildTable() {
    std::unordered_map<long, unsigned> codes;
    for (unsigned byte = 0x20; byte <= 0xFF; byte++) {
        unsigned char one = static_cast<unsigned char>(byte);
        long code = singleCodePoint(shiftJisNameText(&one, 1));
        if (code >= 0) codes.emplace(code, byte);
    }
    for (int lead = 0x81; lead <= 0xFC; lead++) {
        if (!isLeadByte(lead) || lead == 0xED || lead == 0xEE) continue;
        for (int trail = 0x40; trail <= 0xFC; trail++) {
            if (trail == 0x7F) continue;
            unsigned char two[2] = {static_cast<unsigned char>(lead),
                                    static_cast<unsigned char>(trail)};
            long code = singleCodePoint(shiftJisNameText(two, 2));
            if (code >= 0) codes.emplace(code, unsigned(lead << 8 | trail));
        }
    }
    return codes;
}

// Built once, on first use, and never changed after.
const std::unordered_map<long, unsigned>& table() {
    static const std::unordered_map<long, unsigned> codes = buildTable();
    return codes;
}

// The next character of UTF-8 text at `at`; -1 where the text is not UTF-8.
long nextCodePoint(const std::string& text, size_t* at) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data()) + *at;
    size_t left = text.size() - *at;
    size_t length = s[0] < 0x80 ? 1 : s[0] >= 0xC2 && s[0] < 0xE0 ? 2 : s[0] >= 0xE0 && s[0] < 0xF0 ? 3
                    : s[0] >= 0xF0 && s[0] < 0xF5                 ? 4
                                                                  : 0;
    if (length == 0 || length > left) {
        *at += 1;
        return -1;
    }
    long code = length == 1 ? s[0] : s[0] & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            *at += 1;
            return -1;
        }
        code = (code << 6) | (s[i] & 0x3F);
    }
    *at += length;
    return code;
}

}  // namespace

bool encodeShiftJis(const std::string& text, std::string* out, bool substitute) {
    out->clear();
    const auto& codes = table();
    for (size_t at = 0; at < text.size();) {
        long code = nextCodePoint(text, &at);
        // Text typed on a Mac or a Linux desktop spells 〜 and a few more
        // as JIS does; d88put on the host takes them the same way.
        if (code >= 0) code = long(codePage932Form(char32_t(code)));
        auto found = code >= 0 ? codes.find(code) : codes.end();
        // Control characters are no part of a name, but pass as they are.
        if (code >= 0 && code < 0x20) {
            *out += char(code);
        } else if (found != codes.end()) {
            if (found->second > 0xFF) *out += char(found->second >> 8);
            *out += char(found->second & 0xFF);
        } else if (substitute) {
            *out += '?';
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace d88
