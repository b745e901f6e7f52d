// An output written nameless (O_TMPFILE) in its folder and given its name
// only when complete: a run that is killed outright leaves nothing behind.
// Where the system has no nameless files, a hidden temporary beside it is
// renamed instead.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/os.h"

namespace platform::os {

namespace fs = std::filesystem;

bool PendingOpen(const std::string& file, PendingFile& pending, std::string& why) {
    pending = PendingFile{};
    pending.file = file;
    fs::path folder = fs::path(file).parent_path();
    if (folder.empty()) folder = ".";
#ifdef O_TMPFILE
    pending.handle = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (pending.handle != -1) return true;
#endif
    std::string temporary = (folder / ("." + fs::path(file).filename().string() + ".XXXXXX")).string();
    pending.handle = mkostemp(temporary.data(), O_CLOEXEC);
    if (pending.handle == -1) {
        why = strerror(errno);
        return false;
    }
    fchmod(static_cast<int>(pending.handle), 0644);
    pending.temporary = temporary;
    return true;
}

FILE* PendingStream(const PendingFile& pending, std::string& why) {
    // The pending file keeps its own descriptor (for the final link); the
    // stream writes through a second one.
    const int fd = fcntl(static_cast<int>(pending.handle), F_DUPFD_CLOEXEC, 0);
    FILE* stream = fd == -1 ? nullptr : fdopen(fd, "wb");
    if (!stream) {
        why = strerror(errno);
        if (fd != -1) close(fd);
    }
    return stream;
}

namespace {

// A nameless file gets a hidden name first, then its own by a rename, so
// that an existing file of that name is replaced in one step.
bool Name(const PendingFile& pending, std::string& why) {
    const std::string proc = "/proc/self/fd/" + std::to_string(pending.handle);
    const fs::path folder = fs::path(pending.file).parent_path();
    for (int attempt = 0;; ++attempt) {
        const std::string hidden =
            (folder / ("." + fs::path(pending.file).filename().string() + "." +
                       std::to_string(getpid()) + "-" + std::to_string(attempt)))
                .string();
        if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (rename(hidden.c_str(), pending.file.c_str()) == 0) return true;
            why = strerror(errno);
            unlink(hidden.c_str());
            return false;
        }
        if (errno != EEXIST || attempt > 100) {
            why = strerror(errno);
            return false;
        }
    }
}

void Close(PendingFile& pending) {
    if (pending.handle != kNoHandle) close(static_cast<int>(pending.handle));
    pending.handle = kNoHandle;
}

}  // namespace

bool PendingPublish(PendingFile& pending, std::string& why) {
    bool ok = true;
    if (!pending.temporary.empty()) {
        ok = rename(pending.temporary.c_str(), pending.file.c_str()) == 0;
        if (!ok) why = strerror(errno);
    } else {
        ok = Name(pending, why);
    }
    if (!ok) {
        PendingDrop(pending);
        return false;
    }
    pending.temporary.clear();
    Close(pending);
    return true;
}

void PendingDrop(PendingFile& pending) {
    if (!pending.temporary.empty()) unlink(pending.temporary.c_str());
    pending.temporary.clear();
    Close(pending);
}

void PendingForAbandon(const PendingFile& pending, char* buffer, size_t size) {
    if (size == 0) return;
    snprintf(buffer, size, "%s", pending.temporary.c_str());
}

// A nameless file goes with the process; a named temporary is removed.
void PendingAbandon(const char* temporary) {
    if (temporary && temporary[0]) unlink(temporary);
}

}  // namespace platform::os
