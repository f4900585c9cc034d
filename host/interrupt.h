// SPDX-License-Identifier: MIT
// interrupt.h - the temporary file a run is writing, removed when the
// process is interrupted.
//
// d88put writes a new image, d88unpack and d88get a file that replaces an
// existing one, and d88put --new a new image, each first under a name that
// must not outlive the run. A signal that ends the process would leave that
// name behind; these make SIGINT, SIGTERM and SIGHUP (SIGINT, SIGTERM and
// SIGBREAK on Windows) remove it first.
//
// What must never break:
//   1. After the handlers are set, an interrupted run leaves no temporary
//      file, and ends with the signal as it would have without them.
//   2. Only a file of the run's own is ever removed: a path is remembered
//      just before a name the run makes for it (a name holding the
//      process's number, which no other process uses) or just after it
//      was made, and forgotten as soon as the name is no longer the run's
//      temporary file (renamed, removed, or now holding content that must
//      stay).
//   3. The handler calls only what a signal handler may (unlink, signal,
//      raise) and reads a path that is never half-written when it looks.
//   4. This is the host layer's one process-wide state: a signal handler
//      can reach nothing a caller owns. It is one path and one flag.

#ifndef D88_HOST_INTERRUPT_H
#define D88_HOST_INTERRUPT_H

namespace d88 {

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of a write in
// progress before they end the process; a signal the process was started
// ignoring stays ignored. Call once, early. False when a handler could not
// be set (the run can go on; only the cleanup is missing).
bool removeTemporaryOnInterrupt();

// `path` is the run's temporary file from now on (relative paths are taken
// in the current folder, which must not change until it is forgotten). A
// path longer than 4095 bytes is not remembered.
void rememberTemporary(const char* path);

// No temporary file is pending any more.
void forgetTemporary();

}  // namespace d88

#endif
