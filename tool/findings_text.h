// SPDX-License-Identifier: MIT
// findings_text.h - the words d88ls uses for what it finds, shared with
// d88put, which refuses a disk in the same words.

#ifndef D88_TOOL_FINDINGS_TEXT_H
#define D88_TOOL_FINDINGS_TEXT_H

#include <cstdio>

#include "fs/recognize.h"
#include "fs/sector_check.h"
#include "tool/ls_findings.h"

// What a disk holds, in words: "this file system", "blank", ...
const char* kindWords(DiskKind kind);

// One sector in doubt, in words: "TRK:02 SEC:05 data CRC error (status 0xb0)".
void printProblemText(FILE* out, const SectorProblem& problem);

// A file's state, in words: "whole", "partial: 512 of 900 bytes readable", ...
void printStateText(FILE* out, const EntryFindings& found);

// The rules an entry breaks (EntryRules bits), as "implausible entry: run
// starts inside the directory, ...".
void printImplausibleText(FILE* out, unsigned implausible);

#endif
