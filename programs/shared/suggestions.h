// SPDX-License-Identifier: MIT
// suggestions.h - "did you mean HELLO.BAS?": the names an operand that
// matched nothing matches with letter case ignored, shared by d88get and
// d88put.

#ifndef D88_PROGRAMS_SHARED_SUGGESTIONS_H
#define D88_PROGRAMS_SHARED_SUGGESTIONS_H

#include <cstddef>

#include "fs/native/dir_entry.h"

namespace d88 {

class Suggestions {
public:
    // Takes the name of an entry (as makeFileName spells it); a name taken
    // before is not taken again.
    void add(const char* name);

    // Appends "; did you mean A?" ("A or B", "A, B or C", "A, B, C, D, ...")
    // to the text in `text`, `size` bytes, with control bytes in the names
    // written as \xNN; nothing when no name was taken.
    void appendTo(char* text, size_t size) const;

private:
    static constexpr int MaxShown = 4;
    // Room for a name, or for a path of a foreign disk's folders (d88get).
    static constexpr int NameRoom = 256;
    char names_[MaxShown][NameRoom] = {};
    int count_ = 0;
    bool more_ = false;
};

}  // namespace d88

#endif
