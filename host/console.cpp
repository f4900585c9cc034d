// SPDX-License-Identifier: MIT
// console.cpp - a program's streams; on Windows, a console shown as text.

#include "host/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace d88 {

#ifdef _WIN32

namespace {

// Room for what the C runtime gathers before it writes a stream, and for
// the pipe: a listing line or a message goes through in one piece.
constexpr int StreamBuffer = 16384;

// At most this many characters go to the console in one call.
constexpr int ShownAtOnce = 8192;

bool isConsole(FILE* stream) {
    intptr_t os = _get_osfhandle(_fileno(stream));
    DWORD mode = 0;
    return os != -1 && GetConsoleMode(HANDLE(os), &mode);
}

// The length of the start of `text` that holds whole characters only.
size_t wholeCharacters(const std::string& text, ConsoleText kind) {
    size_t end = 0;
    for (size_t i = 0; i < text.size();) {
        unsigned char byte = (unsigned char)text[i];
        size_t length = 1;
        if (kind == ConsoleText::ShiftJis)
            length = IsDBCSLeadByteEx(932, byte) ? 2 : 1;
        else if (byte >= 0xC0)
            length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (i + length > text.size()) break;
        i += length;
        end = i;
    }
    return end;
}

// Writes `size` bytes of `text` to the console, decoded from the program's
// encoding; a byte that is no character becomes what the code page
// functions make of it (U+FFFD, or the code page's own default).
void show(const Console::Relay& relay, const char* text, size_t size) {
    UINT codePage = relay.text == ConsoleText::ShiftJis ? 932 : CP_UTF8;
    while (size > 0) {
        size_t piece = size;
        if (piece > size_t(ShownAtOnce)) {
            piece = wholeCharacters(std::string(text, size_t(ShownAtOnce)), relay.text);
            if (piece == 0) piece = 1;
        }
        std::wstring wide(piece, L'\0');
        int length = MultiByteToWideChar(codePage, 0, text, int(piece), wide.data(), int(piece));
        DWORD written = 0;
        if (length > 0)
            WriteConsoleW(HANDLE(relay.console), wide.data(), DWORD(length), &written, nullptr);
        text += piece;
        size -= piece;
    }
}

// The thread: reads the pipe until every writer has let it go, and shows
// each whole line as it arrives; what is left, at the end.
DWORD WINAPI showRelayed(void* argument) {
    Console::Relay& relay = *static_cast<Console::Relay*>(argument);
    char buffer[StreamBuffer];
    DWORD got = 0;
    while (ReadFile(HANDLE(relay.readEnd), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        relay.pending.append(buffer, got);
        size_t lines = relay.pending.rfind('\n');
        // A line longer than the buffer goes out in pieces of whole characters.
        size_t ready = lines != std::string::npos ? lines + 1
                       : relay.pending.size() >= size_t(StreamBuffer)
                           ? wholeCharacters(relay.pending, relay.text)
                           : 0;
        show(relay, relay.pending.data(), ready);
        relay.pending.erase(0, ready);
    }
    show(relay, relay.pending.data(), relay.pending.size());
    relay.pending.clear();
    return 0;
}

// Puts the write end of the pipe (`pipe`, a descriptor) in the place of
// `stream`'s, and returns the descriptor that keeps the console's.
int redirect(FILE* stream, int pipe) {
    std::fflush(stream);
    int saved = _dup(_fileno(stream));
    if (saved < 0) return -1;
    if (_dup2(pipe, _fileno(stream)) != 0) {
        _close(saved);
        return -1;
    }
    return saved;
}

// Gives `stream` back its console, once all of it went into the pipe.
void restore(FILE* stream, int* saved) {
    if (*saved < 0) return;
    std::fflush(stream);
    _dup2(*saved, _fileno(stream));
    _close(*saved);
    *saved = -1;
}

// Lets the pipe go from `stream`'s descriptor, which holds it, so that the
// thread reads to the end; the console is given back once it is done.
void letGo(FILE* stream, int saved) {
    if (saved < 0) return;
    std::fflush(stream);
    _close(_fileno(stream));
}

}  // namespace

Console::Console(FILE* out, FILE* err, const char* lostText, ConsoleText text)
    : out_(out), err_(err), lostText_(lostText) {
    relay_.text = text;
    bool outIsConsole = isConsole(out);
    bool errIsConsole = isConsole(err);
    // Written in pieces, never a byte at a time; the error stream is
    // flushed after every message.
    std::setvbuf(out, nullptr, _IOFBF, StreamBuffer);
    std::setvbuf(err, nullptr, _IOFBF, StreamBuffer);
    if (!outIsConsole && !errIsConsole) return;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, StreamBuffer)) return;
    int pipe = _open_osfhandle(intptr_t(writeEnd), _O_WRONLY | _O_BINARY);
    if (pipe < 0) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return;
    }
    relay_.readEnd = readEnd;
    if (outIsConsole) relay_.outSaved = redirect(out, pipe);
    if (errIsConsole) relay_.errSaved = redirect(err, pipe);
    _close(pipe);
    // The stream's own descriptor now holds the pipe: the console is
    // reached through the one kept.
    int kept = relay_.outSaved >= 0 ? relay_.outSaved : relay_.errSaved;
    relay_.console = kept >= 0 ? HANDLE(_get_osfhandle(kept)) : nullptr;
    if (relay_.console != nullptr)
        relay_.thread = CreateThread(nullptr, 0, showRelayed, &relay_, 0, nullptr);
    if (relay_.thread == nullptr) {
        // Nothing would read the pipe: the console gets the bytes as before.
        restore(out, &relay_.outSaved);
        restore(err, &relay_.errSaved);
        CloseHandle(readEnd);
        relay_.readEnd = nullptr;
    }
}

Console::~Console() {
    std::fflush(out_);
    std::fflush(err_);
    if (relay_.thread == nullptr) return;
    // Once the last write end is closed, the thread shows the rest and
    // ends. Only then are the console's descriptors put back: a console
    // call made meanwhile by this thread can make the other's write fail
    // (seen under wine).
    letGo(out_, relay_.outSaved);
    letGo(err_, relay_.errSaved);
    WaitForSingleObject(HANDLE(relay_.thread), INFINITE);
    CloseHandle(HANDLE(relay_.thread));
    CloseHandle(HANDLE(relay_.readEnd));
    restore(out_, &relay_.outSaved);
    restore(err_, &relay_.errSaved);
}

void Console::passBytes() {
    restore(out_, &relay_.outSaved);
    // As the runtime starts it: a file's bytes in one write.
    std::setvbuf(out_, nullptr, _IONBF, 0);
}

#else

Console::Console(FILE* out, FILE* err, const char* lostText, ConsoleText text)
    : out_(out), err_(err), lostText_(lostText) {
    relay_.text = text;
}

Console::~Console() = default;

void Console::passBytes() {}

#endif

}  // namespace d88
