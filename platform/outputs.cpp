// The files a run writes besides the show itself: the trace, the
// screenshots and the recording. Each is named relative to the folder the
// program was started in, each is tried before the show starts, and a write
// that fails later ends the run with one line naming the file and why.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/internal.h"

namespace platform::detail {

namespace {

namespace fs = std::filesystem;

void Absolute(std::string& file, const fs::path& base) {
    if (!file.empty() && fs::path(file).is_relative()) file = (base / file).lexically_normal().string();
}

// Can `file` be written? Tried for real, leaving nothing changed: an
// existing file is opened for writing without truncating it, a new one is
// stood in for by a scratch file in its folder. A check of the permission
// bits would pass for root in a read-only folder or on a read-only disk.
bool Writable(const std::string& file, std::string& why) {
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

}  // namespace

void ResolveOutputs(Options& options) {
    std::error_code error;
    const fs::path here = fs::current_path(error);
    if (error) return;  // nothing to resolve against: names stay as given
    Absolute(options.trace, here);
    Absolute(options.record, here);
    for (auto& shot : options.screenshots) Absolute(shot.file, here);
}

int CheckOutputs(const Options& options) {
    struct Output {
        const char* what;
        const std::string* file;
    };
    std::vector<Output> outputs = {{"the trace", &options.trace}, {"the recording", &options.record}};
    for (const auto& shot : options.screenshots) outputs.push_back({"the screenshot", &shot.file});
    for (const Output& o : outputs) {
        std::string why;
        if (!o.file->empty() && !Writable(*o.file, why)) {
            ReportOutputFailure(o.what, *o.file, why);
            return kUsageStatus;
        }
    }
    return -1;
}

void ReportOutputFailure(const char* what, const std::string& file, const std::string& why) {
    fprintf(stderr, "telvo-invite: cannot write %s %s: %s\n", what, file.c_str(), why.c_str());
    fflush(stderr);
}

void RemoveBrokenOutput(const std::string& file) {
    // Only a file of our own making goes: a device (/dev/full) or anything
    // else that was there stays.
    struct stat st;
    if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(file.c_str());
}

}  // namespace platform::detail
