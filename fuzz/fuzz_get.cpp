// SPDX-License-Identifier: MIT
// fuzz_get.cpp - libFuzzer target for d88get, run in-process beside
// d88unpack.
//
// Input: a header of call arguments, then the image.
//   byte 0   flags: bit 0 -c; bit 1 --disk (byte 1); bit 2 -C out, a folder
//            that does not exist yet; bit 3 the image hard-linked into the
//            run folder as A.B, a name an entry can give (without -C); bit 4
//            "*" as the first operand; bit 5 --all instead of operands (with
//            -C)
//   byte 1   the disk for --disk
//   byte 2   the number of further operands (low 2 bits: 0 to 3)
//   then per operand a length byte (low 4 bits) and that many bytes, a NUL
//   taken as "*": names and patterns of any bytes
// d88get runs on the image in a fresh folder. Afterwards:
//   - the status is 0 or 1, the current folder is where it was, and no
//     descriptor is left open;
//   - nothing was made beside the run folder, and the image is unchanged
//     under every name;
//   - the run folder holds only plain files (1 to 65,535 bytes, names of 1
//     to 10 bytes, no temporary file), or with -C only the folder out, made
//     only when a file went into it, holding such files; with -c nothing;
//     where a disk searched is read through a foreign format's reader, its
//     files may also sit in folders (never links), be empty or larger, and
//     have longer names, and with --all the disks' folders 000, 001, ...
//     hold them;
//   - with -c, standard output holds nothing when the run failed, and 1 to
//     65,535 bytes when it succeeded (from a foreign disk's file, up to a
//     disk's bytes, written even when its faults fail the run);
//   - with --disk N and "*" (every file of the disk) on a disk of this file
//     system, the files written are the files d88unpack writes into its
//     folder for disk N, name for name and byte for byte (but for A.B when
//     the image stands there);
//   - with -c, --disk N and one operand that is exactly the name of one
//     entry of disk N of this file system
//     (a Shift_JIS name whose trail bytes are [, \ or ],
//     say, or a name holding *, ? or [), a run that succeeds wrote that
//     entry's bytes and no other file's.
// Any other outcome aborts.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fs/native/dir_entry.h"
#include "fs/native/file_run.h"
#include "fs/names.h"
#include "fs/volume.h"
#include "fuzz/fuzz_support.h"
#include "image/d88_image.h"
#include "programs/d88get/get.h"
#include "programs/d88unpack/unpack.h"
#include "tests/memory_image.h"

using namespace d88;

using d88fuzz::check;

namespace {

constexpr size_t HeaderBytes = 3;
constexpr const char* ImageLinkName = "A.B";

struct Paths {
    std::string base;       // holds the image and the run folders, nothing else
    std::string image;
    std::string run;        // where d88get runs
    std::string reference;  // where d88unpack runs
    std::string output;     // standard output with -c
    int start;              // the folder the fuzzer started in, to return to
};

const Paths& paths() {
    static const Paths p = [] {
        Paths made;
        made.base = d88fuzz::makeWorkFolder();
        made.image = made.base + "/image.d88";
        made.run = made.base + "/run";
        made.reference = made.base + "/reference";
        made.output = d88fuzz::makeWorkFolder() + "/stdout";
        made.start = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        check(made.start >= 0, "cannot open the starting folder");
        return made;
    }();
    return p;
}

std::string readWhole(const std::string& path) {
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    check(file != nullptr, "cannot open a file written");
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

// Every entry of the folder `path`, links not followed: name to status.
std::map<std::string, struct stat> entriesOf(const std::string& path) {
    std::map<std::string, struct stat> entries;
    DIR* dir = opendir(path.c_str());
    check(dir != nullptr, "cannot list a folder");
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat status;
        check(fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0,
              "cannot stat an entry");
        entries[entry->d_name] = status;
    }
    closedir(dir);
    return entries;
}

// The files of a folder that d88get or d88unpack writes: plain regular
// files of plain names and possible lengths; with `foreign` (a disk read
// through a foreign format's reader), also folders of them, longer names,
// and files empty or as large as a disk. The image's own link, when
// planted there, must still be the image. Returns path to bytes.
std::map<std::string, std::string> filesOf(const std::string& folder, const std::string& image,
                                           const struct stat* imageLink, bool foreign = false) {
    std::map<std::string, std::string> files;
    for (const auto& [name, status] : entriesOf(folder)) {
        if (imageLink != nullptr && name == ImageLinkName) {
            check(status.st_ino == imageLink->st_ino && status.st_dev == imageLink->st_dev,
                  "the image's link was replaced");
            continue;
        }
        size_t longest = foreign ? size_t(KeptNameSize - 1) : 10;
        check(!name.empty() && name.size() <= longest && name.find('/') == std::string::npos &&
                  name.rfind(".d88unpack-", 0) != 0,
              "a file name that is not plain");
        if (foreign && S_ISDIR(status.st_mode)) {
            for (const auto& [path, bytes] : filesOf(folder + "/" + name, image, nullptr, true))
                files[name + "/" + path] = bytes;
            continue;
        }
        check(S_ISREG(status.st_mode), "something other than a regular file was made");
        bool possible = foreign ? status.st_size <= (1 << 24)
                                : status.st_size >= 1 && status.st_size <= 0xFFFF;
        check(possible, "a file of impossible length");
        files[name] = readWhole(folder + "/" + name);
    }
    check(imageLink == nullptr || readWhole(folder + "/" + ImageLinkName) == image,
          "the image was changed through its link");
    return files;
}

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

// Runs d88unpack on the image in the reference folder; the files of disk
// `disk`, or none when it never reached that disk.
std::map<std::string, std::string> unpackDisk(D88Image& image, int disk, const std::string& bytes,
                                              FILE* devNull, bool* reached) {
    const Paths& p = paths();
    check(mkdir(p.reference.c_str(), 0700) == 0, "cannot make the reference folder");
    check(chdir(p.reference.c_str()) == 0, "cannot enter the reference folder");
    char program[] = "d88unpack";
    std::string imageArg = p.image;
    char* argv[] = {program, imageArg.data(), nullptr};
    runUnpack(2, argv, image, devNull, devNull);
    image.open(nullptr);
    check(fchdir(p.start) == 0, "cannot return to the starting folder");
    char folder[8];
    std::snprintf(folder, sizeof folder, "/%03d", disk);
    struct stat status;
    *reached = stat((p.reference + folder).c_str(), &status) == 0;
    std::map<std::string, std::string> files;
    if (*reached) files = filesOf(p.reference + folder, bytes, nullptr);
    return files;
}

// True when a disk searched (disk `disk` alone with --disk) is read
// through a foreign format's reader.
bool readsAForeignDisk(D88Image& image, int disk, bool withDisk) {
    bool foreign = false;
    d88test::MemoryImage memory;
    if (memory.openFile(image, paths().image))
        for (int i = 0; i < image.diskCount() && !foreign; i++) {
            if (withDisk && i != disk) continue;
            auto volume = std::make_unique<Volume>();
            volume->open(image, i);
            const Mount* mount = volume->foreignMount();
            foreign = mount != nullptr && mount->filesKnown;
        }
    image.open(nullptr);
    return foreign;
}

// The bytes d88get writes for the one entry of disk `disk` whose name is
// exactly `operand`; false when no entry, or more than one, has that name.
bool bytesOfNamedEntry(D88Image& image, int disk, const std::string& operand, std::string* bytes) {
    static unsigned char directory[DirectoryBytes];
    static unsigned char data[MaxFileBytes];
    const Paths& p = paths();
    int named = 0;
    d88test::MemoryImage memory;
    if (memory.openFile(image, p.image) && disk < image.diskCount() &&
        readDirectory(image.disk(disk), directory) == DirectoryBytes) {
        for (int k = 0; k < MaxDirEntries; k++) {
            DirEntry entry;
            if (!decodeDirEntry(directory, k, &entry)) break;
            if (!d88fuzz::isEntrysOwnName(entry, operand)) continue;
            named++;
            readFileRun(image.disk(disk), entry, data, MaxFileBytes, nullptr);
            bytes->assign(reinterpret_cast<char*>(data), size_t(entry.length > 0 ? entry.length : 0));
        }
    }
    image.open(nullptr);
    return named == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& p = paths();
    d88fuzz::ArgReader header(data, size);
    uint32_t flags = header.u8();
    int disk = int(header.u8() % D88Image::MaxDisks);
    int extraOperands = int(header.u8() & 3);
    bool toStdout = flags & 1, withDisk = flags & 2, intoFolder = flags & 4;
    bool imageLinked = (flags & 8) != 0 && !intoFolder && !toStdout;
    bool everything = (flags & 16) != 0;
    bool all = (flags & 32) != 0 && intoFolder && !toStdout;

    // The operands come off the input after the header; the image is the rest.
    size_t at = size < HeaderBytes ? size : HeaderBytes;
    std::vector<std::string> operands;
    if (everything) operands.push_back("*");
    for (int i = 0; i < extraOperands && at < size; i++) {
        size_t length = data[at++] & 15;
        std::string operand;
        for (; length > 0 && at < size; length--, at++) operand += data[at] != 0 ? char(data[at]) : '*';
        operands.push_back(operand);
    }
    if (operands.empty()) operands.push_back("*");
    std::string imageBytes(reinterpret_cast<const char*>(data + at), size - at);
    d88fuzz::writeWholeFile(p.image, data + at, size - at);

    static FILE* devNull = std::fopen("/dev/null", "w");
    check(devNull != nullptr, "cannot open /dev/null");
    static D88Image image;
    bool foreign = readsAForeignDisk(image, disk, withDisk) || all;

    check(mkdir(p.run.c_str(), 0700) == 0, "cannot make the run folder");
    struct stat imageStatus;
    check(stat(p.image.c_str(), &imageStatus) == 0, "cannot stat the image");
    if (imageLinked)
        check(link(p.image.c_str(), (p.run + "/" + ImageLinkName).c_str()) == 0,
              "cannot link the image");
    check(chdir(p.run.c_str()) == 0, "cannot enter the run folder");
    int freeBefore = lowestFreeDescriptor();

    std::vector<std::string> args = {"d88get", p.image};
    std::string diskText = std::to_string(disk);
    if (withDisk) args.insert(args.end(), {"--disk", diskText});
    if (toStdout) args.push_back("-c");
    if (intoFolder) args.insert(args.end(), {"-C", "out"});
    if (all) {
        args.push_back("--all");
    } else {
        args.push_back("--");
        args.insert(args.end(), operands.begin(), operands.end());
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    FILE* out = toStdout ? std::fopen(p.output.c_str(), "w+b") : devNull;
    check(out != nullptr, "cannot open standard output's file");
    int status = runGet(int(argv.size() - 1), argv.data(), image, out, devNull);

    check(status == 0 || status == 1, "exit status other than 0 or 1");
    check(sameFolder(".", p.run), "the current folder was not restored");
    check(image.open(nullptr), "closing the image");
    if (toStdout) std::fclose(out);
    check(lowestFreeDescriptor() == freeBefore, "a file descriptor was left open");
    check(fchdir(p.start) == 0, "cannot return to the starting folder");

    for (const auto& [name, entryStatus] : entriesOf(p.base))
        check(name == "image.d88" || name == "run", "something was made outside the run folder");
    check(readWhole(p.image) == imageBytes, "the image was changed");

    std::map<std::string, struct stat> top = entriesOf(p.run);
    std::map<std::string, std::string> written;
    if (intoFolder) {
        check(top.size() <= 1, "more than the folder out was made");
        if (top.size() == 1) {
            check(top.count("out") == 1 && S_ISDIR(top["out"].st_mode), "out is no folder");
            written = filesOf(p.run + "/out", imageBytes, nullptr, foreign);
            // A foreign disk's folders are made before its files (--all
            // makes them, empty ones too).
            check(foreign || !written.empty(), "out was made, but nothing was written into it");
        }
    } else {
        written = filesOf(p.run, imageBytes, imageLinked ? &imageStatus : nullptr, foreign);
    }
    if (toStdout) {
        check(written.empty(), "-c made a file");
        std::string bytes = readWhole(p.output);
        // A foreign disk's file may be empty, and one read with faults is
        // written all the same, failing the run.
        bool possible = foreign       ? bytes.size() <= (1u << 24)
                        : status == 0 ? !bytes.empty() && bytes.size() <= 0xFFFF
                                      : bytes.empty();
        check(possible, "standard output holds other than one file");
        std::string named;
        if (status == 0 && withDisk && !foreign && operands.size() == 1 &&
            bytesOfNamedEntry(image, disk, operands[0], &named))
            check(bytes == named, "-c wrote another file than the one named");
    }

    if (withDisk && everything && !toStdout && !all && !foreign) {
        bool reached = false;
        std::map<std::string, std::string> expected =
            unpackDisk(image, disk, imageBytes, devNull, &reached);
        if (reached) {
            if (imageLinked) expected.erase(ImageLinkName);
            check(written == expected, "d88get wrote other files than d88unpack");
        }
        check(nftw(p.reference.c_str(), d88fuzz::removeEntry, 8, FTW_DEPTH | FTW_PHYS) == 0,
              "cannot remove the reference folder");
    }
    check(nftw(p.run.c_str(), d88fuzz::removeEntry, 8, FTW_DEPTH | FTW_PHYS) == 0,
          "cannot remove the run folder");
    return 0;
}
