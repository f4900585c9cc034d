// run_program.h - runs a built program in a folder and snapshots folders,
// for the end-to-end tests.

#ifndef D88_RUN_PROGRAM_H
#define D88_RUN_PROGRAM_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace d88test {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs `argv` (argv[0] is the program's path) with `folder` as the current
// folder. With `merged`, both streams go to one file, returned as `out`.
inline RunResult runProgram(const std::vector<std::string>& argv, const std::string& folder,
                            bool merged = false) {
    std::string outPath = folder + "/../stdout.txt";
    std::string errPath = folder + "/../stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = merged ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readText(outPath);
    result.err = merged ? std::string() : readText(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

// Every entry below `root`: a file maps to its bytes, a folder to "<dir>",
// a symbolic link to "<link>" and its target.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string name = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            tree[name] = "<link>" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            tree[name] = "<dir>";
        else
            tree[name] = readText(it->path().string());
    }
    return tree;
}

}  // namespace d88test

#endif
