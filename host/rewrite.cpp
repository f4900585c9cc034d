// SPDX-License-Identifier: MIT
// rewrite.cpp - holding, locking and rewriting an image through a
// temporary file, for POSIX hosts and for Windows.

#include "host/rewrite.h"

#include "host/image_file.h"
#include "host/interrupt.h"
#include "host/system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace d88 {

namespace {

constexpr size_t CopyBufferSize = 65536;

// ---- Paths ---------------------------------------------------------------------

#ifdef _WIN32
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
}
#else
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}
#endif

HoldResult fail(RewriteError* failure, const char* step, RewriteFailure kind = RewriteFailure::Step) {
    failure->kind = kind;
    failure->step = step;
    failure->error = errno;
    failure->code = systemErrorCode();
    return HoldResult::Failed;
}

// Copies the `size` bytes of `from` to `to`, applying the patches that fall
// in each piece. A read error of the image is told apart from a write error
// of the copy.
bool copyPatched(int from, int to, long long size, const Patch* patches, int count,
                 RewriteError* failure) {
    std::vector<unsigned char> buffer(CopyBufferSize);
    long long position = 0;
    int next = 0;
    while (position < size) {
        size_t wanted = size - position < (long long)CopyBufferSize ? size_t(size - position)
                                                                   : CopyBufferSize;
        long got = hostCalls.readAt(from, buffer.data(), wanted, position);
        if (got <= 0) {
            if (got == 0) errno = EIO;  // the image shrank while it was copied
            fail(failure, "read the image", RewriteFailure::ReadError);
            return false;
        }
        long long end = position + got;
        for (int i = next; i < count && patches[i].offset < end; i++) {
            const Patch& patch = patches[i];
            long long first = patch.offset > position ? patch.offset : position;
            long long last = patch.offset + patch.length < end ? patch.offset + patch.length : end;
            if (first < last)
                std::memcpy(buffer.data() + (first - position), patch.bytes + (first - patch.offset),
                            size_t(last - first));
            if (patch.offset + patch.length <= end) next = i + 1;
        }
        if (!writeAll(to, buffer.data(), size_t(got))) {
            fail(failure, "write the new image");
            return false;
        }
        position = end;
    }
    return true;
}

// The temporary file of a rewrite: its descriptor, and its name once it has
// one.
struct Temporary {
    int fd = -1;
    std::string name;

    // Removes it, whatever state it is in.
    void discard() {
        if (fd >= 0) closeFile(fd);
        fd = -1;
        if (!name.empty()) removeFile(name.c_str());
        forgetTemporary();
        name.clear();
    }
};

// A name for the temporary file beside the image: the process's number and
// the try, so that a name another file took is passed over on the next try.
std::string temporaryName(const std::string& folder, int attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".d88put-%lu-%d.tmp", processId(), attempt);
    return folder + name;
}

// Where Windows moves the old image aside while the new one takes its name
// (replaceFile): the temporary file's name with ".old" for ".tmp".
std::string asideName(const std::string& temporary) {
    return temporary.substr(0, temporary.size() - 4) + ".old";
}

// Creates a named temporary file in `folder`, with the permission bits
// `mode` (less the umask).
bool createNamedTemporary(const std::string& folder, Temporary* temporary, int mode = 0600) {
    for (int tries = 0; tries < 100; tries++) {
        std::string name = temporaryName(folder, tries);
        // Remembered before the name exists, so that a signal never misses
        // it; the name holds the process's number, so it can be no one
        // else's.
        rememberTemporary(name.c_str());
        temporary->fd = createExclusive(name.c_str(), mode);
        if (temporary->fd >= 0) {
            temporary->name = name;
            return true;
        }
        forgetTemporary();
        if (errno != EEXIST) return false;
    }
    return false;
}

#if defined(__linux__) && defined(O_TMPFILE)

// A file without a name in `folder`; false where the file system cannot
// make one.
bool createUnnamedTemporary(const std::string& folder, Temporary* temporary, int mode = 0600) {
    temporary->fd = hostCalls.open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    return temporary->fd >= 0;
}

// Gives the unnamed file a name, so that it can be renamed over the image.
bool nameTemporary(const std::string& folder, Temporary* temporary) {
    if (!temporary->name.empty()) return true;  // made with a name
    for (int tries = 0; tries < 100; tries++) {
        std::string name = temporaryName(folder, tries);
        rememberTemporary(name.c_str());
        if (hostCalls.link(temporary->fd, name.c_str()) == 0) {
            temporary->name = name;
            return true;
        }
        forgetTemporary();
        if (errno != EEXIST) return false;
    }
    return false;
}

#else

bool createUnnamedTemporary(const std::string&, Temporary*, int = 0600) { return false; }
bool nameTemporary(const std::string&, Temporary* temporary) { return !temporary->name.empty(); }

#endif

}  // namespace

// ---- Holding the image ---------------------------------------------------------

long long HeldImage::deadline() {
    if (deadline_ < 0) deadline_ = hostCalls.clock() + LockWaitMilliseconds;
    return deadline_;
}

bool HeldImage::waitIsOver() { return hostCalls.clock() >= deadline(); }

// The size and times the plan is made from, taken once the lock is held, so
// that what another program wrote before it is read and kept.
bool HeldImage::noteState() {
    FileStatus status;
    if (hostCalls.status(fd_, &status) != 0) return false;
    size_ = status.size;
    mode_ = status.mode;
    owner_ = status.owner;
    group_ = status.group;
    modified_ = status.modified;
    changed_ = status.changed;
    return true;
}

// Whether the held file still has the size and times noted: a program that
// writes without the lock (cat >>, an emulator saving) changes one of them.
// False when the file cannot be asked.
bool HeldImage::unchangedSinceNoted(bool* unchanged) {
    FileStatus status;
    if (hostCalls.status(fd_, &status) != 0) return false;
    *unchanged = status.size == size_ && status.modified == modified_ && status.changed == changed_;
    return true;
}

bool HeldImage::pathLeadsHere() {
    FileStatus status;
    if (hostCalls.pathStatus(real_.c_str(), &status) != 0) return false;
    return status.device == device_ && status.inode == inode_;
}

// Whether the user may write the held image, of mode `mode`. Root may write
// anything, so the mode is asked as well: an image without write bits was
// made read-only on purpose. Only a refusal makes the image read-only; a
// check that fails otherwise (the image gone meanwhile, an I/O error) is
// told with its cause.
bool HeldImage::mayWrite(int mode, RewriteError* failure) {
    if ((mode & 0222) != 0) {
        if (hostCalls.mayWrite(real_.c_str()) == 0) return true;
        if (errno != EACCES && errno != EROFS && errno != EPERM && errno != ETXTBSY) {
            fail(failure, "open");
            return false;
        }
    }
    errno = 0;
    fail(failure, "", RewriteFailure::ReadOnly);
    return false;
}

#ifdef _WIN32

HoldResult HeldImage::hold(const char* path, bool forWriting, RewriteError* failure) {
    release();
    if (hostCalls.resolvePath(path, &real_) != 0) return fail(failure, "open");
    // Shared for reading, writing and deleting, so that the lock alone
    // keeps other writers out, and the image can be renamed while a second
    // writer holds it waiting (see replaceFile).
    fd_ = hostCalls.open(real_.c_str(), _O_RDONLY | _O_BINARY | OpenShared, 0);
    if (fd_ < 0) return fail(failure, "open");
    FileStatus status;
    if (hostCalls.status(fd_, &status) != 0) return fail(failure, "open");
    if (!status.regular) {
        errno = 0;
        return fail(failure, "", RewriteFailure::NotRegular);
    }
    size_ = status.size;
    mode_ = status.mode;
    device_ = status.device;
    inode_ = status.inode;
    if (!forWriting) return HoldResult::Done;
    if (!mayWrite(status.mode, failure)) return HoldResult::Failed;
    for (int waited = 0;; waited += 50) {
        if (hostCalls.lock(fd_) == 0) break;
        if (waited >= LockWaitMilliseconds) {
            errno = 0;
            return fail(failure, "", RewriteFailure::Busy);
        }
        sleepMilliseconds(50);
    }
    if (!noteState()) return fail(failure, "open");
    return pathLeadsHere() ? HoldResult::Done : HoldResult::Moved;
}

void HeldImage::release() {
    if (fd_ >= 0) hostCalls.close(fd_);  // closes the handle, and with it the lock
    fd_ = -1;
}

namespace {

const char* keepMode(int, int to, int mode, unsigned, unsigned, std::string*) {
    return hostCalls.chmod(to, mode) == 0 ? nullptr : "keep the permissions";
}

// Windows replaces no file that is open, and the image is: held by this run,
// with its lock, and perhaps by a second writer waiting for that lock. But
// every writer opens it shared for deleting, so it can be renamed while
// open: the image is moved aside to `aside`, the new one takes its name,
// and the old one is removed (it goes once the last holder closes it). A
// waiting writer then gets the lock on the old file, finds that the path
// leads elsewhere, and starts again from the new image. For the moment
// between the two renames neither name holds the image; should the second
// rename fail, the old image is moved back.
bool replaceFile(const std::string& from, const std::string& to, const std::string& aside) {
    if (hostCalls.rename(to.c_str(), aside.c_str()) != 0) return false;
    if (hostCalls.rename(from.c_str(), to.c_str()) != 0) {
        int error = errno;
        hostCalls.rename(aside.c_str(), to.c_str());
        errno = error;
        return false;
    }
    removeFile(aside.c_str());
    return true;
}

void flushFolder(const std::string&) {}

}  // namespace

#else

namespace {

// The most bytes a list of attribute names, or one attribute's value, holds
// on Linux (XATTR_LIST_MAX, XATTR_SIZE_MAX).
constexpr size_t AttributeBytes = 65536;

// The names of `fd`'s extended attributes, each ending with '\0'. A file
// system that keeps none has none. False with errno when they cannot be
// read.
bool attributeNames(int fd, std::vector<char>* names) {
    names->resize(AttributeBytes);
    long got = hostCalls.listAttributes(fd, names->data(), names->size());
    if (got < 0 && errno != ENOTSUP && errno != ENOSYS) return false;
    names->resize(got < 0 ? 0 : size_t(got));
    return true;
}

// Attributes the system computes from the content (integrity digests): the
// old image's would be wrong for the new one.
bool computedBySystem(const char* name) {
    return std::strcmp(name, "security.ima") == 0 || std::strcmp(name, "security.evm") == 0;
}

bool listsName(const std::vector<char>& names, const char* name) {
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
        if (std::strcmp(names.data() + at, name) == 0) return true;
    return false;
}

// Gives `to` the extended attributes of `from`, the access ACL
// (system.posix_acl_access) and user.* ones among them, and removes those
// `from` lacks (an ACL that the folder's default ACL gave the new file). An
// attribute the new file already holds as it is, such as the security label
// the folder gives, is left as it is; security.* attributes the new file
// has are the system's to give, so they are not removed, nor are digests of
// the content copied. The failing step, naming the attribute in
// `attribute`, or null.
const char* copyAttributes(int from, int to, std::string* attribute) {
    std::vector<char> names, present, value(AttributeBytes), theirs(AttributeBytes);
    if (!attributeNames(from, &names)) return "read the extended attributes";
    for (size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        if (computedBySystem(name)) continue;
        *attribute = name;
        long size = hostCalls.getAttribute(from, name, value.data(), value.size());
        // Removed since it was listed: the image has changed, which is
        // found before the rename.
        if (size < 0 && errno == ENODATA) continue;
        if (size < 0) return "read the extended attribute";
        long held = hostCalls.getAttribute(to, name, theirs.data(), theirs.size());
        if (held == size && std::memcmp(theirs.data(), value.data(), size_t(size)) == 0) continue;
        if (hostCalls.setAttribute(to, name, value.data(), size_t(size)) != 0)
            return "keep the extended attribute";
    }
    attribute->clear();
    if (!attributeNames(to, &present)) return "read the new image's extended attributes";
    for (size_t at = 0; at < present.size(); at += std::strlen(present.data() + at) + 1) {
        const char* name = present.data() + at;
        if (listsName(names, name) || std::strncmp(name, "security.", 9) == 0) continue;
        *attribute = name;
        if (hostCalls.removeAttribute(to, name) != 0 && errno != ENODATA)
            return "remove the extended attribute";
    }
    attribute->clear();
    return nullptr;
}

// The owner and group stay those of the image, which only root can give;
// then its extended attributes, which a change of owner could clear; the
// mode is set last, since changing the owner clears set-id bits, and so
// that the ACL's mask is the image's group bits, as it was on the image.
// The failing step, or null.
const char* keepMode(int from, int to, int mode, unsigned owner, unsigned group,
                     std::string* attribute) {
    if (::geteuid() == 0 && hostCalls.chown(to, owner, group) != 0) return "keep the owner";
    if (const char* step = copyAttributes(from, to, attribute)) return step;
    return hostCalls.chmod(to, mode) == 0 ? nullptr : "keep the permissions";
}

bool replaceFile(const std::string& from, const std::string& to, const std::string&) {
    return hostCalls.rename(from.c_str(), to.c_str()) == 0;
}

// Makes the rename itself last. Nothing is left to undo if this fails: the
// new image is in place either way.
void flushFolder(const std::string& folder) {
    int fd = hostCalls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    hostCalls.flush(fd);
    hostCalls.close(fd);
}

// Waits for the lock until `deadline` (hostCalls.clock).
bool takeLock(int fd, long long deadline, RewriteError* failure) {
    for (;;) {
        if (hostCalls.lock(fd) == 0) return true;
        if (errno != EWOULDBLOCK) {
            fail(failure, "lock the image");
            return false;
        }
        long long left = deadline - hostCalls.clock();
        if (left <= 0) {
            errno = 0;
            fail(failure, "", RewriteFailure::Busy);
            return false;
        }
        sleepMilliseconds(left < 50 ? int(left) : 50);
    }
}

}  // namespace

HoldResult HeldImage::hold(const char* path, bool forWriting, RewriteError* failure) {
    release();
    // The file a symbolic link leads to is the image; the link stays a link.
    if (hostCalls.resolvePath(path, &real_) != 0) return fail(failure, "open");
    // Non-blocking, so that a FIFO is refused at once instead of waiting for
    // a writer.
    fd_ = hostCalls.open(real_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
    if (fd_ < 0) return fail(failure, "open");
    FileStatus status;
    if (hostCalls.status(fd_, &status) != 0) return fail(failure, "open");
    if (!status.regular) {
        errno = 0;
        return fail(failure, "", RewriteFailure::NotRegular);
    }
    device_ = status.device;
    inode_ = status.inode;
    if (!forWriting) return noteState() ? HoldResult::Done : fail(failure, "open");
    if (!mayWrite(status.mode, failure)) return HoldResult::Failed;
    if (!takeLock(fd_, deadline(), failure)) return HoldResult::Failed;
    // Another writer may have replaced the image while this one waited.
    if (!pathLeadsHere()) return HoldResult::Moved;
    return noteState() ? HoldResult::Done : fail(failure, "open");
}

void HeldImage::release() {
    if (fd_ >= 0) hostCalls.close(fd_);  // the lock goes with the last descriptor
    fd_ = -1;
}

#endif

ByteSource HeldImage::source() const {
    return fd_ >= 0 ? descriptorSource(&fd_, size_) : ByteSource();
}

HoldResult HeldImage::rewrite(const Patch* patches, int count, RewriteError* failure) {
    errno = 0;
    for (int i = 0; i < count; i++)
        if (patches[i].offset < 0 || patches[i].offset + patches[i].length > size_)
            return fail(failure, "patch the image: it changed while it was read");

    // Beside the image, so that the rename stays within one file system.
    std::string folder = folderOf(real_);
    Temporary temporary;
    if (!createUnnamedTemporary(folder, &temporary) && !createNamedTemporary(folder, &temporary))
        return fail(failure, "create the temporary file");

    const char* step = nullptr;
    if (!copyPatched(fd_, temporary.fd, size_, patches, count, failure)) {
        int error = errno;
        temporary.discard();
        errno = error;
        return HoldResult::Failed;
    }
    failure->attribute.clear();
    if (hostCalls.flush(temporary.fd) != 0)
        step = "flush the new image";
    else
        step = keepMode(fd_, temporary.fd, mode_, owner_, group_, &failure->attribute);
    if (step == nullptr && !nameTemporary(folder, &temporary)) step = "name the new image";
    // Windows renames only a closed file.
    if (step == nullptr) {
        bool closed = closeFile(temporary.fd);
        temporary.fd = -1;
        if (!closed) step = "close the new image";
    }
    // As late as can be: what another program did to the image meanwhile
    // must not be lost.
    if (step == nullptr && !pathLeadsHere()) {
        temporary.discard();
        return HoldResult::Moved;
    }
    bool unchanged = false;
    if (step == nullptr && !unchangedSinceNoted(&unchanged)) step = "check the image";
    if (step == nullptr && !unchanged) {
        temporary.discard();
        errno = 0;
        return fail(failure, "", RewriteFailure::Changed);
    }
    if (step == nullptr && !replaceFile(temporary.name, real_, asideName(temporary.name)))
        step = "replace the image";
    if (step != nullptr) {
        int error = errno;
        temporary.discard();
        errno = error;
        return fail(failure, step);
    }
    forgetTemporary();
    flushFolder(folder);
    return HoldResult::Done;
}

bool createNewFile(const char* path, const unsigned char* data, size_t size,
                   RewriteError* failure) {
    int fd = createExclusive(path, 0666);
    if (fd < 0) {
        fail(failure, "create");
        return false;
    }
    // Remembered only once made, never an existing file of that name; a
    // signal in the instant between leaves an empty file.
    rememberTemporary(path);
    const char* step = nullptr;
    if (!writeAll(fd, data, size)) step = "write";
    if (step == nullptr && hostCalls.flush(fd) != 0) step = "flush";
    int error = errno;
    if (!closeFile(fd) && step == nullptr) {
        step = "close";
        error = errno;
    }
    if (step == nullptr) {
        forgetTemporary();
        return true;
    }
    removeFile(path);
    forgetTemporary();
    errno = error;
    fail(failure, step);
    return false;
}

namespace {

// Whether something stands at `path` (a link itself counts); false with
// errno when that cannot be told.
bool nameTaken(const char* path, bool* taken, bool* folder) {
    FileStatus status;
    if (hostCalls.linkStatus(path, &status) == 0) {
        *taken = true;
        *folder = status.folder;
        return true;
    }
    *taken = false;
    *folder = false;
    return errno == ENOENT;
}

// Gives the complete temporary file the name `path`. The failing step, or
// null.
const char* nameWholeFile(const std::string& folder, const char* path, bool replace,
                          Temporary* temporary) {
    bool taken = false, folderThere = false;
    if (!nameTaken(path, &taken, &folderThere)) return "create";
    if (taken && (!replace || folderThere)) {
        errno = folderThere ? EISDIR : EEXIST;
        return "create";
    }
    // A file without a name takes `path` itself, which fails if anything
    // has come to stand there.
    if (!replace && temporary->name.empty()) {
        if (hostCalls.link(temporary->fd, path) != 0) return "create";
        bool closed = closeFile(temporary->fd);
        temporary->fd = -1;
        return closed ? nullptr : "close";
    }
    if (!nameTemporary(folder, temporary)) return "name the temporary file";
    bool closed = closeFile(temporary->fd);
    temporary->fd = -1;
    if (!closed) return "close";
    return hostCalls.rename(temporary->name.c_str(), path) == 0 ? nullptr : "rename";
}

}  // namespace

bool writeWholeFile(const char* path, const unsigned char* data, size_t size, bool replace,
                    RewriteError* failure) {
    errno = 0;
    std::string folder = folderOf(path);
    Temporary temporary;
    if (!createUnnamedTemporary(folder, &temporary, 0666) &&
        !createNamedTemporary(folder, &temporary, 0666)) {
        fail(failure, "create the temporary file");
        return false;
    }
    const char* step = nullptr;
    if (!writeAll(temporary.fd, data, size))
        step = "write";
    else if (hostCalls.flush(temporary.fd) != 0)
        step = "flush";
    else
        step = nameWholeFile(folder, path, replace, &temporary);
    if (step != nullptr) {
        int error = errno;
        temporary.discard();
        errno = error;
        fail(failure, step);
        return false;
    }
    forgetTemporary();
    flushFolder(folder);
    return true;
}

}  // namespace d88
