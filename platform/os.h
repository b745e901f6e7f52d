// The operating system's parts, one folder per system (posix/, and others
// beside it): what the core and the studio need of the system beyond the
// C++ library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::os {

// ---------------------------------------------------------------- signals
// Ctrl+C, a kill, a closed terminal: from now on the first such signal ends
// the run through Exit(128 + signal) on a thread of its own, and a second
// one, or one during the exit, through AbandonRun(128 + signal) at once. A
// signal the program was started with ignored (nohup) stays ignored.
void ListenForSignals();
// Ends the process at once, taking no lock (a second signal).
[[noreturn]] void EndAtOnce(int status);

// ---------------------------------------------------------------- the timer's sleep
// The real clock's timer thread sleeps here between its runs: until the
// steady clock reads `deadline` (nanoseconds since its epoch; INT64_MAX for
// no deadline) or until TimerWake, from any thread, whichever comes first.
// A wake while nobody sleeps cuts the next sleep short. A sleep costs one
// system call; a wake with nobody asleep costs none.
void TimerSleepUntil(int64_t deadline);
void TimerWake();

// ---------------------------------------------------------------- terminal
// The system's folder also gives the terminal functions of platform.h
// (TerminalRaw, TerminalRestore, TerminalWrite, TerminalByteWaiting,
// TerminalReadByte, TerminalSize), and these.
bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

// ---------------------------------------------------------------- files
// Can `file` be written? Tried for real, leaving nothing changed. False with
// the reason in `why`.
bool CanWrite(const std::string& file, std::string& why);
// Removes a half-written output if it is a regular file (a device such as
// /dev/full, or anything else that was there, stays).
void RemoveBrokenOutput(const std::string& file);

// A file written under no name (or a hidden temporary one) in the folder of
// `file`, named `file` only when complete, so that an output that is never
// finished leaves nothing behind.
struct PendingFile {
    std::string file;       // the name it will have
    std::string temporary;  // the hidden temporary's name ("" while nameless)
    int fd = -1;
};
bool PendingOpen(const std::string& file, PendingFile& pending, std::string& why);
// Gives the file its name and closes it. False (with the file dropped) when
// that fails.
bool PendingPublish(PendingFile& pending, std::string& why);
// Closes and removes it.
void PendingDrop(PendingFile& pending);
// What a second signal needs to drop it with no lock: its temporary name,
// copied into the caller's buffer ("" while nameless).
void PendingForAbandon(const PendingFile& pending, char* buffer, size_t size);
void PendingAbandon(const char* temporary);

// ---------------------------------------------------------------- child processes
// A program found on the PATH (or beside this program), "" when there is none.
std::string FindProgram(const char* name);
// A child process fed through sockets: `streams` of them, whose other ends
// the child reads as descriptors 3, 4, ... in order; `output` (>= 0), a file
// descriptor the child gets as the next one after them. No shell: each
// argument reaches the child as it is. Standard input is closed, standard
// output and error are the parent's.
struct Child {
    int64_t pid = -1;
    std::vector<int> streams;  // our ends, non-blocking
};
bool ChildStart(const std::vector<std::string>& args, int streams, int output, Child& child,
                std::string& why);
// Writes as much of `bytes` as the stream takes now without waiting;
// returns how many, or -1 when the child has gone.
int64_t ChildSend(int stream, const uint8_t* bytes, size_t length);
// Waits up to `milliseconds` until one of the streams can take more (true)
// or the time is out (false).
bool ChildWaitWritable(const Child& child, const std::vector<bool>& want, int milliseconds);
// Closes our end of a stream: the child reads its end.
void ChildCloseStream(Child& child, size_t index);
// Waits for the child's end; its exit status, or -1 when it did not exit
// normally.
int ChildWait(Child& child);
// Ends the child at once, taking no lock (a second signal).
void ChildKill(int64_t pid);

}  // namespace platform::os
