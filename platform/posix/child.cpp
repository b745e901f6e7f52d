// Child processes fed through sockets, started without a shell.
//
// Sockets rather than pipes: send() with MSG_NOSIGNAL reports a child that
// has gone as an error instead of ending this program with SIGPIPE.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/os.h"

// Passed to posix_spawn, so the child gets this process's environment as it stands.
extern char** environ;

namespace platform::os {

namespace {

// The child reads its streams as descriptors 3, 4, ... and finds the
// pending file on the next one after them.
constexpr int kFirstChildFd = 3;
// Enough for a few pictures: the child takes them in bursts.
constexpr int kStreamBuffer = 1 << 20;

int Fd(Handle handle) { return static_cast<int>(handle); }

// Marks the handle kNoHandle after closing, so closing it again (CloseAll after ChildStart, or
// ChildWait after a failure) does nothing.
void CloseHandle(Handle& handle) {
    if (handle != kNoHandle) close(Fd(handle));
    handle = kNoHandle;
}

// Used on every failure path and by ChildWait: a child that was prepared but never started leaves
// no descriptor open.
void CloseAll(Child& child) {
    for (Handle& h : child.streams) CloseHandle(h);
    for (Handle& h : child.theirs) CloseHandle(h);
    CloseHandle(child.output);
}

// A descriptor number the child's dup2 cannot trip over: above the ones it
// is given (dup2 onto itself would keep close-on-exec on some systems).
int OutOfTheWay(int fd, int highestGiven) {
    // -1 passes through for the caller's check, and a descriptor already above the given range
    // stays where it is.
    if (fd == -1 || fd > highestGiven) return fd;
    // Example: with two streams outputFd is 5; a socket that came out as 3 is copied to the lowest
    // free number of at least 6, with close-on-exec, and 3 is closed.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, highestGiven + 1);
    close(fd);
    return moved;
}

}  // namespace

// Tries each PATH entry in order; the first regular file that may be executed wins, with a fixed
// list used when PATH is unset.
std::string FindProgram(const char* name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        // After the last colon, substr with npos takes the rest of the string.
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (dir.empty()) dir = ".";  // an empty entry is the current directory
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

bool ChildPrepare(const std::string& program, int streams, const PendingFile* output, Child& child,
                  std::string& why) {
    child = Child{};
    child.program = program;
    // The child's descriptors: the streams on 3 to 3+streams-1, the pending file on 3+streams;
    // with two streams that is 3, 4 and then 5.
    const int outputFd = kFirstChildFd + streams;
    const auto fail = [&] {
        why = "cannot connect to " + std::filesystem::path(program).filename().string() + ": " +
              strerror(errno);
        CloseAll(child);
        return false;
    };
    for (int i = 0; i < streams; ++i) {
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return fail();
        const int ours = OutOfTheWay(sockets[0], outputFd);
        const int theirs = OutOfTheWay(sockets[1], outputFd);
        // Pushed before the check, so that fail also closes whichever end did succeed.
        child.streams.push_back(ours);
        child.theirs.push_back(theirs);
        if (ours == -1 || theirs == -1) return fail();
        // A non-blocking end keeps ChildSend from waiting; the larger send buffer lets the child
        // take pictures in bursts.
        fcntl(ours, F_SETFL, fcntl(ours, F_GETFL) | O_NONBLOCK);
        setsockopt(ours, SOL_SOCKET, SO_SNDBUF, &kStreamBuffer, sizeof kStreamBuffer);
        // The number the child will see after its dup2, not our descriptor.
        child.inputNames.push_back("pipe:" + std::to_string(kFirstChildFd + i));
    }
    // An empty temporary means the file has no name: the child reopens it through its own
    // descriptor outputFd.
    if (output && output->temporary.empty()) {
        // The child opens the nameless file again through its own descriptor.
        child.output = fcntl(Fd(output->handle), F_DUPFD_CLOEXEC, outputFd + 1);
        if (child.output == -1) return fail();
        child.outputName = "file:/proc/self/fd/" + std::to_string(outputFd);
    } else if (output) {
        child.outputName = "file:" + output->temporary;
    }
    return true;
}

bool ChildStart(const std::vector<std::string>& args, Child& child, std::string& why) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(child.program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int next = kFirstChildFd;
    // Every source was moved above outputFd, so no dup2 overwrites a source not yet copied; the
    // targets lose close-on-exec and survive the exec while the originals close.
    for (Handle theirs : child.theirs) posix_spawn_file_actions_adddup2(&actions, Fd(theirs), next++);
    if (child.output != kNoHandle) posix_spawn_file_actions_adddup2(&actions, Fd(child.output), next);

    // Its own process group keeps a Ctrl+C on the terminal from reaching it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An empty mask keeps the parent's blocked signals from reaching the child, and SIGPIPE,
    // SIGINT and SIGTERM go back to their defaults even if the parent ignores them.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int error = posix_spawn(&pid, child.program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent drops the child's ends whether or not the spawn worked, so once our ends close
    // the child sees the end of its streams.
    for (Handle& h : child.theirs) CloseHandle(h);
    CloseHandle(child.output);
    if (error != 0) {
        why = "cannot start " + child.program;
        CloseAll(child);
        return false;
    }
    child.pid = pid;
    return true;
}

int64_t ChildSend(const Child& child, size_t index, const uint8_t* bytes, size_t length) {
    const ssize_t sent = send(Fd(child.streams[index]), bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return sent;
    // A full buffer or an interruption counts as nothing sent; any other error means the child has
    // gone.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

bool ChildWaitWritable(const Child& child, const std::vector<bool>& want, int milliseconds) {
    std::vector<pollfd> fds;
    for (size_t i = 0; i < want.size() && i < child.streams.size(); ++i)
        if (want[i] && child.streams[i] != kNoHandle) fds.push_back({Fd(child.streams[i]), POLLOUT, 0});
    // An interrupted poll counts as the time being out, so the caller simply tries again.
    if (poll(fds.data(), static_cast<nfds_t>(fds.size()), milliseconds) < 0) return errno == EINTR;
    for (const pollfd& fd : fds)
        if (fd.revents & (POLLERR | POLLHUP)) return false;
    return true;
}

// Our ends close first so the child reads the end of its inputs and can finish; the pid is cleared
// so a second call returns -1.
int ChildWait(Child& child) {
    CloseAll(child);
    if (child.pid <= 0) return -1;
    int status = 0;
    const pid_t pid = static_cast<pid_t>(child.pid);
    child.pid = -1;
    while (waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR) return -1;
    }
    // A child ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildKill(int64_t pid) {
    // Only a real pid is signalled: kill with 0 or -1 would reach a whole group or every process.
    if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace platform::os
