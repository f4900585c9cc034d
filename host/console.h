// SPDX-License-Identifier: MIT
// console.h - a program's two standard streams, and the one way to print an
// error.
//
// What must never break:
//   1. Messages go to the error stream after the output stream is flushed,
//      so that when both go to one file the lines stand in the order they
//      were written.
//   2. Output that did not arrive (a full disk, a closed stream) is noticed
//      at the next flush, reported once, and fails the run.

#ifndef D88_HOST_CONSOLE_H
#define D88_HOST_CONSOLE_H

#include <cstdarg>
#include <cstdio>

namespace d88 {

#if defined(__GNUC__)
#define D88_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define D88_PRINTF_FORMAT(f, a)
#endif

// The program's two streams. Messages go to `err` after `out` is flushed, so
// that when both streams go to one file the lines stand in the order they
// were written. Every flush also checks that nothing written to `out` was
// lost (a full disk, a closed stream): the first loss is reported once with
// `lostText` and makes the run fail, though the run itself goes on.
class Console {
public:
    Console(FILE* out, FILE* err, const char* lostText)
        : out_(out), err_(err), lostText_(lostText) {}

    FILE* out() const { return out_; }
    FILE* err() const { return err_; }

    // Prints a message on the error stream.
    void error(const char* format, ...) D88_PRINTF_FORMAT(2, 3) {
        checkOutput();
        va_list args;
        va_start(args, format);
        std::vfprintf(err_, format, args);
        va_end(args);
        std::fflush(err_);
    }

    // Flushes the output; false, with the loss reported, when any of it was
    // lost at any time.
    bool finish() {
        checkOutput();
        return !lost_;
    }

    bool outputLost() const { return lost_; }

private:
    void checkOutput() {
        if (std::fflush(out_) == 0 && !std::ferror(out_)) return;
        if (lost_) return;
        lost_ = true;
        std::fputs(lostText_, err_);
        std::fflush(err_);
    }

    FILE* out_;
    FILE* err_;
    const char* lostText_;
    bool lost_ = false;
};

}  // namespace d88

#endif
