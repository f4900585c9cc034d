// SPDX-License-Identifier: MIT
// Every failure point of the host layer, made to fail on purpose: each call
// of each kind that a d88unpack run over an existing tree and a d88put
// rewrite make, one at a time. Whatever fails, nothing is lost: the old files
// or the old image stay exactly as they were, or the run ends as it would
// have without the fault; no temporary file is left; and a failure is never
// reported as success.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image/d88_image.h"
#include "programs/d88put/put.h"
#include "programs/d88unpack/unpack.h"
#include "tests/d88_builder.h"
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
// error, writes as on a full disk, and writes also short first.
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
    {HostFaults::Link, EIO, false},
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

// d88unpack over an existing tree: every file ends either as it was or as
// the image has it, never cut or mixed; what was not written is reported
// and fails the run.
TEST_F(HostFaultsTest, UnpackOverAnExistingTree) {
    FsDisk a("FIRST", 8), b("SECOND", 8);
    a.addFile(0, "MAIN", "BAS", 2, 1, 0, pattern(700, 1));
    a.addFile(1, "DATA", "BIN", 3, 1, 0, pattern(3000, 2));
    b.addFile(0, "TEXT", "TXT", 2, 1, 0, pattern(100, 3));
    std::string image = folder / "image.d88";
    ASSERT_TRUE(writeFile(image, buildImage({a.disk, b.disk})));

    std::string fresh = folder / "fresh", tree = folder / "tree";
    fs::create_directory(fresh);
    ASSERT_EQ(runIn(fresh, {"d88unpack", image}, runUnpack).status, 0);
    const std::map<std::string, std::string> newTree = snapshot(fresh);
    std::map<std::string, std::string> oldTree;
    for (const auto& [name, bytes] : newTree)
        oldTree[name] = bytes == "<dir>" ? bytes : "old " + name;
    auto plantOldTree = [&] {
        fs::remove_all(tree);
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
        Outcome clean = runIn(tree, {"d88unpack", image}, runUnpack);
        ASSERT_EQ(clean.status, 0) << clean.err;
        ASSERT_EQ(snapshot(tree), newTree);
        for (int k = 0; k < HostFaults::KindCount; k++) calls[k] = counting.calls(HostFaults::Kind(k));
    }
    ASSERT_GT(calls[HostFaults::Write], 0);

    everyFailurePoint(calls, [&](const FaultKind& kind, int n) {
        plantOldTree();
        Outcome outcome;
        bool struck;
        {
            HostFaults faults;
            faults.fail(kind.kind, n, kind.error, kind.shortWrite);
            outcome = runIn(tree, {"d88unpack", image}, runUnpack);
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
        }
        EXPECT_TRUE(struck || outcome.status == 0);
    });
}

// d88put's rewrite: the image ends either exactly as it was, with a message
// naming what failed and why, or exactly as the change makes it.
TEST_F(HostFaultsTest, PutRewrite) {
    FsDisk d("PUT", 8);
    d.addFile(0, "OLD", "", 2, 1, 0, pattern(500, 1));
    const Bytes original = d.disk.build();
    std::string work = folder / "work", image = folder / "image.d88";
    fs::create_directory(work);
    ASSERT_TRUE(writeFile(work + "/NEW.BIN", pattern(3000, 2)));
    const std::vector<std::string> args = {"d88put", image, "NEW.BIN"};

    ASSERT_TRUE(writeFile(image, original));
    ASSERT_EQ(runIn(work, args, runPut).status, 0);
    const std::string changed = readText(image);

    int calls[HostFaults::KindCount] = {};
    {
        ASSERT_TRUE(writeFile(image, original));
        HostFaults counting;
        ASSERT_EQ(runIn(work, args, runPut).status, 0);
        for (int k = 0; k < HostFaults::KindCount; k++) calls[k] = counting.calls(HostFaults::Kind(k));
    }
    ASSERT_GT(calls[HostFaults::Write], 0);
    ASSERT_GT(calls[HostFaults::Rename], 0);

    everyFailurePoint(calls, [&](const FaultKind& kind, int n) {
        ASSERT_TRUE(writeFile(image, original));
        Outcome outcome;
        {
            HostFaults faults;
            faults.fail(kind.kind, n, kind.error, kind.shortWrite);
            outcome = runIn(work, args, runPut);
        }
        EXPECT_FALSE(holdsTemporaryFile(folder.path()));
        std::string now = readText(image);
        if (outcome.status == 0) {
            EXPECT_TRUE(now == changed) << "a change reported made, but not made whole";
            return;
        }
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(now == std::string(original.begin(), original.end()))
            << "a failed change left the image changed";
        EXPECT_NE(outcome.err.find(std::strerror(kind.error)), std::string::npos)
            << "the message lost its cause: " << outcome.err;
        EXPECT_EQ(outcome.out, "");
    });
}

}  // namespace
