// SPDX-License-Identifier: MIT
// formatted.h - a disk formatted and never written: every sector past track
// 0 holds one fill byte, the same on all.
//
// Every format starts out as one, so it is tried after the formats that
// write structures of their own; track 0 may hold a boot program.

#ifndef D88_FS_FORMATTED_H
#define D88_FS_FORMATTED_H

#include <cstddef>

#include "image/disk.h"

namespace d88 {

// True when every sector of `disk` past track 0 holds one and the same fill
// byte, with what was seen in `evidence` (`size` bytes).
bool probeFormatted(const Disk& disk, char* evidence, size_t size);

}  // namespace d88

#endif
