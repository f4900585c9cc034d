// SPDX-License-Identifier: MIT
// rewrite.h - changing an image file so that it is either wholly the
// old image or wholly the new one, whatever happens in between, with one
// writer at a time.
//
// What must never break:
//   1. The image is never written in place. The new image is written to a
//      temporary file in the image's own folder, from the old one with the
//      patches applied, and renamed over it only once it is complete.
//   2. The temporary file is flushed to the disk before the rename, and the
//      folder after it, so that a crash leaves the old image or the new one,
//      never a mix.
//   3. Any failure before the rename removes the temporary file and leaves
//      the image exactly as it was; nothing partial stays behind.
//   4. No temporary file outlives the run. On Linux it is made without a
//      name (O_TMPFILE) and named only just before the rename, so that even
//      a kill -9 leaves nothing; SIGINT, SIGTERM and SIGHUP remove a named
//      one before the process ends with the signal (host/interrupt.h).
//      Where a file cannot be made without a name (other hosts, file
//      systems without O_TMPFILE) it is named .d88put-<pid>-<n>.tmp from
//      the start, and only a kill that cannot be caught can leave it behind.
//   5. One writer at a time, and the bytes replaced are the bytes planned
//      from. The image is held open and locked (flock; LockFileEx on
//      Windows) from before it is read until after it is replaced; the plan
//      is made from that open file and the copy is read from it. Just
//      before the rename the path must still lead to it, or nothing is
//      replaced and the run starts again from the file now there; and the
//      file must still have the size and times it had when the lock was
//      taken, or nothing is replaced and the run fails: a program that
//      writes without taking the lock (cat >>, an emulator saving a disk)
//      has written to it meanwhile, and its write must not be lost. A second
//      writer waits for the lock, and for the image to stop being replaced,
//      LockWaitMilliseconds in all, then gives up. No lock file is made.
//      (Windows replaces no file that is open: there the image, held and
//      locked, is renamed aside, the new one takes its name, and the old one
//      is removed; a writer waiting for the lock then finds the path leads
//      to the new image and starts again from it.)
//   6. The new image keeps the old one's permission bits, its extended
//      attributes (its ACL among them; none that the old one lacks, such as
//      an ACL the folder would give), and when run as root its owner and
//      group, all set on the open temporary file, never through a name
//      someone could swap for a link; an attribute that cannot be kept
//      fails the rewrite. A symbolic link to the image stays a link: the
//      file it leads to is the one replaced.
//   7. Only regular files the user may write are rewritten.
//   8. A new image never replaces an existing file: it is created
//      exclusively, and removed again if it cannot be written whole.

#ifndef D88_HOST_REWRITE_H
#define D88_HOST_REWRITE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fs/native/put_plan.h"
#include "image/byte_source.h"

namespace d88 {

enum class RewriteFailure {
    Step,        // `step` failed, for the reason in `error`
    NotRegular,  // the path does not lead to a regular file
    ReadOnly,    // the user may not write the image
    Busy,        // another program holds the lock, or replaces the image, for too long
    ReadError,   // the image could not be read
    Changed,     // another program wrote to the image after the lock was taken
};

// Why a rewrite failed: what was being done, and the system's error.
struct RewriteError {
    RewriteFailure kind = RewriteFailure::Step;
    const char* step = "";  // "open", "create the temporary file", ...
    int error = 0;          // errno, 0 when the step says it all
    std::string attribute;  // the extended attribute the step was about, if one
    unsigned long code = 0;  // on Windows the system's own error with it (systemReason)
};

enum class HoldResult {
    Done,
    Failed,  // see the RewriteError
    Moved,   // the path no longer leads to the file held: hold it again
};

// The image a run changes, held open and locked from before it is read
// until after it is replaced.
class HeldImage {
public:
    // How long a second writer waits for others, in all: for the lock,
    // and for the image to stop being replaced.
    static constexpr int LockWaitMilliseconds = 5000;

    HeldImage() = default;
    ~HeldImage() { release(); }
    HeldImage(const HeldImage&) = delete;
    HeldImage& operator=(const HeldImage&) = delete;

    // Opens the image `path` (links followed) and refuses what is not a
    // regular file. When `forWriting`, also refuses an image the user may
    // not write and takes the lock, waiting for another writer up to
    // LockWaitMilliseconds from the first hold of this object.
    HoldResult hold(const char* path, bool forWriting, RewriteError* failure);

    // True once LockWaitMilliseconds have passed since the first hold: a
    // run whose image was replaced again (Moved) gives up then.
    bool waitIsOver();

    // A source over the held file, for the reader (D88Image::open): as long
    // as it was when held, read through the held descriptor until release.
    // One without a read call when nothing is held.
    ByteSource source() const;

    // Replaces the held image with a copy that has `patches` (in increasing
    // offset order, none overlapping, all inside the file) applied. Moved
    // when the path no longer leads to the held file, Failed (Changed) when
    // the file was written since the lock was taken: nothing is replaced.
    HoldResult rewrite(const Patch* patches, int count, RewriteError* failure);

    // Closes the file, which also lets the lock go.
    void release();

private:
    bool pathLeadsHere();
    bool mayWrite(int mode, RewriteError* failure);
    bool noteState();
    bool unchangedSinceNoted(bool* unchanged);
    long long deadline();

    std::string real_;  // the file the path leads to
    int fd_ = -1;
    long long deadline_ = -1;  // when waiting for others ends (hostCalls.clock)
    // The held file as the plan is made from it, noted under the lock.
    long long size_ = 0;
    long long modified_ = 0, changed_ = 0;
    int mode_ = 0;
    unsigned long long device_ = 0, inode_ = 0;
    unsigned owner_ = 0, group_ = 0;
};

// Creates the new file `path` holding `size` bytes of `data`. False when it
// exists already or cannot be written whole; nothing is left behind then,
// nor when SIGINT, SIGTERM or SIGHUP ends the process meanwhile.
bool createNewFile(const char* path, const unsigned char* data, size_t size,
                   RewriteError* failure);

// Writes `size` bytes of `data` as the file `path`, which appears only once
// it is whole: the bytes go first into a temporary file in the same folder,
// flushed to the device, which then takes the name. A file already at
// `path` is replaced only when `replace` (a symbolic link there is replaced
// as a link, never followed; a folder never); otherwise the write fails
// with EEXIST at the step "create" and nothing changes. Any failure, and
// SIGINT, SIGTERM or SIGHUP meanwhile, leave nothing behind. (Where a file
// cannot be made without a name, another program could create `path` in the
// moment between the check and the rename; Linux's unnamed temporary file is
// linked to `path`, which fails if anything stands there.)
bool writeWholeFile(const char* path, const unsigned char* data, size_t size, bool replace,
                    RewriteError* failure);

}  // namespace d88

#endif
