// fuzz_extract.cpp - libFuzzer target for the whole extraction, run in-process.
//
// Input: one flag byte (bit 0 set: "-d", all files in one folder), then the
// image. runUnpack runs on the image in a fresh, empty folder, and afterwards
// the folder tree must be one the program may leave behind: nothing beside
// the run folder, only folders 000 to 063 (none with "-d") holding plain
// regular files, no temporary file, the current folder where it was, and no
// file descriptor left open. Any other outcome aborts.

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
#include "tool/directory.h"
#include "tool/unpack.h"

using d88fuzz::check;

namespace {

struct Paths {
    std::string base;   // holds the image and the run folder, nothing else
    std::string image;
    std::string run;
    int start;          // the folder the fuzzer started in, to return to
};

const Paths& paths() {
    static const Paths p = [] {
        Paths made;
        made.base = d88fuzz::makeWorkFolder();
        made.image = made.base + "/image.d88";
        made.run = made.base + "/run";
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

// A disk's files: plain regular files, one at most per directory entry,
// each as long as an entry can make a file (1 to 65,535 bytes).
void checkFilesOnly(const std::string& folder, int maxFiles) {
    int files = 0;
    forEachEntry(folder, [&](const char* name, const struct stat& status) {
        check(S_ISREG(status.st_mode), "something other than a regular file was made");
        check(isPlainFileName(name), "a file name that is not plain");
        check(status.st_size >= 1 && status.st_size <= 0xFFFF, "a file of impossible length");
        files++;
    });
    check(files <= maxFiles, "more files than directory entries");
}

void checkRunFolder(bool flat, int diskCount) {
    const Paths& p = paths();
    forEachEntry(p.base, [&](const char* name, const struct stat&) {
        check(std::strcmp(name, "image.d88") == 0 || std::strcmp(name, "run") == 0,
              "something was made outside the run folder");
    });
    if (flat) {
        checkFilesOnly(p.run, MaxDirEntries * diskCount);
        return;
    }
    // Disks are processed in order until one fails, so the folders made are
    // always 000 up to some number, without a gap.
    int folders = 0, highest = -1;
    forEachEntry(p.run, [&](const char* name, const struct stat& status) {
        check(S_ISDIR(status.st_mode) && isDiskFolderName(name, diskCount),
              "a top-level entry that is no disk folder");
        checkFilesOnly(p.run + "/" + name, MaxDirEntries);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& p = paths();
    bool flat = size > 0 && (data[0] & 1) != 0;
    size_t skip = size > 0 ? 1 : 0;
    d88fuzz::writeWholeFile(p.image, data + skip, size - skip);

    static FILE* devNull = std::fopen("/dev/null", "w");
    check(devNull != nullptr, "cannot open /dev/null");
    static D88Image image;

    check(mkdir(p.run.c_str(), 0700) == 0, "cannot make the run folder");
    check(chdir(p.run.c_str()) == 0, "cannot enter the run folder");
    int freeBefore = lowestFreeDescriptor();

    char program[] = "d88unpack";
    std::string imageArg = p.image;
    char option[] = "-d";
    char* argv[] = {program, imageArg.data(), option, nullptr};
    int status = runUnpack(flat ? 3 : 2, argv, image, devNull, devNull);

    check(status == 0 || status == 1, "exit status other than 0 or 1");
    check(sameFolder(".", p.run), "the current folder was not restored");
    int diskCount = image.diskCount();
    check(image.open(nullptr), "closing the image");
    check(lowestFreeDescriptor() == freeBefore, "a file descriptor was left open");
    check(fchdir(p.start) == 0, "cannot return to the starting folder");

    checkRunFolder(flat, diskCount);
    check(nftw(p.run.c_str(), d88fuzz::removeEntry, 8, FTW_DEPTH | FTW_PHYS) == 0,
          "cannot remove the run folder");
    return 0;
}
