// SPDX-License-Identifier: MIT
// main.cpp - d88put: put files into a disk of a D88 image, delete
// entries, or make a new image of one blank disk.

#include "image/d88_image.h"
#include "host/interrupt.h"
#include "host/files.h"
#include "programs/d88put/put.h"

using namespace d88;

int main(int argc, char** argv) {
    // The run's image, reopened for each image a run reads.
    D88Image image;
    setUpProcess();
    removeTemporaryOnInterrupt();
    HostArguments arguments(argc, argv);
    return runPut(arguments.count(), arguments.values(), image, stdout, stderr);
}
