// SPDX-License-Identifier: MIT
// format_hint.h - which foreign format a disk shows the signature of.
//
// Most disks in users' archives hold other machines' file systems. Saying
// only "another format" leaves them to guess, so a disk that shows a known
// format's signature is named, with what was seen. A signature is the
// format's own structure where the format keeps it: a boot sector's fields
// that agree with the sectors and the allocation table, or an allocation
// table whose every value is one the format writes and whose chains lead to
// clusters in use. A byte or two proves nothing, so no signature rests on
// them, and a disk that shows none is named nothing.
//
// A sector is looked up by its ID on the tracks where a dump may keep it:
// track 2c + h, or track c for a one-sided disk stored without gaps.

#ifndef D88_FS_FORMAT_HINT_H
#define D88_FS_FORMAT_HINT_H

#include <cstddef>

#include "image/d88_image.h"

namespace d88 {

struct FormatHint {
    const char* key = nullptr;   // "hu_basic", "fat12", "n88_basic", "f_basic", "formatted";
                                 // null: none
    const char* name = nullptr;  // as shown to people: "Hu-BASIC", "FAT12", "N88-BASIC", "F-BASIC",
                                 // "formatted, nothing written"
    char evidence[192] = {};     // what was seen, in a few words
};

// One format's signature. `matches` looks at the selected disk of `image`
// and, when it shows the signature, says in `evidence` (of `size` bytes)
// what was seen.
struct FormatSignature {
    const char* key;
    const char* name;
    bool (*matches)(D88Image& image, char* evidence, size_t size);
};

// In the order findFormatHint tries them: the formats by the structures
// they write, and a disk formatted but never written last, since every
// format starts out as one.
constexpr int FormatSignatureCount = 5;
extern const FormatSignature FormatSignatures[FormatSignatureCount];

// Selects disk `disk` of `image` (it stays selected) and tries the
// signatures in order: true, with `hint` filled, for the first the disk
// shows; false, with `hint` empty, when it shows none or there is no such
// disk. Reads sectors; changes nothing else.
bool findFormatHint(D88Image& image, int disk, FormatHint* hint);

}  // namespace d88

#endif
