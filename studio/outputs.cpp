// The files a run writes besides the show itself: the trace, the
// screenshots and the recording. Each is named relative to the folder the
// program was started in, each is tried before the show starts, and a write
// that fails later ends the run with one line naming the file and why.
#include "studio/outputs.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/monitor_picture.h"
#include "platform/os.h"

namespace studio {

namespace {

namespace fs = std::filesystem;

void Absolute(std::string& file, const fs::path& base) {
    if (!file.empty() && PathOf(file).is_relative()) file = (base / PathOf(file)).lexically_normal().string();
}

bool SameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Whether two names reach one file: links and "..", and on the systems
// whose names ignore case, as DOS's did, a name in other letters. Two files
// that are there are compared as files; a name not yet there is compared
// as a name, its last part in any case, so that a command line means the
// same everywhere.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    if (fs::exists(a, error) && fs::exists(b, error)) return false;
    const fs::path x = fs::weakly_canonical(fs::absolute(a, error), error);
    const fs::path y = fs::weakly_canonical(fs::absolute(b, error), error);
    return x.parent_path() == y.parent_path() && SameLetters(x.filename().string(), y.filename().string());
}

struct Output {
    std::string what;  // "the trace", "the screenshot at refresh 100"
    const char* kind;  // "the trace", "the screenshot"
    const std::string* file;
};

// Why `output` may not be written at all (it is an earlier output's file, or
// one the program reads); "" when it may.
std::string Clash(const Output& output, const std::vector<Output>& earlier, const std::vector<fs::path>& inputs) {
    for (const Output& other : earlier)
        if (SameFile(PathOf(*output.file), PathOf(*other.file))) return "it is also " + other.what;
    for (const fs::path& input : inputs)
        if (SameFile(PathOf(*output.file), input)) return "the show reads it (" + input.filename().string() + ")";
    return "";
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

int CheckOutputs(const Options& options, const RunInputs& inputs) {
    std::vector<Output> outputs;
    if (!options.trace.empty()) outputs.push_back({"the trace", "the trace", &options.trace});
    if (!options.record.empty()) outputs.push_back({"the recording", "the recording", &options.record});
    for (const auto& shot : options.screenshots)
        outputs.push_back({"the screenshot at refresh " + std::to_string(shot.refresh), "the screenshot", &shot.file});
    // The run directory's files, as the program opens them: by name from
    // the current directory.
    std::vector<fs::path> read;
    for (const std::string& file : inputs.files) read.push_back(file);
    read.push_back(platform::kMonitorFontFile);
    if (!inputs.mask.empty())
        for (const std::string& file : platform::FindFiles("", inputs.mask)) read.push_back(file);
    for (size_t i = 0; i < outputs.size(); ++i) {
        const Output& o = outputs[i];
        std::string why = Clash(o, std::vector<Output>(outputs.begin(), outputs.begin() + i), read);
        if (why.empty() && platform::os::CanWrite(*o.file, why)) continue;
        ReportOutputFailure(o.kind, *o.file, why);
        return platform::kUsageStatus;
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
