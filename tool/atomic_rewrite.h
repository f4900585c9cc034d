// atomic_rewrite.h - changing an image file so that it is either wholly the
// old image or wholly the new one, whatever happens in between.
//
// What must never break:
//   1. The image is never written in place. The new image is written to a
//      temporary file in the image's own folder, from the old one with the
//      patches applied, and renamed over it only once it is complete.
//   2. The temporary file is flushed to the disk before the rename, so that
//      a crash leaves the old image or the new one, never a mix.
//   3. Any failure before the rename removes the temporary file and leaves
//      the image exactly as it was; nothing partial stays behind.
//   4. The new image keeps the old one's permission bits. A symbolic link
//      to the image stays a link: the file it leads to is the one replaced.
//   5. Only regular files are rewritten.
//   6. A new image never replaces an existing file: it is created
//      exclusively, and removed again if it cannot be written whole.

#ifndef D88_TOOL_ATOMIC_REWRITE_H
#define D88_TOOL_ATOMIC_REWRITE_H

#include <cstddef>
#include <cstdint>

#include "fs/put_plan.h"

// Why a rewrite failed: what was being done, and the system's error.
struct RewriteError {
    const char* step;  // "open", "not a regular file", "create the temporary file", ...
    int error;         // errno, 0 when the step says it all
};

// Rewrites the image `path` with `patches` (in increasing offset order, none
// overlapping, all inside the file) applied. False, with `failure` filled in,
// when it could not; the image is then unchanged.
bool rewriteWithPatches(const char* path, const Patch* patches, int count, RewriteError* failure);

// Creates the new file `path` holding `size` bytes of `data`. False when it
// exists already or cannot be written whole; nothing is left behind then.
bool createNewFile(const char* path, const unsigned char* data, size_t size,
                   RewriteError* failure);

// True when `path` names a regular file (links followed). False with errno
// set when it cannot be looked at, with errno 0 when it is something else.
bool isRegularFile(const char* path);

#endif
