// SPDX-License-Identifier: MIT
// suggestions.cpp - the words of "did you mean ...?".

#include "programs/shared/suggestions.h"

#include <cstdio>
#include <cstring>

#include "programs/shared/findings_words.h"

namespace d88 {

// A repeated name returns before the limit check, so it never sets more_; once MaxShown names are
// held, any new name only sets more_.
void Suggestions::add(const char* name) {
    for (int i = 0; i < count_; i++)
        if (std::strcmp(names_[i], name) == 0) return;
    if (count_ == MaxShown) {
        more_ = true;
        return;
    }
    std::snprintf(names_[count_++], NameRoom, "%s", name);
}

void Suggestions::appendTo(char* text, size_t size) const {
    for (int i = 0; i < count_; i++) {
        // With three names this gives "; did you mean A", ", B", " or C"; when more_ is set, " or
        // " is never used, since ", ..." ends the list instead.
        const char* joint = i == 0 ? "; did you mean " : i + 1 < count_ || more_ ? ", " : " or ";
        char shown[4 * NameRoom];
        escapeControlBytes(names_[i], shown, sizeof shown);
        size_t used = std::strlen(text);
        std::snprintf(text + used, size - used, "%s%s", joint, shown);
    }
    size_t used = std::strlen(text);
    if (count_ > 0) std::snprintf(text + used, size - used, "%s?", more_ ? ", ..." : "");
}

}  // namespace d88
