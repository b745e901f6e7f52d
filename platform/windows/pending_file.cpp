// An output written under a hidden temporary name in its folder and given
// its own name only when complete. Windows has no nameless files; a run
// that is killed outright leaves the hidden temporary behind, where the
// next look at the folder in Explorer does not show it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "platform/os.h"
#include "platform/windows/text.h"

namespace platform::os {

namespace fs = std::filesystem;

namespace {
std::atomic<unsigned> g_serial{0};

HANDLE Native(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

void Close(PendingFile& pending) {
    if (pending.handle != kNoHandle) CloseHandle(Native(pending.handle));
    pending.handle = kNoHandle;
}
}  // namespace

bool PendingOpen(const std::string& file, PendingFile& pending, std::string& why) {
    pending = PendingFile{};
    pending.file = file;
    const fs::path path(windows::Wide(file));
    const fs::path folder = path.parent_path();
    for (int attempt = 0;; ++attempt) {
        const fs::path temporary =
            folder / (L"." + path.filename().wstring() + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(g_serial++) + L".part");
        // Others may read and write it (the encoder opens it by its name),
        // and remove it (a second Ctrl+C while it is open).
        const HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            pending.handle = reinterpret_cast<Handle>(handle);
            pending.temporary = windows::Narrow(temporary.wstring());
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt > 100) {
            why = windows::ErrorText(error);
            return false;
        }
    }
}

FILE* PendingStream(const PendingFile& pending, std::string& why) {
    // The pending file keeps its own handle; the stream writes through a
    // second one, from the start.
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), Native(pending.handle), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        why = windows::ErrorText(GetLastError());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_BINARY);
    FILE* stream = fd == -1 ? nullptr : _fdopen(fd, "wb");
    if (!stream) {
        why = strerror(errno);
        if (fd != -1)
            _close(fd);
        else
            CloseHandle(copy);
        return nullptr;
    }
    fseek(stream, 0, SEEK_SET);
    return stream;
}

bool PendingPublish(PendingFile& pending, std::string& why) {
    // Every handle closed first (the stream's and the encoder's are): a file
    // still open cannot be renamed over another. The hidden attribute goes
    // with it, or the finished file would be hidden too.
    Close(pending);
    const std::wstring temporary = windows::Wide(pending.temporary);
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExW(temporary.c_str(), windows::Wide(pending.file).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        why = windows::ErrorText(GetLastError());
        PendingDrop(pending);
        return false;
    }
    pending.temporary.clear();
    return true;
}

void PendingDrop(PendingFile& pending) {
    Close(pending);
    if (!pending.temporary.empty()) DeleteFileW(windows::Wide(pending.temporary).c_str());
    pending.temporary.clear();
}

void PendingForAbandon(const PendingFile& pending, char* buffer, size_t size) {
    if (size == 0) return;
    snprintf(buffer, size, "%s", pending.temporary.c_str());
}

// Removed at once, or, while a handle is still open, as soon as the last
// one closes, which is when the process ends. Converted on the stack: no
// allocation, so no lock.
void PendingAbandon(const char* temporary) {
    if (!temporary || !temporary[0]) return;
    wchar_t name[4096];
    if (MultiByteToWideChar(CP_UTF8, 0, temporary, -1, name, 4096) > 0) DeleteFileW(name);
}

}  // namespace platform::os
