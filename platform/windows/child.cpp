// Child processes fed through named pipes, started without a shell.
//
// The child opens each stream by its name (\\.\pipe\...), as it would open
// a file: Windows has no way to hand it numbered descriptors. Our ends are
// overlapped, so that a write never waits: each takes a copy of up to one
// buffer's worth of bytes and finishes in the background while the show
// goes on; the next write on that stream waits for it. A child that has
// gone shows as a failed write (ERROR_NO_DATA, ERROR_BROKEN_PIPE), never as
// the end of this program.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "platform/os.h"
#include "platform/windows/text.h"

namespace platform::os {

namespace {

// Enough for a few pictures: the child takes them in bursts.
constexpr DWORD kStreamBuffer = 1 << 20;

// One stream's state: the child's connection, and the write in flight.
struct Pipe {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED connect{};
    OVERLAPPED write{};
    std::vector<uint8_t> bytes;  // what the write in flight holds
    bool listening = false;  // waiting for the child to open it
    bool connected = false;
    bool writing = false;
    bool broken = false;
};

// The streams and processes of the children of this run, by our handles and
// their ids (one encoder at a time, under the recorder's lock).
std::map<Handle, std::unique_ptr<Pipe>> g_pipes;
std::map<int64_t, HANDLE> g_processes;
std::atomic<int64_t> g_killed{-1};
std::atomic<unsigned> g_serial{0};

Pipe& Of(Handle handle) { return *g_pipes.at(handle); }

// Takes note of what finished in the background, without waiting.
void Update(Pipe& pipe) {
    DWORD bytes = 0;
    if (pipe.listening) {
        if (GetOverlappedResult(pipe.handle, &pipe.connect, &bytes, FALSE))
            pipe.connected = true;
        else if (GetLastError() == ERROR_IO_INCOMPLETE)
            return;
        else
            pipe.broken = true;
        pipe.listening = false;
    }
    if (pipe.writing) {
        if (!GetOverlappedResult(pipe.handle, &pipe.write, &bytes, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE) return;
            pipe.broken = true;
        }
        pipe.writing = false;
    }
}

void ClosePipe(Handle& handle) {
    if (handle == kNoHandle) return;
    auto found = g_pipes.find(handle);
    if (found != g_pipes.end()) {
        Pipe& pipe = *found->second;
        // Nothing may be left in flight on a handle that closes.
        if (pipe.writing || pipe.listening) CancelIoEx(pipe.handle, nullptr);
        DWORD bytes = 0;
        if (pipe.writing) GetOverlappedResult(pipe.handle, &pipe.write, &bytes, TRUE);
        if (pipe.listening) GetOverlappedResult(pipe.handle, &pipe.connect, &bytes, TRUE);
        CloseHandle(pipe.connect.hEvent);
        CloseHandle(pipe.write.hEvent);
        CloseHandle(pipe.handle);
        g_pipes.erase(found);
    }
    handle = kNoHandle;
}

void CloseAll(Child& child) {
    for (Handle& h : child.streams) ClosePipe(h);
}

HANDLE ProcessOf(const Child& child) {
    auto found = g_processes.find(child.pid);
    return found == g_processes.end() ? nullptr : found->second;
}

// The child's standard input and output are NUL, its errors ours, and it
// inherits those three handles and nothing else.
struct Inherited {
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;
    HANDLE err = nullptr;
    ~Inherited() {
        for (HANDLE h : {in, out, err})
            if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

bool ChildPrepare(const std::string& program, int streams, const PendingFile* output, Child& child,
                  std::string& why) {
    child = Child{};
    child.program = program;
    for (int i = 0; i < streams; ++i) {
        const std::wstring name = L"\\\\.\\pipe\\telvo-invite-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(g_serial++);
        auto pipe = std::make_unique<Pipe>();
        pipe->handle = CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kStreamBuffer, 0, 0, nullptr);
        if (pipe->handle == INVALID_HANDLE_VALUE) {
            why = "cannot connect to " + std::filesystem::path(windows::Wide(program)).filename().string() + ": " +
                  windows::ErrorText(GetLastError());
            CloseAll(child);
            return false;
        }
        pipe->connect.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        pipe->write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const Handle handle = reinterpret_cast<Handle>(pipe->handle);
        g_pipes[handle] = std::move(pipe);
        child.streams.push_back(handle);
        child.inputNames.push_back("file:" + windows::Narrow(name));
    }
    if (output) {
        // The encoder makes the file anew by its name, which Windows refuses
        // for a hidden file: it stays visible while the encoder writes it.
        SetFileAttributesW(windows::Wide(output->temporary).c_str(), FILE_ATTRIBUTE_NORMAL);
        child.outputName = "file:" + output->temporary;
    }
    return true;
}

bool ChildStart(const std::vector<std::string>& args, Child& child, std::string& why) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Inherited handles;
    handles.in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
    handles.out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              OPEN_EXISTING, 0, nullptr);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE &&
        !DuplicateHandle(GetCurrentProcess(), err, GetCurrentProcess(), &handles.err, 0, TRUE, DUPLICATE_SAME_ACCESS))
        handles.err = nullptr;
    std::vector<HANDLE> list = {handles.in, handles.out};
    if (handles.err) list.push_back(handles.err);

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<uint8_t> attributes(size);
    auto* attributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdInput = handles.in;
    start.StartupInfo.hStdOutput = handles.out;
    start.StartupInfo.hStdError = handles.err ? handles.err : handles.out;
    bool ok = handles.in != INVALID_HANDLE_VALUE && handles.out != INVALID_HANDLE_VALUE &&
              InitializeProcThreadAttributeList(attributeList, 1, 0, &size);
    if (ok) {
        start.lpAttributeList = attributeList;
        ok = UpdateProcThreadAttribute(attributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list.data(),
                                       list.size() * sizeof(HANDLE), nullptr, nullptr);
    }
    std::wstring line = windows::CommandLine(child.program, args);
    PROCESS_INFORMATION process{};
    // A process group of its own: a Ctrl+C in the console reaches only this
    // program, which ends the streams and lets the encoder finish.
    ok = ok && CreateProcessW(windows::Wide(child.program).c_str(), line.data(), nullptr, nullptr, TRUE,
                              CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                              nullptr, nullptr, &start.StartupInfo, &process);
    if (start.lpAttributeList) DeleteProcThreadAttributeList(attributeList);
    if (!ok) {
        why = "cannot start " + child.program;
        CloseAll(child);
        return false;
    }
    CloseHandle(process.hThread);
    child.pid = process.dwProcessId;
    g_processes[child.pid] = process.hProcess;
    for (Handle handle : child.streams) {
        Pipe& pipe = Of(handle);
        if (ConnectNamedPipe(pipe.handle, &pipe.connect)) {
            pipe.connected = true;
            continue;
        }
        const DWORD error = GetLastError();
        pipe.connected = error == ERROR_PIPE_CONNECTED;
        pipe.listening = error == ERROR_IO_PENDING;
        pipe.broken = !pipe.connected && !pipe.listening;
    }
    return true;
}

int64_t ChildSend(const Child& child, size_t index, const uint8_t* bytes, size_t length) {
    Pipe& pipe = Of(child.streams[index]);
    Update(pipe);
    if (pipe.broken) return -1;
    if (!pipe.connected || pipe.writing) return 0;
    const DWORD count = static_cast<DWORD>(std::min<size_t>(length, kStreamBuffer));
    pipe.bytes.assign(bytes, bytes + count);
    if (WriteFile(pipe.handle, pipe.bytes.data(), count, nullptr, &pipe.write)) return count;
    if (GetLastError() == ERROR_IO_PENDING) {
        pipe.writing = true;
        return count;
    }
    pipe.broken = true;
    return -1;
}

bool ChildWaitWritable(const Child& child, const std::vector<bool>& want, int milliseconds) {
    std::vector<HANDLE> events;
    for (size_t i = 0; i < want.size() && i < child.streams.size(); ++i) {
        if (!want[i] || child.streams[i] == kNoHandle) continue;
        Pipe& pipe = Of(child.streams[i]);
        Update(pipe);
        if (pipe.broken) return false;
        if (pipe.connected && !pipe.writing) return true;
        events.push_back(pipe.connected ? pipe.write.hEvent : pipe.connect.hEvent);
    }
    // The child's end closes every stream it had.
    const HANDLE process = ProcessOf(child);
    if (process) events.push_back(process);
    if (events.empty()) {
        Sleep(static_cast<DWORD>(milliseconds));
        return true;
    }
    WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                           static_cast<DWORD>(milliseconds));
    for (size_t i = 0; i < want.size() && i < child.streams.size(); ++i) {
        if (!want[i] || child.streams[i] == kNoHandle) continue;
        Pipe& pipe = Of(child.streams[i]);
        Update(pipe);
        if (pipe.broken) return false;
    }
    return !process || WaitForSingleObject(process, 0) != WAIT_OBJECT_0;
}

int ChildWait(Child& child) {
    const HANDLE process = ProcessOf(child);
    // The writes in flight go to their end first (the child reads both
    // streams at once), or fail when it has gone.
    for (;;) {
        std::vector<HANDLE> events;
        for (Handle handle : child.streams) {
            if (handle == kNoHandle) continue;
            Pipe& pipe = Of(handle);
            Update(pipe);
            if (pipe.writing) events.push_back(pipe.write.hEvent);
        }
        if (events.empty() || !process) break;
        events.push_back(process);
        WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, INFINITE);
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) break;
    }
    CloseAll(child);
    if (!process) return -1;
    g_processes.erase(child.pid);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    const bool exited = GetExitCodeProcess(process, &code) && g_killed.load() != child.pid;
    CloseHandle(process);
    child.pid = -1;
    return exited ? static_cast<int>(code) : -1;
}

void ChildKill(int64_t pid) {
    if (pid <= 0) return;
    g_killed.store(pid);
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process) return;
    TerminateProcess(process, 1);
    // Its handles (the output file's among them) close once it has ended.
    WaitForSingleObject(process, 2000);
    CloseHandle(process);
}

}  // namespace platform::os
