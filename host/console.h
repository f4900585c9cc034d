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
//   3. On Windows, a stream that is a console is shown there as text: a
//      console takes bytes in its own code page, and the C runtime writes an
//      unbuffered stream a byte at a time, so a two-byte character would
//      arrive in halves. While the Console lives, what the program writes to
//      such a stream goes through a pipe to a thread that decodes each whole
//      line from the program's encoding (ConsoleText) and writes it with
//      WriteConsoleW, whatever the console's code page. Both streams go
//      through the one pipe when both are the console, so their lines keep
//      their order. A stream that is not a console (a file, a pipe) is only
//      given a buffer: its bytes stay exactly as written.

#ifndef D88_HOST_CONSOLE_H
#define D88_HOST_CONSOLE_H

#include <cstdarg>
#include <cstdio>
#include <string>

namespace d88 {

#if defined(__GNUC__)
#define D88_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define D88_PRINTF_FORMAT(f, a)
#endif

// What a program's streams hold, for showing them on a Windows console.
enum class ConsoleText {
    ShiftJis,  // code page 932: d88unpack's messages, and names as the disks spell them
    Utf8,      // the English programs' texts and paths, and names decoded to be shown
};

// The program's two streams. Messages go to `err` after `out` is flushed, so
// that when both streams go to one file the lines stand in the order they
// were written. Every flush also checks that nothing written to `out` was
// lost (a full disk, a closed stream): the first loss is reported once with
// `lostText` and makes the run fail, though the run itself goes on. On
// Windows, a stream that is a console is shown there as `text` (3 above).
class Console {
public:
    Console(FILE* out, FILE* err, const char* lostText, ConsoleText text = ConsoleText::Utf8);
    // Flushes both streams; on Windows, waits until the console shows all.
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    FILE* out() const { return out_; }
    FILE* err() const { return err_; }

    // True when the stream is shown on a Windows console as text: names
    // are then best written decoded, in the program's ConsoleText. False
    // elsewhere, and for a stream that is no console.
    bool outShownAsText() const { return relay_.outSaved >= 0; }
    bool errShownAsText() const { return relay_.errSaved >= 0; }

    // The output stream carries a file's bytes, no text (d88get -c): on a
    // console they are written as they are, in one piece, never decoded.
    // Called before anything is written to it.
    void passBytes();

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

public:
    // Windows: the pipe that takes the place of the console streams, and
    // the thread that shows what comes through it (host/console.cpp).
    struct Relay {
        ConsoleText text = ConsoleText::Utf8;
        int outSaved = -1;  // the console's descriptor, kept while the stream goes to the pipe
        int errSaved = -1;
        void* console = nullptr;  // the console's handle
        void* readEnd = nullptr;
        void* thread = nullptr;
        std::string pending;  // what came through the pipe and is not shown yet
    };

private:
    Relay relay_;
};

}  // namespace d88

#endif
