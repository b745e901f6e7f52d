// The program's main and the studio's hooks into the platform.
#include "studio/studio.h"

#include <cstdio>
#include <filesystem>

#include "platform/hooks.h"
#include "platform/os.h"
#include "studio/outputs.h"
#include "studio/record.h"
#include "studio/trace.h"

namespace studio {

namespace {
Options g_options;

bool FinishOutputs(bool interrupted) {
    bool ok = StopWatching();
    ok &= RecordFinish(interrupted);
    return ok;
}

void Watch(const Options& options) {
    g_options = options;
    platform::SetExitHooks({FinishOutputs, RecordAbandon});
    if (!options.record.empty()) platform::SetAudioTap({RecordAudio, RecordTakeBack});
    StartWatching();
}
}  // namespace

const Options& GetOptions() { return g_options; }

void Init(const Options& options) {
    platform::Init(SettingsOf(options));
    Watch(options);
}

int Main(int argc, char** argv, void (*program)(), const RunInputs& inputs) {
    // Before the first word is written (--help, a usage error): the
    // standard streams must carry the same bytes on every system.
    platform::os::SystemStart();
    Options options;
    int status = ParseOptions(argc, argv, options);
    if (status >= 0) platform::Exit(status);
    // Outputs are named from where the program was started, whatever --data
    // says, and each is tried in the run directory before anything runs.
    ResolveOutputs(options);
    if (!options.data.empty()) {
        std::error_code error;
        std::filesystem::current_path(PathOf(options.data), error);
        if (error) {
            fprintf(stderr, "telvo-invite: cannot use %s as the run directory: %s\n",
                    options.data.c_str(), error.message().c_str());
            platform::Exit(platform::kUsageStatus);
        }
    }
    status = CheckOutputs(options, inputs);
    if (status >= 0) platform::Exit(status);
    Watch(options);
    platform::Run(SettingsOf(options), program);
}

}  // namespace studio
