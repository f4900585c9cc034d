// SPDX-License-Identifier: MIT
// main.cpp - d88unpack: extract the files of every disk of a D88 image.

#include "image/d88_image.h"
#include "host/files.h"
#include "host/interrupt.h"
#include "programs/d88unpack/unpack.h"

using namespace d88;

// The run's one image. Being static, it is closed when the process exits.
static D88Image image;

int main(int argc, char** argv) {
    setUpProcess();
    removeTemporaryOnInterrupt();
    HostArguments arguments(argc, argv);
    return runUnpack(arguments.count(), arguments.values(), image, stdout, stderr);
}
