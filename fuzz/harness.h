// What the three fuzz harnesses share: the platform as a run without a
// person has it, inputs handed to the loaders as files (they take names),
// and the framework's fatal exits turned back into an ordinary return.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "studio/studio.h"
#include "runtime/pool.h"
#include "runtime/sequence.h"

namespace fuzzing {

// Thrown by the forced-exit hook: the framework refused the input and would
// have ended the process (after its message, which goes nowhere here).
struct FatalExit {};

inline void ThrowFatalExit() { throw FatalExit{}; }

// Headless, virtual clock, no sound; progress lines go nowhere, so that the
// fuzzer's own report stays readable and the loaders stay fast. EndSequence
// with a non-zero code calls ForcedExitHook before it would end the process:
// the hook throws instead, after the pool has been released.
inline void SetUpPlatform() {
    studio::Options options;
    options.headless = true;
    options.virtualClock = true;
    options.sound = "none";
    studio::Init(options);
    if (!std::freopen("/dev/null", "w", stdout)) std::perror("/dev/null");
    Verbose = 0;  // no "press key" after a forced exit
    PoolEmpty();
    ForcedExitHook = ThrowFatalExit;
}

// A file of this process that holds `size` bytes of `data`; in memory where
// the system offers it, since it is rewritten for every input.
inline std::string WriteInput(const char* suffix, const uint8_t* data, size_t size) {
    static const std::string base = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp")) +
                                    "/telvo-fuzz-" + std::to_string(getpid());
    std::string path = base + suffix;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
}

}  // namespace fuzzing
