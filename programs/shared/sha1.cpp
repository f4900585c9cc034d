// SPDX-License-Identifier: MIT
// sha1.cpp - SHA-1 (FIPS 180-4), one block of 64 bytes at a time, the
// message's length in bits appended big-endian after a 0x80 byte.

#include "programs/shared/sha1.h"

#include <cstdint>

namespace d88 {

namespace {

// `bits` must be from 1 to 31, since a shift by 32 is undefined. The calls use 1, 5 and 30.
uint32_t rotateLeft(uint32_t value, int bits) { return value << bits | value >> (32 - bits); }

void compress(uint32_t state[5], const unsigned char block[64]) {
    uint32_t w[80];
    for (int i = 0; i < 16; i++)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
    // The 16 words of the block are stretched to 80, each new one taken from four earlier ones.
    for (int i = 16; i < 80; i++) w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // The five working words rotate one place per round, and only `a` is computed anew.
        uint32_t next = rotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

std::string sha1Hex(const unsigned char* bytes, size_t size) {
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    // The input is rounded down to whole blocks; 130 bytes give 128 here and leave 2.
    size_t whole = size / 64 * 64;
    for (size_t at = 0; at < whole; at += 64) compress(state, bytes + at);
    // The tail, the 0x80 byte and the length: one block or two.
    unsigned char tail[128] = {};
    size_t rest = size - whole;
    for (size_t i = 0; i < rest; i++) tail[i] = bytes[whole + i];
    tail[rest] = 0x80;
    // The 0x80 byte and the 8 length bytes fit one block only when at most 55 bytes remain. With
    // 55, 0x80 lands at 55 and the length at 56–63, while 56 needs a second block.
    size_t tailSize = rest < 56 ? 64 : 128;
    uint64_t bits = uint64_t(size) * 8;
    // The bit count goes big-endian into the last 8 bytes; a 3-byte input ends in 0x18.
    for (int i = 0; i < 8; i++) tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    for (size_t at = 0; at < tailSize; at += 64) compress(state, tail + at);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Each state word comes out big-endian as 8 hex digits, 40 in all.
    for (uint32_t word : state)
        for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(word >> shift) & 0xF];
    return hex;
}

}  // namespace d88
