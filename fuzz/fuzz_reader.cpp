// fuzz_reader.cpp - libFuzzer target for the D88 reader.
//
// Input: ArgBytes bytes of call arguments, then the image itself. The image
// is written to a file (the reader opens a path), every disk is selected,
// the sector IDs of every track are listed, the directory run is read, and
// then a few reads are made with arguments taken from the input: tracks
// outside the table, negative and huge lengths and size codes, odd sector
// ranges. Every result must stay inside what was asked for.
//
// Destinations end exactly at a page that may not be touched, so a read that
// writes one byte past the length it was given faults at once, whatever the
// length (up to INT_MAX: the area is reserved, not allocated).

#include <sys/mman.h>

#include <climits>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/d88_image.h"

using d88fuzz::check;

namespace {

constexpr int CallCount = 4;
constexpr size_t CallBytes = 17;
constexpr size_t ArgBytes = 4 + CallCount * CallBytes;

constexpr size_t AreaSize = size_t(1) << 31;  // more than any int length
constexpr size_t PageSize = 4096;
constexpr size_t IdBufferSize = 4 * 65536;     // room for the longest record chain

// The end of a reserved area followed by a page that faults when touched.
unsigned char* guardedEnd() {
    static unsigned char* end = [] {
        void* p = mmap(nullptr, AreaSize + PageSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        check(p != MAP_FAILED, "cannot reserve the destination area");
        unsigned char* e = static_cast<unsigned char*>(p) + AreaSize;
        check(mprotect(e, PageSize, PROT_NONE) == 0, "cannot protect the guard page");
        return e;
    }();
    return end;
}

// A destination of exactly `length` bytes (none when negative).
unsigned char* destinationFor(int length) { return guardedEnd() - (length > 0 ? length : 0); }

// Gives the pages behind a large destination back, so memory stays flat.
void releaseDestination(int length) {
    if (length <= (1 << 20)) return;
    uintptr_t start = uintptr_t(destinationFor(length)) & ~uintptr_t(PageSize - 1);
    madvise(reinterpret_cast<void*>(start), uintptr_t(guardedEnd()) - start, MADV_DONTNEED);
}

int upTo(int length) { return length > 0 ? length : 0; }

struct Call {
    int kind;
    int track, c, h, r, n, length;
};

Call decodeCall(d88fuzz::ArgReader& args) {
    Call call;
    call.kind = int(args.u8());
    call.track = args.s16();
    call.c = args.s16();
    call.h = args.s16();
    call.r = args.s16();
    call.n = args.s32();
    int32_t raw = args.s32();
    // Most lengths a caller uses are small; bit 2 lets the full range through.
    call.length = (call.kind & 4) != 0 ? raw : int(raw & 0xFFFF);
    if ((call.kind & 8) == 0 && call.n > 7) call.n &= 7;  // mostly plausible size codes
    return call;
}

// One sector alone and the same sector as a one-piece run must agree.
void compareSectorAndRun(D88Image& image, const Call& call) {
    if (call.n < 0 || call.n > 9 || call.length <= 0 || call.length > (128 << call.n)) return;
    std::vector<unsigned char> one(size_t(call.length)), run(size_t(call.length));
    int single = image.readSector(call.track, call.c, call.h, call.r, call.n, one.data(),
                                  call.length);
    int got = image.readSectors(call.track, call.c, call.h, call.r, call.n, run.data(),
                                call.length);
    check(got == (single == call.length ? call.length : 0), "run disagrees with its sector");
    check(std::memcmp(one.data(), run.data(), size_t(got)) == 0, "run bytes differ from sector");
}

void makeCall(D88Image& image, const Call& call) {
    unsigned char* dest = destinationFor(call.length);
    switch (call.kind & 3) {
    case 0: {
        int got = image.readSector(call.track, call.c, call.h, call.r, call.n, dest, call.length);
        check(got >= 0 && got <= upTo(call.length) && got <= 0xFFFF, "readSector result");
        break;
    }
    case 1: {
        int got = image.readSectors(call.track, call.c, call.h, call.r, call.n, dest, call.length);
        check(got >= 0 && got <= upTo(call.length), "readSectors result");
        break;
    }
    case 2: {
        int got = image.readSectorIds(call.track, dest, call.length);
        check(got >= 0 && got <= upTo(call.length) && got % 4 == 0, "readSectorIds result");
        break;
    }
    default:
        compareSectorAndRun(image, call);
        break;
    }
    releaseDestination(call.length);
}

// What every disk gets, whatever the input's arguments.
void examineDisk(D88Image& image) {
    check(std::strlen(image.diskName()) <= size_t(D88Image::NameSize), "disk name too long");
    check(image.mediaType() >= 0 && image.mediaType() <= 255, "media type out of range");
    for (int t = -1; t <= D88Image::TrackCount; t++) {
        static unsigned char ids[IdBufferSize];
        int got = image.readSectorIds(t, ids, int(sizeof ids));
        check(got >= 0 && got <= int(sizeof ids) && got % 4 == 0, "sector ID list");
        if (t < 0 || t >= D88Image::TrackCount) check(got == 0, "IDs of a track outside the table");
        if (t < 0 || t >= D88Image::TrackCount) check(image.trackOffset(t) == 0, "trackOffset");
    }
    image.setSectorRange(1, 16);
    unsigned char* directory = destinationFor(3840);
    int got = image.readSectors(1, 0, 1, 1, 1, directory, 3840);
    check(got >= 0 && got <= 3840 && got % 256 == 0, "directory run");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string imagePath = d88fuzz::makeWorkFolder() + "/image.d88";
    size_t argSize = size < ArgBytes ? size : ArgBytes;
    d88fuzz::writeWholeFile(imagePath, data + argSize, size - argSize);

    static D88Image image;
    check(image.open(imagePath.c_str()), "an existing file must open");
    int count = image.diskCount();
    check(count >= 0 && count <= D88Image::MaxDisks, "disk count out of range");
    check(image.fileSize() == int64_t(size - argSize), "file size");
    check(!image.moreDisksFollow() || count == D88Image::MaxDisks, "more disks before the 64th");

    d88fuzz::ArgReader args(data, argSize);
    int first = args.s16(), last = args.s16();
    Call calls[CallCount];
    for (Call& call : calls) call = decodeCall(args);

    for (int j = -1; j <= count; j++) {
        bool selected = image.selectDisk(j);
        check(selected == (j >= 0 && j < count), "selectDisk result");
        if (!selected) {
            check(image.diskName()[0] == '\0' && image.mediaType() == -1, "no disk selected");
            check(image.readSectors(1, 0, 1, 1, 1, destinationFor(3840), 3840) == 0,
                  "read with no disk selected");
            continue;
        }
        examineDisk(image);
        image.setSectorRange(first, last);
        for (const Call& call : calls) makeCall(image, call);
    }
    check(!image.readFailed(), "a read error on a plain file");
    check(image.open(nullptr), "closing");
    return 0;
}
