// SPDX-License-Identifier: MIT
// interrupt.cpp - the signal handler that removes the temporary file being
// written, and the one path it may remove.

#include "host/interrupt.h"

#include "host/system.h"

#include <atomic>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace d88 {

namespace {

// The process-wide state a signal handler needs (host/interrupt.h, 4): the
// path is written only while `pendingSet` is 0, and the fences keep the
// compiler from moving the path's bytes past the flag, so the handler never
// reads a path half-written.
char pendingPath[4096];
volatile std::sig_atomic_t pendingSet = 0;

// The system's own unlink, not the table's: a test may have swapped the
// table for calls that are not safe in a signal handler.
extern "C" void removePendingAndDie(int signal) {
    if (pendingSet) {
#ifdef _WIN32
        // Windows runs the handler on a thread of its own, where converting
        // the path is allowed; the path is UTF-8, as every host path here.
        _wunlink(widePath(pendingPath).c_str());
#else
        ::unlink(pendingPath);
#endif
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

bool removeTemporaryOnInterrupt() {
#ifdef _WIN32
    const int signals[] = {SIGINT, SIGTERM, SIGBREAK};
#else
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
#endif
    bool set = true;
    for (int signal : signals)
        if (hostCalls.catchSignal(signal, removePendingAndDie) != 0) set = false;
    return set;
}

void rememberTemporary(const char* path) {
    pendingSet = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    size_t length = std::strlen(path);
    if (length >= sizeof pendingPath) return;
    std::memcpy(pendingPath, path, length + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pendingSet = 1;
}

void forgetTemporary() {
    pendingSet = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace d88
