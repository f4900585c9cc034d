// SPDX-License-Identifier: MIT
// run_program.h - runs a built program in a folder and snapshots folders,
// for the end-to-end tests.

#ifndef D88_TESTS_RUN_PROGRAM_H
#define D88_TESTS_RUN_PROGRAM_H

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <cstdint>
#include <cstdlib>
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
    std::string terminalOut;  // with stdoutTerminal: what reached the terminal
};

inline std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// How a program is run, beyond its arguments and folder.
struct RunOptions {
    bool merged = false;           // both streams into one file, returned as `out`
    std::string stdoutPath;        // standard output to this file instead ("" keeps it)
    bool closeStdout = false;      // start with standard output closed
    bool stdoutTerminal = false;   // standard output on a terminal (a pseudo-terminal, raw)
    bool stderrTerminal = false;   // with stdoutTerminal: standard error on it too
    std::vector<std::string> env;  // NAME=value settings added to the environment
    std::function<void()> beforeExec;  // runs in the child, in `folder`, just before exec
};

// Runs `argv` (argv[0] is the program's path) with `folder` as the current
// folder, and returns its status and what it wrote on its two streams.
inline RunResult runProgram(const std::vector<std::string>& argv, const std::string& folder,
                            const RunOptions& options) {
    std::string outPath = folder + "/../stdout.txt";
    std::string errPath = folder + "/../stderr.txt";
    int terminal = -1;
    std::string terminalPath;
    if (options.stdoutTerminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return RunResult();
        terminalPath = ptsname(terminal);
        // Wide enough that no line of a program is wrapped.
        struct winsize size = {};
        size.ws_row = 50;
        size.ws_col = 250;
        ioctl(terminal, TIOCSWINSZ, &size);
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = options.merged ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int stdoutFd = options.stdoutPath.empty() ? out : open(options.stdoutPath.c_str(), O_WRONLY);
        if (options.stdoutTerminal) {
            stdoutFd = open(terminalPath.c_str(), O_RDWR | O_NOCTTY);
            struct termios raw;
            if (tcgetattr(stdoutFd, &raw) == 0) {
                cfmakeraw(&raw);  // bytes as written: no "\r" before each "\n"
                tcsetattr(stdoutFd, TCSANOW, &raw);
            }
        }
        dup2(stdoutFd, 1);
        dup2(options.stdoutTerminal && options.stderrTerminal ? stdoutFd : err, 2);
        if (options.closeStdout) close(1);
        for (int fd = 3; fd < 64; fd++) close(fd);
        for (const std::string& setting : options.env) putenv(const_cast<char*>(setting.c_str()));
        if (options.beforeExec) options.beforeExec();
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    RunResult result;
    if (terminal >= 0) {
        // Read while the program writes; the read fails once it has ended.
        char buffer[4096];
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
            result.terminalOut.append(buffer, size_t(got));
        close(terminal);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readText(outPath);
    result.err = options.merged ? std::string() : readText(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

inline RunResult runProgram(const std::vector<std::string>& argv, const std::string& folder,
                            bool merged = false) {
    RunOptions options;
    options.merged = merged;
    return runProgram(argv, folder, options);
}

// Read errors, and failures of other system calls, made on purpose with
// strace's fault injection: chosen reads of the image (the reader reads it
// with pread64 alone) fail with EIO. Tracing is not possible on every host
// (no strace, or ptrace forbidden); `why` then says so.
class ReadFaults {
public:
    static constexpr const char* Strace = "/usr/bin/strace";

    ReadFaults() {
        if (access(Strace, X_OK) != 0) {
            why_ = "strace is not installed";
        } else if (std::system("/usr/bin/strace -o /dev/null true >/dev/null 2>&1") != 0) {
            why_ = "strace cannot trace here (ptrace is not allowed)";
        }
    }
    bool available() const { return why_.empty(); }
    const std::string& why() const { return why_; }

    // The number, among all pread64 calls of the run, of the first read of
    // the file `path`, or 0 when it is not read. The programs read nothing
    // else with pread64 after it, so that its k-th read is number first + k -
    // 1, in a run with faults too.
    int numberOfFirstRead(const std::vector<std::string>& argv, const std::string& folder,
                          const std::string& path) const {
        return numberOfCall(argv, folder, "pread64", "<" + path + ">", 1);
    }

    // The number, among all `call` system calls of the run, of the k-th
    // (from 1) whose traced line holds `needle` (with descriptors shown as
    // their paths), or 0 when there are fewer.
    int numberOfCall(const std::vector<std::string>& argv, const std::string& folder,
                     const std::string& call, const std::string& needle, int k) const {
        std::string log = folder + "/../calls.log";
        std::vector<std::string> traced = {Strace, "-o", log, "-e", "trace=" + call, "-y"};
        traced.insert(traced.end(), argv.begin(), argv.end());
        runProgram(traced, folder, options());
        std::istringstream lines(readText(log));
        std::filesystem::remove(log);
        int number = 0, seen = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(call + "(", 0) != 0) continue;
            number++;
            if (line.find(needle) != std::string::npos && ++seen == k) return number;
        }
        return 0;
    }

    // The bytes the program read from the file `path` (the read and pread64
    // calls on it, as many as they returned); -1 when it could not be traced.
    int64_t bytesRead(const std::vector<std::string>& argv, const std::string& folder,
                      const std::string& path) const {
        std::string log = folder + "/../reads.log";
        std::vector<std::string> traced = {Strace, "-o", log, "-e", "trace=read,pread64", "-y"};
        traced.insert(traced.end(), argv.begin(), argv.end());
        runProgram(traced, folder, options());
        if (!std::filesystem::exists(log)) return -1;
        std::istringstream lines(readText(log));
        std::filesystem::remove(log);
        int64_t total = 0;
        for (std::string line; std::getline(lines, line);) {
            size_t result = line.rfind("= ");
            if (line.find("<" + path + ">") == std::string::npos || result == std::string::npos)
                continue;
            long long got = std::atoll(line.c_str() + result + 2);
            if (got > 0) total += got;
        }
        return total;
    }

    // Runs the program with its pread64 calls number `first` and `second`
    // (a later one) failing.
    RunResult runFailingReads(const std::vector<std::string>& argv, const std::string& folder,
                              int first, int second, bool merged = false) const {
        RunOptions run = options();
        run.merged = merged;
        std::string when = std::to_string(first) + ".." + std::to_string(second) + "+" +
                           std::to_string(second - first);
        return runInjected(argv, folder, {"pread64:error=EIO:when=" + when}, run);
    }

    // Runs the program with system calls tampered with as strace's
    // -e inject=... says for each of `injections` ("unlink:error=EIO:when=1").
    RunResult runInjected(const std::vector<std::string>& argv, const std::string& folder,
                          const std::vector<std::string>& injections,
                          RunOptions run = options()) const {
        std::string calls;
        for (const std::string& injection : injections)
            calls += (calls.empty() ? "" : ",") + injection.substr(0, injection.find(':'));
        std::vector<std::string> traced = {Strace, "-o", "/dev/null", "-e", "trace=" + calls};
        for (const std::string& injection : injections)
            traced.insert(traced.end(), {"-e", "inject=" + injection});
        traced.insert(traced.end(), argv.begin(), argv.end());
        return runProgram(traced, folder, run);
    }

    // What every traced run needs: LeakSanitizer cannot work under a tracer.
    static RunOptions options() {
        RunOptions run;
        run.env = {"ASAN_OPTIONS=detect_leaks=0"};
        return run;
    }

private:
    std::string why_;
};

// Every entry below `root`: a file maps to its bytes, a folder to "<dir>",
// a symbolic link to "<link>" and its target.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string name = it->path().lexically_relative(root).string();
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
