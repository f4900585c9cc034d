// SPDX-License-Identifier: MIT
// fuzz_extract.cpp - libFuzzer target for the whole extraction, run in-process.
//
// Input: one flag byte, then the image. Flag bits:
//   0: "-d", all files in one folder;
//   1: the folder 000 is planted beforehand as a symbolic link to a folder
//      outside the run folder;
//   2: the image is also hard-linked into the run folder (and into 000 when
//      that is a folder) under the name A.B, which an entry can give.
// runUnpack runs on the image in a fresh folder, and afterwards the folder
// tree must be one the program may leave behind: nothing beside the run
// folder, only folders 000 to 063 (none with "-d") holding plain regular
// files, no temporary file, the current folder where it was, and no file
// descriptor left open. The planted link must still be a link and the
// folder it points to empty; the image must be unchanged under every name.
// Any other outcome aborts.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "image/d88_image.h"
#include "fs/native/layout.h"
#include "programs/d88unpack/unpack.h"

using namespace d88;

using d88fuzz::check;
using d88fuzz::fail;

namespace {

constexpr const char* ImageLinkName = "A.B";

struct Paths {
    std::string base;   // holds the image, the run folder and "elsewhere", nothing else
    std::string image;
    std::string run;
    std::string elsewhere;  // where a planted link points: must stay empty
    int start;          // the folder the fuzzer started in, to return to
};

const Paths& paths() {
    static const Paths p = [] {
        Paths made;
        made.base = d88fuzz::makeWorkFolder();
        made.image = made.base + "/image.d88";
        made.run = made.base + "/run";
        made.elsewhere = made.base + "/elsewhere";
        check(mkdir(made.elsewhere.c_str(), 0700) == 0, "cannot make the outside folder");
        made.start = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        check(made.start >= 0, "cannot open the starting folder");
        return made;
    }();
    return p;
}

// Calls `visit(name, status)` for every entry of the folder `path`, links
// not followed.
template <typename Visit>
void forEachEntry(const std::string& path, Visit visit) {
    DIR* dir = opendir(path.c_str());
    check(dir != nullptr, "cannot list a folder");
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat status;
        check(fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0,
              "cannot stat an entry");
        visit(entry->d_name, status);
    }
    closedir(dir);
}

// A name the program may give an extracted file: 1 to 10 bytes, not a
// temporary file and not a name of the folder itself or its parent.
bool isPlainFileName(const char* name) {
    size_t length = std::strlen(name);
    return length >= 1 && length <= 10 && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0 && std::strchr(name, '/') == nullptr &&
           std::strncmp(name, ".d88unpack-", 11) != 0;
}

bool isDiskFolderName(const char* name, int diskCount) {
    if (std::strlen(name) != 3) return false;
    for (int i = 0; i < 3; i++)
        if (name[i] < '0' || name[i] > '9') return false;
    return std::atoi(name) < diskCount;
}

// What the run was given, and what must come out of it unchanged.
struct Setup {
    bool flat;
    bool linkedFolder;           // 000 planted as a link to "elsewhere"
    bool imageLinked;            // the image hard-linked as A.B
    const uint8_t* image;
    size_t imageSize;
    struct stat imageStatus;
};

bool isImageLink(const char* name, const struct stat& status, const Setup& setup) {
    return setup.imageLinked && std::strcmp(name, ImageLinkName) == 0 &&
           status.st_ino == setup.imageStatus.st_ino && status.st_dev == setup.imageStatus.st_dev;
}

// The image under a name it was given keeps every byte.
void checkImageUnchanged(const std::string& path, const Setup& setup) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0, "the image has gone");
    static uint8_t buffer[65536];
    size_t done = 0;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        check(got >= 0, "cannot read the image back");
        if (got == 0) break;
        check(done + size_t(got) <= setup.imageSize &&
                  std::memcmp(buffer, setup.image + done, size_t(got)) == 0,
              "the image was changed");
        done += size_t(got);
    }
    close(fd);
    check(done == setup.imageSize, "the image was cut short");
}

// A disk's files: plain regular files, one at most per directory entry,
// each as long as an entry can make a file (1 to 65,535 bytes); besides
// them only the image's own link, which no file may have replaced, and in
// the folder where it was planted the link 000, which a file of that name
// may replace (a name is replaced by renaming over it, never written
// through).
void checkFilesOnly(const std::string& folder, int maxFiles, const Setup& setup,
                    bool holdsPlantedLink) {
    int files = 0;
    forEachEntry(folder, [&](const char* name, const struct stat& status) {
        if (isImageLink(name, status, setup)) {
            checkImageUnchanged(folder + "/" + name, setup);
            return;
        }
        if (holdsPlantedLink && std::strcmp(name, "000") == 0 && S_ISLNK(status.st_mode)) return;
        check(!(setup.imageLinked && std::strcmp(name, ImageLinkName) == 0),
              "a link to the image was replaced");
        check(S_ISREG(status.st_mode), "something other than a regular file was made");
        check(isPlainFileName(name), "a file name that is not plain");
        check(status.st_size >= 1 && status.st_size <= 0xFFFF, "a file of impossible length");
        files++;
    });
    check(files <= maxFiles, "more files than directory entries");
}

void checkRunFolder(const Setup& setup, int diskCount) {
    const Paths& p = paths();
    forEachEntry(p.base, [&](const char* name, const struct stat&) {
        check(std::strcmp(name, "image.d88") == 0 || std::strcmp(name, "run") == 0 ||
                  std::strcmp(name, "elsewhere") == 0,
              "something was made outside the run folder");
    });
    forEachEntry(p.elsewhere, [](const char*, const struct stat&) {
        fail("a file was written through the planted link");
    });
    if (setup.flat) {
        checkFilesOnly(p.run, MaxDirEntries * diskCount, setup, setup.linkedFolder);
        return;
    }
    // Disks are processed in order until one fails, so the folders made are
    // always 000 up to some number, without a gap; a planted link stands
    // for 000 and is never replaced, and a 000 made beforehand to hold the
    // image's link stays even when the image has no disk.
    bool made000 = setup.imageLinked && !setup.linkedFolder;
    int folders = 0, highest = -1;
    forEachEntry(p.run, [&](const char* name, const struct stat& status) {
        if (isImageLink(name, status, setup)) {
            checkImageUnchanged(p.run + "/" + name, setup);
            return;
        }
        if (setup.linkedFolder && std::strcmp(name, "000") == 0) {
            check(S_ISLNK(status.st_mode), "the planted link was replaced");
        } else {
            check(S_ISDIR(status.st_mode) &&
                      (isDiskFolderName(name, diskCount) ||
                       (made000 && std::strcmp(name, "000") == 0)),
                  "a top-level entry that is no disk folder");
            checkFilesOnly(p.run + "/" + name, MaxDirEntries, setup, false);
        }
        folders++;
        if (std::atoi(name) > highest) highest = std::atoi(name);
    });
    check(folders == highest + 1, "the disk folders have a gap");
}

// The lowest free descriptor number; it grows when one is left open.
int lowestFreeDescriptor() {
    int fd = dup(0);
    check(fd >= 0, "dup");
    close(fd);
    return fd;
}

bool sameFolder(const char* a, const std::string& b) {
    struct stat x, y;
    return stat(a, &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// Makes the run folder as the flags ask.
void prepareRunFolder(const Setup& setup) {
    const Paths& p = paths();
    check(mkdir(p.run.c_str(), 0700) == 0, "cannot make the run folder");
    std::string folder000 = p.run + "/000";
    if (setup.linkedFolder)
        check(symlink(p.elsewhere.c_str(), folder000.c_str()) == 0, "cannot plant the link");
    if (!setup.imageLinked) return;
    std::string link = p.run + "/" + ImageLinkName;
    check(::link(p.image.c_str(), link.c_str()) == 0, "cannot link the image");
    if (!setup.flat && !setup.linkedFolder) {
        check(mkdir(folder000.c_str(), 0700) == 0, "cannot make 000");
        link = folder000 + "/" + ImageLinkName;
        check(::link(p.image.c_str(), link.c_str()) == 0, "cannot link the image into 000");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& p = paths();
    Setup setup;
    uint8_t flags = size > 0 ? data[0] : 0;
    setup.flat = (flags & 1) != 0;
    setup.linkedFolder = (flags & 2) != 0;
    setup.imageLinked = (flags & 4) != 0;
    size_t skip = size > 0 ? 1 : 0;
    setup.image = data + skip;
    setup.imageSize = size - skip;
    d88fuzz::writeWholeFile(p.image, setup.image, setup.imageSize);
    check(stat(p.image.c_str(), &setup.imageStatus) == 0, "cannot stat the image");

    static FILE* devNull = std::fopen("/dev/null", "w");
    check(devNull != nullptr, "cannot open /dev/null");
    static D88Image image;

    prepareRunFolder(setup);
    check(chdir(p.run.c_str()) == 0, "cannot enter the run folder");
    int freeBefore = lowestFreeDescriptor();

    char program[] = "d88unpack";
    std::string imageArg = p.image;
    char option[] = "-d";
    char* argv[] = {program, imageArg.data(), option, nullptr};
    int status = runUnpack(setup.flat ? 3 : 2, argv, image, devNull, devNull);

    check(status == 0 || status == 1, "exit status other than 0 or 1");
    check(sameFolder(".", p.run), "the current folder was not restored");
    int diskCount = image.diskCount();
    check(image.open(nullptr), "closing the image");
    check(lowestFreeDescriptor() == freeBefore, "a file descriptor was left open");
    check(fchdir(p.start) == 0, "cannot return to the starting folder");

    checkRunFolder(setup, diskCount);
    checkImageUnchanged(p.image, setup);
    check(nftw(p.run.c_str(), d88fuzz::removeEntry, 8, FTW_DEPTH | FTW_PHYS) == 0,
          "cannot remove the run folder");
    return 0;
}
