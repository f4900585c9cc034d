// SPDX-License-Identifier: MIT
// unpack.cpp - the d88unpack command line and the loop over the disks.

#include "programs/d88unpack/unpack.h"

#include <cstring>

#include "fs/walk.h"
#include "programs/d88unpack/extract.h"
#include "host/files.h"
#include "host/image_file.h"
#include "programs/d88unpack/messages.h"

namespace d88 {

int runUnpack(int argc, char** argv, D88Image& image, FILE* out, FILE* err) {
    Console console(out, err, MSG_OUTPUT_FAILED, ConsoleText::ShiftJis);
    if (argc < 2) {
        const char* self = argc > 0 && argv[0] != nullptr ? argv[0] : "d88unpack";
        console.error(MSG_USAGE MSG_USAGE_D, self);
        return 1;
    }

    // The first argument is always the image; "-d" anywhere after it puts
    // every file in the current folder. Anything else is ignored.
    bool makeDirs = true;
    for (int i = 2; i < argc; i++)
        if (std::strcmp(argv[i], "-d") == 0) makeDirs = false;

    image.useFiles(&hostImageFiles);
    if (!image.open(argv[1])) {
        console.error(MSG_OPEN_FAILED);
        return 1;
    }

    Extractor extractor(image, console, identifyFile(argv[1]));
    extractor.checkImageRead();
    bool folderFailed = false;
    bool everyDisk = true;
    ImageWalk walk(image, makeSafeHostName);
    while (walk.nextDisk()) {
        int j = walk.index();
        extractor.checkImageRead();
        if (walk.disk().stopsHere) {
            console.error(MSG_DIRECTORY_FAILED, j + 1);
            everyDisk = false;
            break;
        }
        FolderVisit folder;
        char folderName[12];
        std::snprintf(folderName, sizeof folderName, "%03d", j);
        if (makeDirs) {
            if (!folder.enter(folderName)) {
                console.error(MSG_FOLDER_FAILED, folderName);
                folderFailed = true;
                continue;
            }
            std::fprintf(out, "\n[%s] -> %s\n", walk.volume().header().name, folderName);
            extractor.newFolder();
        }
        extractor.walkDirectory(walk);
        // Still in this disk's folder, the next disk's would be made inside
        // it: nothing more is written.
        if (!folder.leave()) {
            console.error(MSG_RETURN_FAILED, folderName);
            folderFailed = true;
            break;
        }
    }

    // Only 64 disks are indexed; say so when more were there to unpack.
    bool disksLeft = everyDisk && image.moreDisksFollow();
    if (disksLeft) console.error(MSG_TOO_MANY_DISKS, D88Image::MaxDisks + 1);

    bool outputWhole = console.finish();
    bool failed = folderFailed || extractor.failed() || image.readFailed() || disksLeft;
    return failed || !outputWhole ? 1 : 0;
}

}  // namespace d88
