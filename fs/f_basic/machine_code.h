// SPDX-License-Identifier: MIT
// machine_code.h - the load and start addresses F-BASIC's SAVEM writes at
// the head of a machine-code file, and LOADM reads.
//
// The file is a list of blocks, each a 5-byte header and its bytes: 0x00,
// the length and the load address (big-endian, as the 6809 keeps them),
// then that many bytes; the list ends with 0xff, a length of 0 and the
// address LOADM ,,R jumps to. SAVEM writes one block; LOADM takes any
// number. What follows the end (0x1a, then what the last sector held) is no
// part of the program.

#ifndef D88_FS_F_BASIC_MACHINE_CODE_H
#define D88_FS_F_BASIC_MACHINE_CODE_H

#include <cstdint>

namespace d88 {

constexpr int BlockHeaderBytes = 5;

struct MachineCodeHeader {
    int loadAddress = -1;  // the first block's
    int execAddress = -1;
    int blocks = 0;        // blocks of bytes before the end block
    int64_t end = 0;       // the byte after the end block
};

// Reads the block header at `offset` of the file into `dest`
// (BlockHeaderBytes): false when the file cannot give it.
using ReadBlockHeader = bool (*)(void* context, int64_t offset, unsigned char* dest);

// Walks the blocks of a file of `size` bytes as LOADM does, reading each
// header through `read`: true, with `header` filled, when they are data
// blocks closed by the end block within the file; false when they are not
// (the addresses then stay unknown). Reads at most size / 5 headers.
bool readMachineCodeHeader(int64_t size, ReadBlockHeader read, void* context,
                           MachineCodeHeader* header);

// The same over the `size` bytes of `bytes`.
bool readMachineCodeHeader(const unsigned char* bytes, int64_t size, MachineCodeHeader* header);

}  // namespace d88

#endif
