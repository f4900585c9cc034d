// SPDX-License-Identifier: MIT
// shift_jis_names.h - names typed on the page (or taken from a file's name)
// spelt in Shift_JIS, as the disks' machines spell them.
//
// The page shows every name decoded from Shift_JIS (host/name_text.h); a name
// a user gives back must become the same bytes, so that a file unpacked and
// put back keeps its entry name. The table is the decoder's own, read
// backwards: each character takes the lowest code that decodes to it, except
// for the rows 0xED and 0xEE (NEC's copy of IBM's extensions, which code page
// 932 also has at 0xFA to 0xFC), as glibc's CP932 and the WHATWG encoder
// choose. A character JIS spells apart from code page 932 (〜, ‖, −, ...)
// is first taken to code page 932's form (codePage932Form), as d88put takes
// it (shiftJisOfText): the page and d88put spell every text alike.

#ifndef D88_WEB_SHIFT_JIS_NAMES_H
#define D88_WEB_SHIFT_JIS_NAMES_H

#include <string>

namespace d88 {

// Encodes the UTF-8 text `text` in Shift_JIS into `out`. False when some
// character has no code (or the text is not UTF-8); with `substitute`, such a
// character is written as '?' instead and the result is true.
bool encodeShiftJis(const std::string& text, std::string* out, bool substitute);

}  // namespace d88

#endif
