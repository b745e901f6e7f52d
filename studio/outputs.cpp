// The files a run writes besides the show itself: the trace, the
// screenshots and the recording. Each is named relative to the folder the
// program was started in, each is tried before the show starts, and a write
// that fails later ends the run with one line naming the file and why.
#include "studio/outputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os.h"

namespace studio {

namespace {

namespace fs = std::filesystem;

void Absolute(std::string& file, const fs::path& base) {
    if (!file.empty() && fs::path(file).is_relative()) file = (base / file).lexically_normal().string();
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
        if (!o.file->empty() && !platform::os::CanWrite(*o.file, why)) {
            ReportOutputFailure(o.what, *o.file, why);
            return platform::kUsageStatus;
        }
    }
    return -1;
}

void ReportOutputFailure(const char* what, const std::string& file, const std::string& why) {
    fprintf(stderr, "telvo-invite: cannot write %s %s: %s\n", what, file.c_str(), why.c_str());
    fflush(stderr);
}

void OutputFailed(const char* what, const std::string& file, int error) {
    platform::os::RemoveBrokenOutput(file);
    ReportOutputFailure(what, file, strerror(error != 0 ? error : EIO));
    platform::Exit(platform::kOutputFailedStatus);
}

}  // namespace studio
