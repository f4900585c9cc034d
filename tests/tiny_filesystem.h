// SPDX-License-Identifier: MIT
// tiny_filesystem.h - a file system of a few kilobytes or a few names, for
// the tests of a full disk.
//
// A helper process mounts a tmpfs over an empty folder in a mount namespace
// of its own, and when the tests do not run as root, in a user namespace of
// its own as well (no privilege needed where the kernel allows those). The
// host's mounts never change, and the mount ends with the helper, even when
// the test dies. The test reaches the mount through /proc/PID/root; a
// program run in it joins the helper's namespaces just before it starts.

#ifndef D88_TESTS_TINY_FILESYSTEM_H
#define D88_TESTS_TINY_FILESYSTEM_H

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace d88test {

class TinyFilesystem {
public:
    // Mounts a tmpfs with `options` (as for mount -o: "size=32k",
    // "nr_inodes=5") over the empty folder `mountPoint`, an absolute path.
    TinyFilesystem(const std::string& mountPoint, const std::string& options)
        : mountPoint_(mountPoint), ownUser_(geteuid() != 0) {
        int ready[2], hold[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) {
            why_ = "no pipe";
            return;
        }
        helper_ = fork();
        if (helper_ == 0) {
            close(ready[0]);
            close(hold[1]);
            char failure[128] = "";
            setUp(options, failure, sizeof failure);
            (void)!write(ready[1], failure, sizeof failure);
            close(ready[1]);
            char byte;
            (void)!read(hold[0], &byte, 1);  // returns when the test closes its end
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        hold_ = hold[1];
        char failure[128] = "the helper did not start";
        if (helper_ > 0 && read(ready[0], failure, sizeof failure) != ssize_t(sizeof failure))
            std::snprintf(failure, sizeof failure, "the helper ended early");
        close(ready[0]);
        why_ = failure;
    }

    ~TinyFilesystem() {
        if (hold_ >= 0) close(hold_);
        if (helper_ > 0) waitpid(helper_, nullptr, 0);
    }

    TinyFilesystem(const TinyFilesystem&) = delete;
    TinyFilesystem& operator=(const TinyFilesystem&) = delete;

    bool available() const { return why_.empty(); }
    // Why the file system could not be made.
    const std::string& why() const { return why_; }

    // The mount point as the test sees it.
    std::string path() const { return "/proc/" + std::to_string(helper_) + "/root" + mountPoint_; }

    // For RunOptions::beforeExec: joins the helper's namespaces and makes
    // the mount point the current folder. False when that fails.
    bool enter() const {
        std::string ns = "/proc/" + std::to_string(helper_) + "/ns/";
        if (ownUser_ && !join(ns + "user", CLONE_NEWUSER)) return false;
        return join(ns + "mnt", CLONE_NEWNS) && chdir(mountPoint_.c_str()) == 0;
    }

private:
    // In the helper: leaves `failure` empty when the tmpfs is mounted.
    void setUp(const std::string& options, char* failure, size_t size) const {
        std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
        const char* step = "unshare";
        bool ok = unshare(ownUser_ ? CLONE_NEWUSER | CLONE_NEWNS : CLONE_NEWNS) == 0;
        // The same user and group inside, so that the test owns what the
        // programs make there.
        if (ok && ownUser_) {
            step = "mapping the user";
            ok = writeText("/proc/self/setgroups", "deny") &&
                 writeText("/proc/self/uid_map", uid + " " + uid + " 1") &&
                 writeText("/proc/self/gid_map", gid + " " + gid + " 1");
        }
        // Nothing mounted here may reach the host's namespace.
        if (ok) {
            step = "making the mounts private";
            ok = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }
        if (ok) {
            step = "mounting a tmpfs";
            ok = mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       options.c_str()) == 0;
        }
        if (!ok) std::snprintf(failure, size, "%s: %s", step, std::strerror(errno));
    }

    static bool writeText(const std::string& path, const std::string& text) {
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
        if (fd >= 0) close(fd);
        return ok;
    }

    static bool join(const std::string& path, int type) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = fd >= 0 && setns(fd, type) == 0;
        if (fd >= 0) close(fd);
        return ok;
    }

    std::string mountPoint_;
    bool ownUser_;
    pid_t helper_ = -1;
    int hold_ = -1;  // the helper lives until this end of a pipe closes
    std::string why_;
};

}  // namespace d88test

#endif
