// Output files: tried before the show, and removed when left half-written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/os.h"

namespace platform::os {

namespace fs = std::filesystem;

// Tried for real: an existing file is opened for writing without truncating
// it, a new one is stood in for by a scratch file in its folder. A check of
// the permission bits would pass for root in a read-only folder or on a
// read-only disk.
bool CanWrite(const std::string& file, std::string& why) {
    struct stat st;
    if (stat(file.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            why = "it is a folder";
            return false;
        }
        int fd = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd == -1) {
            why = strerror(errno);
            return false;
        }
        close(fd);
        return true;
    }
    fs::path folder = fs::path(file).parent_path();
    if (folder.empty()) folder = ".";
    std::string scratch = (folder / ".telvo-invite-XXXXXX").string();
    int fd = mkstemp(scratch.data());
    if (fd == -1) {
        why = strerror(errno);
        return false;
    }
    close(fd);
    unlink(scratch.c_str());
    return true;
}

void RemoveBrokenOutput(const std::string& file) {
    // Only a file of our own making goes: a device (/dev/full) or anything
    // else that was there stays.
    struct stat st;
    if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(file.c_str());
}

}  // namespace platform::os
