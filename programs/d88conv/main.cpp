// SPDX-License-Identifier: MIT
// main.cpp - d88conv: convert a disk of a D88 image to a plain sector image
// and back, split an image into one file per disk, join images into one.

#include "host/files.h"
#include "host/interrupt.h"
#include "programs/d88conv/conv.h"

using namespace d88;

int main(int argc, char** argv) {
    setUpProcess();
    removeTemporaryOnInterrupt();
    HostArguments arguments(argc, argv);
    return runConv(arguments.count(), arguments.values(), stdout, stderr);
}
