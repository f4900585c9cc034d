// SPDX-License-Identifier: MIT
// short_names.cpp - a shorter name offered for one too long for an entry.

#include "web/short_names.h"

#include <algorithm>
#include <cctype>

#include "fs/names.h"
#include "fs/native/dir_entry.h"

namespace d88 {

namespace {

// `text` cut to at most `size` bytes, a two-byte character kept whole or
// left out.
std::string cut(const std::string& text, size_t size) {
    size_t end = 0;
    while (end < text.size()) {
        size_t length = isShiftJisLeadByte((unsigned char)text[end]) && end + 1 < text.size() ? 2 : 1;
        if (end + length > size) break;
        end += length;
    }
    return text.substr(0, end);
}

bool sameLetters(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper((unsigned char)x) == std::toupper((unsigned char)y);
           });
}

bool isTaken(const std::string& name, const std::vector<std::string>& taken) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const std::string& other) { return sameLetters(name, other); });
}

}  // namespace

std::string shorterEntryName(const std::string& bytes, const std::vector<std::string>& taken) {
    // With no dot, rfind gives npos, so substr keeps the whole name as the stem and the extension
    // stays empty.
    size_t dot = bytes.rfind('.');
    std::string stem = bytes.substr(0, dot);
    // The extension is cut on its own, so "NEWFILE.TEXT" keeps "TEX" however long the stem is.
    std::string extension = dot == std::string::npos ? "" : cut(bytes.substr(dot + 1), EntryExtensionSize);
    std::string ending = extension.empty() ? "" : "." + extension;
    // Number 0 tries the plain cut name. Each later number takes its digits' room from the stem,
    // so "NEWFILE" with 12 becomes "NEWF12".
    for (int number = 0; number <= 99999; number++) {
        std::string digits = number == 0 ? "" : std::to_string(number);
        std::string name = cut(stem, size_t(EntryNameSize) - digits.size());
        // This also stops the search when the digits leave too little room for the stem's first
        // two-byte character.
        if (name.empty()) return "";
        name += digits + ending;
        // Names are compared with toupper applied to each byte, so "newfil.tex" counts as taken by
        // "NEWFIL.TEX".
        if (!isTaken(name, taken)) return name;
    }
    return "";
}

}  // namespace d88
