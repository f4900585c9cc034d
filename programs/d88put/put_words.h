// SPDX-License-Identifier: MIT
// put_words.h - the checks d88put makes of a value it is given (a load
// address, a disk name, an entry name), each with the words it refuses the
// value in, so that d88put and the page refuse alike and in one wording.
//
// Each check returns the refusal as d88put prints it after "d88put: ", without
// the newline, or an empty string when the value is fine. How a name is spelt
// in Shift_JIS is the caller's (the host's converter for d88put, the page's
// own table): a check is told whether it could be, and the bytes it became.

#ifndef D88_PROGRAMS_D88PUT_PUT_WORDS_H
#define D88_PROGRAMS_D88PUT_PUT_WORDS_H

#include <string>

#include "fs/native/put_plan.h"

namespace d88 {

// Reads a number in `base` (10 or 16) from the whole of `text`, at most
// `max`; -1 when it is none (empty, signed, led by a space, or past `max`).
long readPutNumber(const char* text, int base, long max);

// --load: hexadecimal, 0 to ffff; the address in `load` when it is one.
std::string loadRefusal(const char* text, int* load);

// --name: a disk's name, as `shown`; `spelt` when every character has a
// Shift_JIS code, in `length` bytes, which must be at most 16.
std::string diskNameRefusal(const char* shown, bool spelt, size_t length);

// An entry's name, as `shown`; `spelt` when every character has a Shift_JIS
// code, the bytes being `bytes`, which parseEntryName reads into `name`.
std::string entryNameRefusal(const char* shown, bool spelt, const std::string& bytes,
                             NameParts* name);

// The line d88put prints for a refusal: "d88put: WORDS\n".
std::string putRefusalLine(const std::string& words);

}  // namespace d88

#endif
