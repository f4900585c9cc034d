// SPDX-License-Identifier: MIT
// Every failure point of the host layer, made to fail on purpose: each call
// of each kind that a d88unpack run over an existing tree, a d88unpack run on
// an image that cannot seek, a d88get run into a folder over files of the
// same names, and a d88put rewrite make, one at a time. Whatever fails,
// nothing is lost: the old files or the old image stay exactly as they were,
// or the run ends as it would have without the fault; no temporary file is
// left; and a failure is never reported as success. Then other programs at
// work on the image at chosen moments of a d88put run, through the same
// table: what they did is never lost either.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "image/d88_image.h"
#include "programs/d88conv/conv.h"
#include "programs/d88get/get.h"
#include "programs/d88put/put.h"
#include "programs/d88unpack/unpack.h"
#include "tests/d88_builder.h"
#include "tests/expected_text.h"
#include "tests/file_attributes.h"
#include "tests/host_faults.h"
#include "tests/run_program.h"
#include "tests/test_util.h"

using namespace d88;
using namespace d88test;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string readStream(FILE* stream) {
    std::string text;
    std::rewind(stream);
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, got);
    std::fclose(stream);
    return text;
}

// Runs a program's run in-process, in `folder`, with its streams captured.
template <typename Run>
Outcome runIn(const std::string& folder, std::vector<std::string> args, Run run) {
    static D88Image image;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    int start = ::open(".", O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(::chdir(folder.c_str()), 0);
    Outcome outcome;
    outcome.status = run(int(args.size()), argv.data(), image, out, err);
    EXPECT_EQ(::fchdir(start), 0);
    ::close(start);
    outcome.out = readStream(out);
    outcome.err = readStream(err);
    return outcome;
}

bool holdsTemporaryFile(const std::string& root) {
    for (const auto& [name, bytes] : snapshot(root))
        if (fs::path(name).filename().string().rfind(".d88", 0) == 0) return true;
    return false;
}

// The kinds of call a run makes, with how each fails: most with an I/O
// error, writes as on a full disk, and writes also short first; a terminal
// is asked about and answered "none". (Standard descriptors are checked and
// the signal handlers set by each program's main, before a run; Windows
// alone changes folder by path and asks for the current one; the clock
// cannot fail.)
struct FaultKind {
    HostFaults::Kind kind;
    int error;
    bool shortWrite;
};
const std::vector<FaultKind> faultKinds = {
    {HostFaults::Open, EIO, false},   {HostFaults::Read, EIO, false},
    {HostFaults::ReadAt, EIO, false}, {HostFaults::Write, ENOSPC, false},
    {HostFaults::Write, ENOSPC, true}, {HostFaults::Flush, EIO, false},
    {HostFaults::Close, EIO, false},  {HostFaults::Rename, EIO, false},
    {HostFaults::Exchange, EIO, false}, {HostFaults::Unlink, EIO, false},
    {HostFaults::Mkdir, EIO, false},  {HostFaults::Chmod, EPERM, false},
    {HostFaults::Chown, EPERM, false}, {HostFaults::Lock, EIO, false},
    {HostFaults::Link, EIO, false},   {HostFaults::Status, EIO, false},
    {HostFaults::PathStatus, EIO, false}, {HostFaults::LinkStatus, EIO, false},
    {HostFaults::ResolvePath, EIO, false}, {HostFaults::MayWrite, EIO, false},
    {HostFaults::ChangeFolder, EIO, false}, {HostFaults::ListAttributes, EIO, false},
    {HostFaults::GetAttribute, EIO, false}, {HostFaults::SetAttribute, EPERM, false},
    {HostFaults::RemoveAttribute, EPERM, false}, {HostFaults::IsTerminal, ENOTTY, false},
    {HostFaults::SeekEnd, EIO, false}, {HostFaults::Scratch, EIO, false},
};

// Calls each kind's failure points in turn; `check` is given the fault.
template <typename Check>
void everyFailurePoint(const int (&calls)[HostFaults::KindCount], Check check) {
    std::string made;
    for (int k = 0; k < HostFaults::KindCount; k++)
        if (calls[k] > 0) made += " " + std::string(HostFaults::name(HostFaults::Kind(k))) + " " +
                                  std::to_string(calls[k]);
    std::printf("failure points:%s\n", made.c_str());
    for (const FaultKind& kind : faultKinds)
        for (int n = 1; n <= calls[kind.kind]; n++) {
            SCOPED_TRACE(std::string(HostFaults::name(kind.kind)) + " call " + std::to_string(n) +
                         (kind.shortWrite ? ", short first" : "") + " fails");
            check(kind, n);
        }
}

class HostFaultsTest : public ::testing::Test {
protected:
    TempFolder folder;
};

// d88unpack, and d88get into a folder, over an existing tree: every file
// ends either as it was or as the image has it, never cut or mixed; what
// was not written is reported (by d88get with its cause; d88unpack's
// messages never name one) and fails the run. d88get enters and leaves the
// folder -C names through calls of its own (host/output_folder.h).
TEST_F(HostFaultsTest, WriteOverAnExistingTree) {
    FsDisk a("FIRST", 8), b("SECOND", 8);
    a.addFile(0, "MAIN", "BAS", 2, 1, 0, pattern(700, 1));
    a.addFile(1, "DATA", "BIN", 3, 1, 0, pattern(3000, 2));
    b.addFile(0, "TEXT", "TXT", 2, 1, 0, pattern(100, 3));
    std::string image = folder / "image.d88";
    ASSERT_TRUE(writeFile(image, buildImage({a.disk, b.disk})));

    struct Program {
        const char* name;
        std::vector<std::string> args;
        int (*run)(int, char**, D88Image&, FILE*, FILE*);
        bool namesCause;
    };
    const Program programs[] = {
        {"d88unpack", {"d88unpack", image}, runUnpack, false},
        {"d88get", {"d88get", image, "--disk", "0", "-C", "out", "*"}, runGet, true},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        std::string fresh = folder / (std::string(program.name) + "-fresh");
        std::string tree = folder / (std::string(program.name) + "-tree");
        fs::create_directory(fresh);
        ASSERT_EQ(runIn(fresh, program.args, program.run).status, 0);
        const std::map<std::string, std::string> newTree = snapshot(fresh);
        std::map<std::string, std::string> oldTree;
        for (const auto& [name, bytes] : newTree)
            oldTree[name] = bytes == "<dir>" ? bytes : "old " + name;
        auto plantOldTree = [&] {
            fs::remove_all(tree);
            fs::create_directory(tree);
            for (const auto& [name, bytes] : oldTree) {
                if (bytes == "<dir>")
                    fs::create_directories(tree + "/" + name);
                else
                    ASSERT_TRUE(writeFile(tree + "/" + name, Bytes(bytes.begin(), bytes.end())));
            }
        };

        int calls[HostFaults::KindCount] = {};
        {
            plantOldTree();
            HostFaults counting;
            Outcome clean = runIn(tree, program.args, program.run);
            ASSERT_EQ(clean.status, 0) << clean.err;
            ASSERT_EQ(snapshot(tree), newTree);
            for (int k = 0; k < HostFaults::KindCount; k++)
                calls[k] = counting.calls(HostFaults::Kind(k));
        }
        ASSERT_GT(calls[HostFaults::Write], 0);
        ASSERT_GT(calls[HostFaults::ChangeFolder], 0);

        everyFailurePoint(calls, [&](const FaultKind& kind, int n) {
            plantOldTree();
            Outcome outcome;
            bool struck;
            {
                HostFaults faults;
                faults.fail(kind.kind, n, kind.error, kind.shortWrite);
                outcome = runIn(tree, program.args, program.run);
                struck = faults.struck();
            }
            std::map<std::string, std::string> now = snapshot(tree);
            EXPECT_FALSE(holdsTemporaryFile(tree));
            for (const auto& [name, bytes] : now) {
                auto wanted = newTree.find(name);
                ASSERT_NE(wanted, newTree.end()) << "an unknown file " << name;
                EXPECT_TRUE(bytes == wanted->second || bytes == oldTree.at(name))
                    << name << " is neither the old file nor the new one";
            }
            if (now != newTree) {
                EXPECT_EQ(outcome.status, 1) << "a file not written, and the run succeeded";
                EXPECT_FALSE(outcome.err.empty());
            }
            if (outcome.status == 0) {
                EXPECT_EQ(now, newTree);
            } else if (program.namesCause) {
                EXPECT_NE(outcome.err.find(std::strerror(kind.error)), std::string::npos)
                    << "the message lost its cause: " << outcome.err;
            }
            EXPECT_TRUE(struck || outcome.status == 0);
        });
    }
}

// d88conv writing a raw image, over an existing file (--force) and as a new
// one: whatever call fails, the output is the old file (or absent) or the
// whole new one, no temporary file stays, and a run that did not write it
// fails and names the cause.
TEST_F(HostFaultsTest, ConvertOverAnExistingFileOrANewOne) {
    FsDisk disk("CONV", 8);
    disk.addFile(0, "MAIN", "BAS", 2, 1, 0, pattern(3000, 1));
    ASSERT_TRUE(writeFile(folder / "in.d88", disk.disk.build()));
    auto conv = [](int argc, char** argv, D88Image&, FILE* out, FILE* err) {
        return runConv(argc, argv, out, err);
    };
    std::string fresh = folder / "fresh";
    fs::create_directory(fresh);
    ASSERT_EQ(runIn(fresh, {"d88conv", "../in.d88", "out.2d"}, conv).status, 0);
    const std::string wanted = readText(fresh + "/out.2d");
    ASSERT_EQ(wanted.size(), size_t(8 * 16 * 256));
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "over an existing file" : "a new file");
        std::vector<std::string> args = {"d88conv", "../in.d88", "out.2d"};
        if (existing) args.push_back("--force");
        std::string work = folder / (existing ? "over" : "new");
        auto plant = [&] {
            fs::remove_all(work);
            fs::create_directory(work);
            if (existing) {
                ASSERT_TRUE(writeFile(work + "/out.2d", Bytes{'o', 'l', 'd'}));
            }
        };
        int calls[HostFaults::KindCount] = {};
        {
            plant();
            HostFaults counting;
            ASSERT_EQ(runIn(work, args, conv).status, 0);
            for (int k = 0; k < HostFaults::KindCount; k++)
                calls[k] = counting.calls(HostFaults::Kind(k));
        }
        ASSERT_GT(calls[HostFaults::Write], 0);
        everyFailurePoint(calls, [&](const FaultKind& kind, int n) {
            plant();
            Outcome outcome;
            {
                HostFaults faults;
                faults.fail(kind.kind, n, kind.error, kind.shortWrite);
                outcome = runIn(work, args, conv);
            }
            std::map<std::string, std::string> now = snapshot(work);
            EXPECT_FALSE(holdsTemporaryFile(work));
            EXPECT_LE(now.size(), 1u);
            bool written = now.count("out.2d") == 1 && now["out.2d"] == wanted;
            if (!written) {
                EXPECT_EQ(outcome.status, 1);
                using Files = std::map<std::string, std::string>;
                Files before = existing ? Files{{"out.2d", "old"}} : Files{};
                EXPECT_EQ(now, before);
                EXPECT_NE(outcome.err.find(std::strerror(kind.error)), std::string::npos)
                    << "the message lost its cause: " << outcome.err;
            }
            EXPECT_TRUE(outcome.status != 0 || written);
        });
    }
}

// d88unpack on an image that cannot seek (a pipe), which it copies into a
// temporary file no name leads to before it reads it: whatever call fails,
// every file is whole or absent, a run that did not write them all fails
// and says so, and nothing is left in the temporary folder.
TEST_F(HostFaultsTest, UnpackAnImageThatCannotSeek) {
    FsDisk a("PIPED", 4);  // small enough to wait whole in a pipe
    a.addFile(0, "MAIN", "BAS", 2, 1, 0, pattern(700, 1));
    a.addFile(1, "DATA", "BIN", 3, 1, 0, pattern(2000, 2));
    const Bytes image = a.disk.build();
    std::string scratch = folder / "scratch", out = folder / "out";
    fs::create_directory(scratch);
    const char* oldTemporary = std::getenv("TMPDIR");
    const std::string keptTemporary = oldTemporary != nullptr ? oldTemporary : "";
    ASSERT_EQ(setenv("TMPDIR", scratch.c_str(), 1), 0);
    // The image waits in a pipe; d88unpack is given the path of its end.
    auto unpackFromPipe = [&] {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        EXPECT_EQ(write(ends[1], image.data(), image.size()), ssize_t(image.size()));
        close(ends[1]);
        fs::remove_all(out);
        fs::create_directory(out);
        Outcome outcome = runIn(out, {"d88unpack", "/dev/fd/" + std::to_string(ends[0])}, runUnpack);
        close(ends[0]);
        return outcome;
    };

    int calls[HostFaults::KindCount] = {};
    std::map<std::string, std::string> whole;
    {
        HostFaults counting;
        Outcome clean = unpackFromPipe();
        ASSERT_EQ(clean.status, 0) << clean.err;
        for (int k = 0; k < HostFaults::KindCount; k++) calls[k] = counting.calls(HostFaults::Kind(k));
        whole = snapshot(out);
    }
    ASSERT_EQ(whole.size(), 3u);  // the folder and its two files
    ASSERT_EQ(calls[HostFaults::Scratch], 1);

    everyFailurePoint(calls, [&](const FaultKind& kind, int n) {
        Outcome outcome;
        {
            HostFaults faults;
            faults.fail(kind.kind, n, kind.error, kind.shortWrite);
            outcome = unpackFromPipe();
        }
        std::map<std::string, std::string> now = snapshot(out);
        for (const auto& [name, bytes] : now) {
            auto wanted = whole.find(name);
            ASSERT_NE(wanted, whole.end()) << "an unknown file " << name;
            EXPECT_TRUE(bytes == wanted->second) << name << " is not whole";
        }
        if (now != whole) {
            EXPECT_EQ(outcome.status, 1) << "a file not written, and the run succeeded";
            EXPECT_FALSE(outcome.err.empty());
        }
        EXPECT_TRUE(snapshot(scratch).empty()) << "a copy left behind";
    });
    if (oldTemporary != nullptr)
        setenv("TMPDIR", keptTemporary.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// d88put's rewrite: the image ends either exactly as it was, with a message
// naming what failed and why, or exactly as the change makes it. The image
// has an extended attribute and its folder a default ACL, which the new
// image must not keep, so that keeping attributes can fail too.
TEST_F(HostFaultsTest, PutRewrite) {
    FsDisk d("PUT", 8);
    d.addFile(0, "OLD", "", 2, 1, 0, pattern(500, 1));
    const Bytes original = d.disk.build();
    std::string work = folder / "work", image = folder / "image.d88";
    fs::create_directory(work);
    ASSERT_TRUE(writeFile(work + "/NEW.BIN", pattern(3000, 2)));
    const std::vector<std::string> args = {"d88put", image, "NEW.BIN"};
    const bool attributes = keepsAttributes(folder.path());
    if (attributes)
        ASSERT_TRUE(setAttributeOf(folder.path(), "system.posix_acl_default",
                                   aclBytes({{AclUserObj, 6}, {AclUser, 6, 1000}, {AclGroupObj, 4},
                                             {AclMask, 6}, {AclOther, 4}})));
    else
        std::printf("the file system keeps no extended attributes: their calls are not made\n");
    auto plantImage = [&] {
        ASSERT_TRUE(writeFile(image, original));
        if (!attributes) return;
        ASSERT_TRUE(setAttributeOf(image, "user.note", "kept"));
        removexattr(image.c_str(), "system.posix_acl_access");  // the one the folder gave
    };

    plantImage();
    ASSERT_EQ(runIn(work, args, runPut).status, 0);
    const std::string changed = readText(image);

    int calls[HostFaults::KindCount] = {};
    {
        plantImage();
        HostFaults counting;
        ASSERT_EQ(runIn(work, args, runPut).status, 0);
        for (int k = 0; k < HostFaults::KindCount; k++) calls[k] = counting.calls(HostFaults::Kind(k));
    }
    ASSERT_GT(calls[HostFaults::Write], 0);
    ASSERT_GT(calls[HostFaults::Rename], 0);
    if (attributes) {
        ASSERT_GT(calls[HostFaults::SetAttribute], 0);
        ASSERT_GT(calls[HostFaults::RemoveAttribute], 0);
    }

    everyFailurePoint(calls, [&](const FaultKind& kind, int n) {
        plantImage();
        Outcome outcome;
        {
            HostFaults faults;
            faults.fail(kind.kind, n, kind.error, kind.shortWrite);
            outcome = runIn(work, args, runPut);
        }
        EXPECT_FALSE(holdsTemporaryFile(folder.path()));
        std::string now = readText(image);
        if (attributes) {
            EXPECT_EQ(attributeOf(image, "user.note"), "kept");
            EXPECT_EQ(attributeOf(image, "system.posix_acl_access"), "<none>");
        }
        if (outcome.status == 0) {
            EXPECT_TRUE(now == changed) << "a change reported made, but not made whole";
            return;
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(now == std::string(original.begin(), original.end()))
            << "a failed change left the image changed";
        EXPECT_NE(outcome.err.find(std::strerror(kind.error)), std::string::npos)
            << "the message lost its cause: " << outcome.err;
        if (kind.kind == HostFaults::SetAttribute) {
            EXPECT_EQ(outcome.err, "d88put: " + image + ": cannot keep the extended attribute "
                                   "user.note: Operation not permitted; the image is unchanged\n");
        }
        EXPECT_EQ(outcome.out, "");
    });
}

// ---- Other programs at work meanwhile ---------------------------------------------

// Waits until the coarse clock the file system stamps files with has passed
// the image's change time, so that a change made now gets a later one on
// every kernel (there is no setting a change time back to make room).
void letTheClockPass(const std::string& path) {
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > status.st_ctim.tv_sec ||
            (now.tv_sec == status.st_ctim.tv_sec && now.tv_nsec > status.st_ctim.tv_nsec))
            return;
    }
}

// Another program writes to the image without the lock (cat >> set.d88, an
// emulator saving a disk) while d88put changes it. After d88put has read it
// (as the new image is flushed), its write must not be lost: d88put changes
// nothing and says so. What it writes before d88put has the lock is read,
// and both changes land.
TEST_F(HostFaultsTest, PutKeepsWhatAnotherProgramWrote) {
    FsDisk d("PUT", 8);
    d.addFile(0, "OLD", "", 2, 1, 0, pattern(500, 1));
    const Bytes original = d.disk.build();
    const Bytes second = FsDisk("SECOND", 8).disk.build();
    std::string work = folder / "work", image = folder / "image.d88";
    fs::create_directory(work);
    ASSERT_TRUE(writeFile(work + "/NEW.BIN", pattern(3000, 2)));
    const std::vector<std::string> args = {"d88put", image, "--disk", "0", "NEW.BIN"};

    // What putting NEW.BIN makes of the image with the second disk already
    // appended.
    Bytes both = original;
    both.insert(both.end(), second.begin(), second.end());
    ASSERT_TRUE(writeFile(image, both));
    ASSERT_EQ(runIn(work, args, runPut).status, 0);
    const std::string bothChanged = readText(image);

    auto append = [&] {
        int fd = open(image.c_str(), O_WRONLY | O_APPEND);
        ASSERT_EQ(write(fd, second.data(), second.size()), ssize_t(second.size()));
        close(fd);
    };
    auto saveInPlace = [&] {
        int fd = open(image.c_str(), O_WRONLY);
        const unsigned char saved = 0x5A;  // a byte of the last sector's data
        ASSERT_EQ(pwrite(fd, &saved, 1, off_t(original.size() - 1)), 1);
        close(fd);
    };
    auto changeMode = [&] { ASSERT_EQ(chmod(image.c_str(), 0640), 0); };
    struct Case {
        const char* what;
        HostFaults::Kind when;
        std::function<void()> write;
        bool bothLand;
    };
    const Case cases[] = {
        {"a disk appended as the new image is flushed", HostFaults::Flush, append, false},
        {"a sector saved in place as the new image is flushed", HostFaults::Flush, saveInPlace, false},
        {"the mode changed as the new image is flushed", HostFaults::Flush, changeMode, false},
        {"a disk appended while d88put waits for the lock", HostFaults::Lock, append, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(image, original));
        ASSERT_EQ(chmod(image.c_str(), 0644), 0);
        // Last written long ago, as most images are.
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, image.c_str(), times, 0), 0);
        letTheClockPass(image);
        std::string theirs;
        Outcome outcome;
        {
            HostFaults faults;
            faults.before(c.when, [&](int n) {
                if (n != 1) return;
                c.write();
                theirs = readText(image);
            });
            outcome = runIn(work, args, runPut);
        }
        ASSERT_FALSE(theirs.empty()) << "the other program never ran";
        EXPECT_FALSE(holdsTemporaryFile(folder.path()));
        if (c.bothLand) {
            EXPECT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_TRUE(readText(image) == bothChanged) << "a change was lost";
            continue;
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "d88put: " + image + ": another program wrote to it while d88put "
                                                    "was changing it; d88put changed nothing\n");
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(readText(image) == theirs) << "what the other program wrote was lost";
    }
}

// Another d88put, or any program, replaces the image after this one has
// taken the lock and read it: this one must not replace that image with a
// copy of the one it read, but start again from the new one.
TEST_F(HostFaultsTest, PutReadsAgainAnImageReplacedAfterTheLock) {
    FsDisk mine("MINE", 8), theirs("THEIRS", 8);
    theirs.addFile(0, "THEIRS", "", 2, 1, 0, pattern(700, 1));
    std::string work = folder / "work", image = folder / "image.d88";
    std::string replacement = folder / "replacement.d88", unpacked = folder / "unpacked";
    fs::create_directory(work);
    fs::create_directory(unpacked);
    ASSERT_TRUE(writeFile(work + "/NEW.BIN", pattern(300, 2)));
    ASSERT_TRUE(writeFile(image, mine.disk.build()));
    Outcome outcome;
    {
        HostFaults faults;
        faults.before(HostFaults::Flush, [&](int n) {
            if (n != 1) return;
            ASSERT_TRUE(writeFile(replacement, theirs.disk.build()));
            ASSERT_EQ(rename(replacement.c_str(), image.c_str()), 0);
        });
        outcome = runIn(work, {"d88put", image, "NEW.BIN"}, runPut);
        EXPECT_GE(faults.calls(HostFaults::Flush), 2) << "the run did not start again";
    }
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    ASSERT_EQ(runIn(unpacked, {"d88unpack", image}, runUnpack).status, 0);
    std::map<std::string, std::string> files = snapshot(unpacked);
    EXPECT_TRUE(files["000/THEIRS."] == text(pattern(700, 1))) << "the other program's file was lost";
    EXPECT_TRUE(files["000/NEW.BIN"] == text(pattern(300, 2)));
}

// A second d88put waits for others 5 seconds, however often they replace the
// image meanwhile: ten writers at once replace it nine times for the last of
// them. Each time this one gets the lock, the image has just been replaced
// (as another d88put does before it lets the lock go).
TEST_F(HostFaultsTest, PutWaitsFiveSecondsHoweverOftenTheImageIsReplaced) {
    std::string work = folder / "work", image = folder / "image.d88";
    std::string replacement = folder / "replacement.d88";
    fs::create_directory(work);
    ASSERT_TRUE(writeFile(work + "/NEW.BIN", pattern(300, 2)));
    const Bytes original = FsDisk("WAIT", 8).disk.build();
    auto replace = [&] {
        ASSERT_TRUE(writeFile(replacement, original));
        ASSERT_EQ(rename(replacement.c_str(), image.c_str()), 0);
    };

    // Replaced nine times, quickly: the run lands.
    ASSERT_TRUE(writeFile(image, original));
    {
        HostFaults faults;
        faults.before(HostFaults::Lock, [&](int n) {
            if (n <= 9) replace();
        });
        Outcome outcome = runIn(work, {"d88put", image, "NEW.BIN"}, runPut);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(faults.calls(HostFaults::Lock), 10);
    }

    // Replaced each time, 0.4 s apart: the run gives up once 5 s have
    // passed, at the 13th time, and changes nothing.
    ASSERT_TRUE(writeFile(image, original));
    {
        HostFaults faults;
        faults.before(HostFaults::Lock, [&](int) {
            replace();
            faults.advanceClock(400);
        });
        Outcome outcome = runIn(work, {"d88put", image, "NEW.BIN"}, runPut);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "d88put: " + image + " is being changed by another program\n");
        EXPECT_GE(faults.calls(HostFaults::Lock), 12);
        EXPECT_LE(faults.calls(HostFaults::Lock), 13);
    }
    EXPECT_TRUE(readText(image) == text(original));
    EXPECT_FALSE(holdsTemporaryFile(folder.path()));
}

}  // namespace
