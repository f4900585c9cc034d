// SPDX-License-Identifier: MIT
// d88ls.h - the d88ls command: lists what each disk of D88 images holds and
// whether every file on it can be read whole, without writing anything.
//
// It walks each disk's directory with the same decoding and the same
// decisions as d88unpack (fs/entry_check.h), so what it calls whole is what
// d88unpack writes whole, under the same name and with the same listing line;
// and it tells what each disk holds, with the evidence.

#ifndef D88_PROGRAMS_D88LS_D88LS_H
#define D88_PROGRAMS_D88LS_D88LS_H

#include <cstdio>

#include "host/files.h"
#include "image/d88_image.h"

namespace d88 {

// Exit statuses of d88ls.
constexpr int ListAllWhole = 0;     // every image read, every listed file whole
constexpr int ListUsageError = 1;   // a usage error, an image not opened or not read, or output lost
constexpr int ListDamaged = 2;      // an image was read but something on it is not whole
constexpr int ListIncomplete = 3;   // nothing damaged, but d88unpack would not unpack it properly:
                                    // a disk of another format, files it never reaches, disks past 64

// Runs d88ls with the given arguments, opening each named image in turn with
// `image`, writing the listing to `out` and messages to `err`, the names
// files get made safe by `rule` (a page names them for the host its browser
// runs on). Returns the exit status.
int runList(int argc, char** argv, D88Image& image, FILE* out, FILE* err,
            NameRule rule = makeSafeHostName);

// d88ls's options and --help (programs/shared/command_line.h).
struct CommandLineSpec;
const CommandLineSpec& listCommandLine();

}  // namespace d88

#endif
