// SPDX-License-Identifier: MIT
// image_file.h - the image files the reader reads, opened by the host: an
// image by its path (the calls a D88Image opens by name through), an input
// that cannot seek copied first into an unnamed temporary file, and a file
// the caller holds open (the image d88put holds, host/rewrite.h).
//
//     D88Image image;
//     image.useFiles(&hostImageFiles);
//     if (!image.open(path)) ... image.openFailure() says why ...
//
// What must never break:
//   1. Every call goes through the table of host/system.h, so that tests can
//      make each fail; the reader itself calls none.
//   2. A file this opens is closed on every path out of the open that
//      fails, and when the reader lets its source go.
//   3. An input that cannot seek (a pipe, a FIFO, a terminal) is read once,
//      up to the 2 GiB a D88 offset can address, into a file that no name
//      leads to (it goes when closed, or when the process ends however it
//      ends), and the copy is read instead. When that copy cannot be made
//      whole, the open fails and says why; nothing is left behind.
//   4. A folder is told apart from a file that cannot be read.

#ifndef D88_HOST_IMAGE_FILE_H
#define D88_HOST_IMAGE_FILE_H

#include "image/byte_source.h"
#include "image/d88_image.h"

namespace d88 {

// Opens an image by its path for D88Image::open(name) (on Windows a UTF-8
// path, opened through the wide calls: host/system.h), and closes it.
extern const ImageFiles hostImageFiles;

// The folder the copy of an input that cannot seek is made in: $TMPDIR, or
// /tmp when that is unset or empty; null where the host chooses it (Windows).
const char* scratchFolder();

// Keeps the memory freed when the reader lets one disk go, for the next
// disk, rather than handing it back to the system: glibc's allocator gives
// back what is free at the top of its heap, and the next disk would take
// fresh pages, a page fault each, over again. For a program's start
// (setUpProcess); nothing where the allocator is another.
void keepFreedMemory();

// A source over the file open at descriptor `*fd`, `size` bytes long, read
// with hostCalls.readAt. The descriptor stays the caller's, and must stay
// open while the source is read.
ByteSource descriptorSource(const int* fd, long long size);

}  // namespace d88

#endif
