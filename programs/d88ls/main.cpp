// SPDX-License-Identifier: MIT
// main.cpp - d88ls: list the disks and files of D88 images and tell
// whether each is whole.

#include "image/d88_image.h"
#include "host/files.h"
#include "programs/d88ls/d88ls.h"

using namespace d88;

int main(int argc, char** argv) {
    // The run's image, reopened for each image a run reads.
    D88Image image;
    setUpProcess();
    HostArguments arguments(argc, argv);
    return runList(arguments.count(), arguments.values(), image, stdout, stderr);
}
