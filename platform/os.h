// The operating system's parts, one folder per system (posix/, and others
// beside it): what the core and the studio need of the system beyond the
// C++ library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::os {

// ---------------------------------------------------------------- the process
// Readies the system for the program before its first output (the console's
// code page and modes, the byte-for-byte standard streams, the timer's
// resolution); later calls do nothing.
void SystemStart();
// Gives back what SystemStart changed outside the process (the console's
// modes), as the process ends; taking no lock.
void SystemEnd();
// Whether standard output was closed when the program started: its text
// then goes nowhere.
bool StandardOutputClosed();

// ---------------------------------------------------------------- signals
// Ctrl+C, a kill, a closed terminal: from now on the first such signal ends
// the run through Exit(128 + signal) on a thread of its own, and a second
// one, or one during the exit, through AbandonRun(128 + signal) at once. A
// signal the program was started with ignored (nohup) stays ignored.
// Ctrl+Z and a resized terminal are taken on the same thread (POSIX: see
// TerminalHandBack).
void ListenForSignals();
// Ends the process at once, taking no lock (a second signal).
[[noreturn]] void EndAtOnce(int status);

// ---------------------------------------------------------------- the timer's sleep
// The real clock's timer thread sleeps in TimerSleep between its runs: until
// the steady clock reads the deadline last armed (nanoseconds since its
// epoch; INT64_MAX for none) or until TimerWake, whichever comes first. The
// deadline may be armed again from any thread, asleep or not, and moving it
// wakes nobody: so the program's thread, about to wait for the same moment
// itself, can send the timer's wake-up further off without a wake-up of its
// own. A wake while nobody sleeps cuts the next sleep short. A sleep and an
// arming cost one system call each; a wake with nobody asleep costs at most
// one.
void TimerArm(int64_t deadline);
void TimerSleep();
void TimerWake();

// ---------------------------------------------------------------- sound
// Keeps the system's sound library from writing its own complaints on
// standard error, before the sound system starts: the program says in one
// line what failed.
void QuietSoundLibrary();

// ---------------------------------------------------------------- terminal
// The system's folder also gives the terminal functions of platform.h
// (TerminalRaw, TerminalRestore, TerminalWrite, TerminalByteWaiting,
// TerminalReadByte, TerminalSize), and these.
bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();
// Job control (POSIX): before the process stops, the terminal as it was
// for the shell; when it goes on (or the terminal changes size), the keys
// one at a time again and a full-screen dialog asked to draw itself anew.
void TerminalHandBack();
void TerminalTakeAgain();
// Writes `text` on standard error at once, taking no lock (a second signal).
void ErrorWriteAtOnce(const char* text);

// ---------------------------------------------------------------- files
// Can `file` be written? Tried for real, leaving nothing changed. False with
// the reason in `why`.
bool CanWrite(const std::string& file, std::string& why);
// Removes a half-written output if it is a regular file (a device such as
// /dev/full, or anything else that was there, stays).
void RemoveBrokenOutput(const std::string& file);

// The system's own handle on a file or a stream (a descriptor here): only
// the system's folder looks inside.
using Handle = intptr_t;
constexpr Handle kNoHandle = -1;

// A file written under no name (or a hidden temporary one) in the folder of
// `file`, named `file` only when complete, so that an output that is never
// finished leaves nothing behind.
struct PendingFile {
    std::string file;       // the name it will have
    std::string temporary;  // the hidden temporary's name ("" while nameless)
    Handle handle = kNoHandle;
};
// Makes it, empty; false with the reason in `why`.
bool PendingOpen(const std::string& file, PendingFile& pending, std::string& why);
// A stream of its own writing the file from its start: closing it leaves
// the file pending. Null with the reason in `why`.
FILE* PendingStream(const PendingFile& pending, std::string& why);
// Gives the file its name, replacing what had it, and closes it. False
// (with the file dropped) when that fails.
bool PendingPublish(PendingFile& pending, std::string& why);
// Closes and removes it (nothing when already published or dropped).
void PendingDrop(PendingFile& pending);
// What a second signal needs to drop it with no lock: its temporary name,
// copied into the caller's buffer ("" while nameless).
void PendingForAbandon(const PendingFile& pending, char* buffer, size_t size);
// Removes the temporary named so, taking no lock ("" : nothing to do).
void PendingAbandon(const char* temporary);

// ---------------------------------------------------------------- child processes
// A program found on the PATH, "" when there is none.
std::string FindProgram(const char* name);
// A child process fed through streams of bytes, in two steps: ChildPrepare
// makes the streams (and the child's way to a pending file), whose names go
// into the arguments; ChildStart starts it. No shell: each argument reaches
// the child as it is. Its standard input and output are empty, its errors
// the parent's; it has a process group of its own, so that a Ctrl+C on the
// terminal reaches only the parent, which ends the streams and lets the
// child finish. A child that has gone never ends the parent (no SIGPIPE).
struct Child {
    std::string program;
    int64_t pid = -1;
    std::vector<Handle> streams;  // our ends, non-blocking; kNoHandle once closed
    std::vector<Handle> theirs;   // the child's ends, until it starts
    Handle output = kNoHandle;    // the child's way to the pending file, until it starts
    // The names the child opens them by, as URLs: pipe:N for a stream,
    // file:PATH for the pending file ("" without one).
    std::vector<std::string> inputNames;
    std::string outputName;
};
// `streams` streams of a large buffer for `program`, and `output` (or null)
// for it to write. False, with the reason in `why` and nothing left open.
bool ChildPrepare(const std::string& program, int streams, const PendingFile* output, Child& child,
                  std::string& why);
// Starts the prepared child with `args` (without the program's name). False,
// with the reason in `why` and nothing left open.
bool ChildStart(const std::vector<std::string>& args, Child& child, std::string& why);
// Writes as much of `bytes` down stream `index` as it takes now without
// waiting; returns how many, or -1 when the child has gone.
int64_t ChildSend(const Child& child, size_t index, const uint8_t* bytes, size_t length);
// Waits up to `milliseconds` until one of the streams in `want` can take
// more or the time is out (true), or the child closes one (false).
bool ChildWaitWritable(const Child& child, const std::vector<bool>& want, int milliseconds);
// Closes our ends (the child reads the streams' ends) and waits for the
// child's end; its exit status, or -1 when it did not exit by itself.
int ChildWait(Child& child);
// Ends the child at once, taking no lock (a second signal); ChildWait
// still collects it.
void ChildKill(int64_t pid);

}  // namespace platform::os
