// SPDX-License-Identifier: MIT
// write_baseline - the floor the benchmark compares against: creates the
// same files d88unpack would, from memory, with nothing else to do.
//
//     write_baseline SOURCE_TREE TARGET_FOLDER
//
// Loads every file below SOURCE_TREE (one level of folders, as d88unpack
// makes them) into memory, then, timed, recreates the tree in TARGET_FOLDER
// with mkdir and one exclusive open, one write and one close per file.
// Prints the seconds that the writing took.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
    std::string path;  // relative to the tree's root
    std::vector<char> bytes;
    bool folder = false;
};

bool load(const fs::path& root, std::vector<File>* files) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        File file;
        file.path = fs::relative(it->path(), root).string();
        file.folder = it->is_directory();
        if (!file.folder) {
            std::ifstream in(it->path(), std::ios::binary);
            file.bytes.assign(std::istreambuf_iterator<char>(in), {});
            if (!in.good() && !in.eof()) return false;
        }
        files->push_back(std::move(file));
    }
    // Folders sort before the files in them.
    std::sort(files->begin(), files->end(),
              [](const File& a, const File& b) { return a.path < b.path; });
    return !error;
}

bool writeAll(const std::vector<File>& files) {
    for (const File& file : files) {
        if (file.folder) {
            if (mkdir(file.path.c_str(), 0777) != 0) return false;
            continue;
        }
        int fd = open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        if (fd < 0) return false;
        bool ok = write(fd, file.bytes.data(), file.bytes.size()) == ssize_t(file.bytes.size());
        if (close(fd) != 0 || !ok) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE_TREE TARGET_FOLDER\n", argv[0]);
        return 1;
    }
    std::vector<File> files;
    if (!load(argv[1], &files)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    if (chdir(argv[2]) != 0) {
        std::fprintf(stderr, "%s: cannot enter %s\n", argv[0], argv[2]);
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    bool ok = writeAll(files);
    auto end = std::chrono::steady_clock::now();
    if (!ok) {
        std::fprintf(stderr, "%s: writing failed\n", argv[0]);
        return 1;
    }
    std::printf("%.6f\n", std::chrono::duration<double>(end - start).count());
    return 0;
}
