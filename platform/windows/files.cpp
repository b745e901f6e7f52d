// Output files: tried before the show, and removed when left half-written.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os.h"
#include "platform/windows/text.h"

namespace platform::os {

namespace fs = std::filesystem;

// Tried for real: an existing file is opened for writing without truncating
// it, a new one is stood in for by a scratch file in its folder that goes
// when it is closed. The read-only attribute or a folder's permissions say
// less than a try.
bool CanWrite(const std::string& file, std::string& why) {
    const fs::path path(windows::Wide(file));
    std::error_code error;
    if (fs::is_directory(path, error)) {
        why = "it is a folder";
        return false;
    }
    if (fs::exists(path, error)) {
        const int fd = _wopen(path.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
        if (fd == -1) {
            why = strerror(errno);
            return false;
        }
        _close(fd);
        return true;
    }
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = L".";
    for (unsigned attempt = 0;; ++attempt) {
        const fs::path scratch = folder / (L".telvo-invite-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                           std::to_wstring(attempt));
        const int fd = _wopen(scratch.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_TEMPORARY | _O_NOINHERIT,
                              _S_IREAD | _S_IWRITE);
        if (fd != -1) {
            _close(fd);
            return true;
        }
        if (errno != EEXIST || attempt > 100) {
            why = strerror(errno);
            return false;
        }
    }
}

void RemoveBrokenOutput(const std::string& file) {
    // Only a file of our own making goes: a device (NUL) or anything else
    // that was there stays.
    const fs::path path(windows::Wide(file));
    std::error_code error;
    if (fs::symlink_status(path, error).type() == fs::file_type::regular) fs::remove(path, error);
}

}  // namespace platform::os
