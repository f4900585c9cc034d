// SPDX-License-Identifier: MIT
// main.cpp - d88ls: list the disks and files of D88 images and tell
// whether each is whole.

#include "image/d88_image.h"
#include "host/files.h"
#include "programs/d88ls/d88ls.h"

using namespace d88;

// The run's one image, reopened for each image named. Being static, it is
// closed when the process exits.
static D88Image image;

int main(int argc, char** argv) {
    setUpProcess();
    HostArguments arguments(argc, argv);
    return runList(arguments.count(), arguments.values(), image, stdout, stderr);
}
