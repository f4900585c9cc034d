// unpack.cpp - the d88unpack command line and the loop over the disks.

#include "tool/unpack.h"

#include <cstring>

#include "tool/directory.h"
#include "tool/host_files.h"
#include "tool/messages.h"

namespace {

// The directory buffer lives for the whole run and is cleared for each disk.
unsigned char directory[DirectoryBytes];


}  // namespace

int runUnpack(int argc, char** argv, D88Image& image, FILE* out, FILE* err) {
    if (argc < 2) {
        const char* self = argc > 0 && argv[0] != nullptr ? argv[0] : "d88unpack";
        reportError(out, err, MSG_USAGE MSG_USAGE_D, self);
        return 1;
    }

    // The first argument is always the image; "-d" anywhere after it puts
    // every file in the current folder. Anything else is ignored.
    bool makeDirs = true;
    for (int i = 2; i < argc; i++)
        if (std::strcmp(argv[i], "-d") == 0) makeDirs = false;

    if (!image.open(argv[1])) {
        reportError(out, err, MSG_OPEN_FAILED);
        return 1;
    }

    Extractor extractor(image, out, err);
    bool folderFailed = false;
    int count = image.diskCount();
    for (int j = 0; j < count; j++) {
        if (readDirectoryArea(image, j, directory) < DirectoryBytes) {
            reportError(out, err, MSG_DIRECTORY_FAILED, j + 1);
            break;
        }
        FolderVisit folder;
        if (makeDirs) {
            char folderName[12];
            std::snprintf(folderName, sizeof folderName, "%03d", j);
            if (!folder.enter(folderName)) {
                reportError(out, err, MSG_FOLDER_FAILED, folderName);
                folderFailed = true;
                continue;
            }
            std::fprintf(out, "\n[%s] -> %s\n", image.diskName(), folderName);
        }
        extractor.walkDirectory(directory);
        folder.leave();
    }
    std::fflush(out);
    return folderFailed || extractor.failed() ? 1 : 0;
}
