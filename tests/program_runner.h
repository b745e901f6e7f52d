// Runs the real program, headless on the virtual clock with no sound, in a
// run directory of its own, and reads back what it left: exit status,
// standard output and error, the trace.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace runner {

namespace fs = std::filesystem;

// A copy of the build's run directory that a test may change.
inline fs::path MakeRunDir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("telvo-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* file : {"demo3.xm", "ARIAL.DAT", "ARIAL.TAB", "GRANDE.DAT", "GRANDE.TAB",
                             "FONDO.PCX", "LOGO1.PCX"})
        fs::copy_file(fs::path(TELVO_RUN_DIR) / file, dir / file);
    return dir;
}

inline std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a shell command prints on standard output ("" when it cannot run).
inline std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
    return out;
}

// Waits for a child's end; one still running after `seconds` is killed, so
// that a run that hangs fails its test instead of hanging it. The exit
// status, or 128 + the signal that ended it.
inline int WaitForEnd(pid_t pid, int seconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// Runs the program in `dir` with the standard options of a run without a
// person (on the virtual clock unless `realTime`) and `extra`; standard
// input is empty.
inline Result Run(const fs::path& dir, std::vector<std::string> extra, bool realTime = false) {
    std::vector<std::string> args = {TELVO_PROGRAM, "--headless", "--sound", "none", "--data", dir.string()};
    if (!realTime) args.insert(args.begin() + 2, "--virtual-clock");
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    Result r;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return r;
    posix_spawn_file_actions_destroy(&actions);
    r.status = WaitForEnd(pid);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

// An X server of a test's own (Xvfb), which the test may end. It picks a
// free display itself (-displayfd) and says which once it takes
// connections, so that tests running side by side never share one.
struct XServer {
    pid_t pid = -1;
    std::string display;  // ":N", "" when it did not start
};

inline XServer StartXServer() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (!freopen("/dev/null", "w", stderr)) _exit(126);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return {pid, number.empty() ? "" : ":" + number};
}

// One line of the trace.
struct TraceLine {
    long long refresh, frameCounter, position, row, flashActive, lastScanCode;
    unsigned dacCrc, screenCrc;
};

inline std::vector<TraceLine> ReadTrace(const fs::path& file) {
    std::vector<TraceLine> lines;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        TraceLine t{};
        if (sscanf(line.c_str(), "%lld,%lld,%lld,%lld,%lld,%lld,%x,%x", &t.refresh, &t.frameCounter,
                   &t.position, &t.row, &t.flashActive, &t.lastScanCode, &t.dacCrc, &t.screenCrc) == 8)
            lines.push_back(t);
    }
    return lines;
}

}  // namespace runner
