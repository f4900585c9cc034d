// SPDX-License-Identifier: MIT
// main.cpp - d88get: write files of a D88 image, named or matched by
// pattern, to a folder or one of them to standard output.

#include "image/d88_image.h"
#include "host/files.h"
#include "host/interrupt.h"
#include "programs/d88get/get.h"

using namespace d88;

int main(int argc, char** argv) {
    // The run's image, reopened for each image a run reads.
    D88Image image;
    // Also sets standard output to binary on Windows, so that -c passes a
    // file's bytes through unchanged.
    setUpProcess();
    removeTemporaryOnInterrupt();
    HostArguments arguments(argc, argv);
    return runGet(arguments.count(), arguments.values(), image, stdout, stderr);
}
