// SPDX-License-Identifier: MIT
// sha1.h - SHA-1 of a file's bytes, as listings give it so that collections
// of disks can be indexed and the same file found on several of them. A
// fingerprint for finding duplicates, not a defence against forgery.

#ifndef D88_PROGRAMS_SHARED_SHA1_H
#define D88_PROGRAMS_SHARED_SHA1_H

#include <cstddef>
#include <string>

namespace d88 {

// The SHA-1 of `size` bytes at `bytes`, as 40 lowercase hexadecimal digits.
std::string sha1Hex(const unsigned char* bytes, size_t size);

}  // namespace d88

#endif
