// What the framework's tests share: a headless platform on a virtual clock,
// standard output caught in memory, runs in a child process for the paths
// that end the process, and a scratch directory to stand in as the current
// directory.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "virtual_platform.h"
#include "runtime/keyboard.h"
#include "runtime/pool.h"
#include "runtime/sequence.h"

namespace runtimetest {

// "■" (CP437 0xFE) as it reaches standard output when that is not a terminal.
inline const std::string kMark = "\xE2\x96\xA0";

// The platform once per process, headless, on the virtual clock. `keys` is the
// key script: what WaitKeyboardByte hands out, in order.
inline void InitPlatformOnce(std::vector<platform::KeyEvent> keys = {}) {
    static bool done = false;
    if (done) return;
    done = true;
    studio::Options options = testsupport::VirtualOptions();
    options.keys = std::move(keys);
    studio::Init(options);
}

// The framework as a fresh program finds it: options at their initial values,
// nothing installed, an empty pool with zero totals.
inline void ResetFramework() {
    KeyboardHandlerMode = 1;
    TimerEnabled = 1;
    HerculesEnabled = 1;
    Verbose = 1;
    ForcedExitHook = nullptr;
    KeyboardInstalled = 0;
    TimerInstalled = 0;
    TickCounting = 0;
    Ticks = 0;
    Frames = 0;
    LastScanCode = 0;
    std::memset(KeyTable, 0, sizeof KeyTable);
    PoolRelease();
    PoolEmpty();
    PoolBytesInUse = 0;
    PoolBytesMax = 0;
}

// Runs `body` with standard output going to a file and returns what it wrote.
inline std::string CaptureStdout(const std::function<void()>& body) {
    std::fflush(stdout);
    char path[] = "/tmp/telvo-capture-XXXXXX";
    int file = mkstemp(path);
    int saved = dup(STDOUT_FILENO);
    dup2(file, STDOUT_FILENO);
    body();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    lseek(file, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(file, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(file);
    unlink(path);
    return text;
}

struct ChildResult {
    bool exited = false;  // ended through exit, not by a signal
    int status = -1;      // its exit status
    std::string output;   // everything it wrote on standard output
};

// A body that returns instead of ending the process leaves with this status.
constexpr int kReturnedStatus = 99;

// Runs `body` in a forked child with standard output on a pipe. The paths
// under test end the process themselves; the parent sees how.
inline ChildResult RunInChild(const std::function<void()>& body) {
    std::fflush(stdout);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[1]);
        body();
        std::fflush(stdout);
        _exit(kReturnedStatus);
    }
    close(pipeEnds[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.exited = WIFEXITED(wstatus);
    result.status = result.exited ? WEXITSTATUS(wstatus) : -1;
    return result;
}

// A fresh directory that is the current directory while the object lives.
class ScratchDirectory {
public:
    ScratchDirectory() {
        char path[] = "/tmp/telvo-runtime-XXXXXX";
        path_ = mkdtemp(path);
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScratchDirectory() {
        std::filesystem::current_path(saved_);
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes a file relative to the scratch directory, making its directories.
    void Write(const std::string& name, const std::string& bytes) const {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }

private:
    std::filesystem::path path_;
    std::filesystem::path saved_;
};

}  // namespace runtimetest
