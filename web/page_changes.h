// SPDX-License-Identifier: MIT
// page_changes.h - what changed on a disk between two states of an image,
// read from both as d88unpack reads them, and told in the lines d88put
// prints for its changes ("+ " added, "~ " replaced, "- " deleted, then the
// entry's listing line).
//
// The page says with it what an Apply made, read back from the image it
// wrote rather than taken from the plan, and what changed since the image
// was opened.
//
// A file is its entry's 16 bytes and the bytes its run holds. Entries are
// matched by what they hold, not by their slot, since a delete moves the
// entries after it up: one on both sides with the same bytes and the same
// contents is unchanged; one only in the later state is added, or replaced
// when an entry of the same name is only in the earlier one; one only in the
// earlier state is deleted.

#ifndef D88_WEB_PAGE_CHANGES_H
#define D88_WEB_PAGE_CHANGES_H

#include <string>

#include "fs/names.h"
#include "image/d88_image.h"

namespace d88 {

// The lines for what changed on disk `disk` from `before` to `after`, names
// made safe by `rule`, each ended by a newline: raw bytes, as d88put prints
// them. Added and replaced files come in the later directory's order, then
// deleted ones in the earlier directory's. Empty when the disk's files are
// the same (or it has no directory in either).
std::string diskChanges(D88Image& before, D88Image& after, int disk, NameRule rule);

}  // namespace d88

#endif
