// SPDX-License-Identifier: MIT
// machine_code.cpp - SAVEM's blocks.

#include "fs/f_basic/machine_code.h"

#include <cstring>

namespace d88 {

namespace {

constexpr int DataBlock = 0x00;
constexpr int EndBlock = 0xFF;

// High byte first, as the 6809 stores it: the bytes 0x12 0x34 give 0x1234.
int bigEndian16(const unsigned char* p) { return p[0] << 8 | p[1]; }

struct Buffer {
    const unsigned char* bytes;
};

// Always copies BlockHeaderBytes and always succeeds; the walk only asks at offsets where at least
// that many bytes remain.
bool readFromBuffer(void* context, int64_t offset, unsigned char* dest) {
    std::memcpy(dest, static_cast<Buffer*>(context)->bytes + offset, BlockHeaderBytes);
    return true;
}

}  // namespace

bool readMachineCodeHeader(int64_t size, ReadBlockHeader read, void* context,
                           MachineCodeHeader* header) {
    *header = MachineCodeHeader();
    int64_t at = 0;
    // Stays -1 until the first data block, which alone sets the load address.
    int load = -1;
    int blocks = 0;
    // Each block takes at least its header's 5 bytes: the walk ends.
    unsigned char block[BlockHeaderBytes];
    while (size - at >= BlockHeaderBytes) {
        if (!read(context, at, block)) return false;
        int length = bigEndian16(block + 1);
        int address = bigEndian16(block + 3);
        if (block[0] == EndBlock) {
            // An end block carrying a length, or one with no data block before it, fails the whole
            // walk.
            if (length != 0 || blocks == 0) return false;
            header->loadAddress = load;
            header->execAddress = address;
            header->blocks = blocks;
            // One 16-byte block gives a data header at 0, an end block at 21 and end 26.
            header->end = at + BlockHeaderBytes;
            return true;
        }
        // Any kind byte but 0x00 or 0xFF fails.
        if (block[0] != DataBlock) return false;
        if (blocks++ == 0) load = address;
        // Skips the header and its data; a length of 0 still advances 5 bytes, so the loop always
        // ends.
        at += BlockHeaderBytes + length;
    }
    return false;
}

bool readMachineCodeHeader(const unsigned char* bytes, int64_t size, MachineCodeHeader* header) {
    Buffer buffer{bytes};
    return readMachineCodeHeader(size, readFromBuffer, &buffer, header);
}

}  // namespace d88
