// SPDX-License-Identifier: MIT
// conv_words.h - d88conv's words for what keeps a disk from a raw image and
// for what a raw image copies but cannot keep.

#ifndef D88_PROGRAMS_D88CONV_CONV_WORDS_H
#define D88_PROGRAMS_D88CONV_CONV_WORDS_H

#include <string>

#include "image/raw_image.h"

namespace d88 {

// "cylinder 3 head 1 sector 5 (track 7): stored twice", for one fault.
std::string rawFaultText(const RawFinding& finding, const RawPlan& plan);

// "cylinder 3 head 1 sector 5: error status 0xB0 (data CRC error)", for one
// note.
std::string rawNoteText(const RawNote& note);

// "40,2,16,256": a geometry as --geometry takes it.
std::string geometryText(const RawGeometry& geometry);

}  // namespace d88

#endif
