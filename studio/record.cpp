// --record FILE: the show as a file.
//
// A name ending in .wav records the sound alone, as 16-bit stereo PCM at the
// mixing rate. Any other is a video made by one ffmpeg while the show runs:
// every refresh's picture (rgb24, 320 x 200) and every music tick's sound
// go down two sockets to it as they are made, so that capture and encoding
// share the machine's cores and nothing but the output reaches the disk.
//
// The output is written nameless (O_TMPFILE) in FILE's folder and given its
// name only when it is complete. A run that is killed outright therefore
// leaves nothing behind; one that ends on a signal finishes a shorter file;
// a second signal drops it. Where the system has no nameless files, a
// hidden temporary beside FILE is renamed instead.
//
// ffmpeg is started without a shell: file names reach it as single
// arguments, never as a command line to be interpreted.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "studio/outputs.h"
#include "studio/record.h"
#include "studio/studio.h"
#include "studio/wav_header.h"
#include "platform/os.h"

extern char** environ;

namespace studio {

using platform::kScreenHeight;
using platform::kScreenWidth;

namespace {

namespace fs = std::filesystem;

constexpr int kPictureBytes = kScreenWidth * kScreenHeight * 3;
// The descriptors on which ffmpeg reads the pictures, the sound, and (for a
// nameless output) writes the video.
constexpr int kPictureFd = 3;
constexpr int kSoundFd = 4;
constexpr int kOutputFd = 5;
// Pictures waiting for ffmpeg before the show waits for it: enough to ride
// out its bursts, little enough to keep the memory small.
constexpr size_t kMostPendingPictureBytes = 8 * size_t(kPictureBytes);

enum class Mode { Off, Wav, Video };

// The file being made: nameless (fd open, path empty) or a hidden temporary.
struct Output {
    std::string file;   // the name the viewer asked for
    std::string temporary;
    int fd = -1;
};

// Bytes on their way down one socket.
struct Stream {
    int fd = -1;
    std::vector<uint8_t> pending;
    size_t sent = 0;
    size_t Waiting() const { return pending.size() - sent; }
};

std::mutex g_mutex;
Mode g_mode = Mode::Off;
Output g_output;
int g_rate = 0;           // the mixing rate, samples a second
FILE* g_wav = nullptr;
uint64_t g_audioFrames = 0;
uint64_t g_pictures = 0;
std::string g_ffmpeg;     // the program found on the PATH
Stream g_picture, g_sound;
pid_t g_encoder = -1;

// What a second signal needs, readable without the lock.
std::atomic<pid_t> g_abandonEncoder{-1};
char g_abandonTemporary[4096];
std::atomic<bool> g_abandonable{false};

void Fail(const std::string& file, const std::string& why) {
    fprintf(stderr, "telvo-invite: cannot record %s: %s\n", file.c_str(), why.c_str());
    fflush(stderr);
}

// ---------------------------------------------------------------- the output file

bool OpenOutput(const std::string& file, std::string& why) {
    g_output = Output{};
    g_output.file = file;
    fs::path folder = fs::path(file).parent_path();
    if (folder.empty()) folder = ".";
#ifdef O_TMPFILE
    g_output.fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (g_output.fd != -1) return true;
#endif
    std::string temporary = (folder / ("." + fs::path(file).filename().string() + ".XXXXXX")).string();
    g_output.fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (g_output.fd == -1) {
        why = strerror(errno);
        return false;
    }
    fchmod(g_output.fd, 0644);
    g_output.temporary = temporary;
    snprintf(g_abandonTemporary, sizeof g_abandonTemporary, "%s", temporary.c_str());
    return true;
}

// Gives the finished output its name, replacing what had it.
bool PublishOutput(std::string& why) {
    bool ok = true;
    if (!g_output.temporary.empty()) {
        ok = rename(g_output.temporary.c_str(), g_output.file.c_str()) == 0;
        if (!ok) why = strerror(errno);
    } else {
        // A nameless file gets a hidden name first, then FILE's by a rename,
        // so that an existing FILE is replaced in one step.
        const std::string proc = "/proc/self/fd/" + std::to_string(g_output.fd);
        const fs::path folder = fs::path(g_output.file).parent_path();
        for (int attempt = 0;; ++attempt) {
            const std::string hidden =
                (folder / ("." + fs::path(g_output.file).filename().string() + "." +
                           std::to_string(getpid()) + "-" + std::to_string(attempt)))
                    .string();
            if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                ok = rename(hidden.c_str(), g_output.file.c_str()) == 0;
                if (!ok) {
                    why = strerror(errno);
                    unlink(hidden.c_str());
                }
                break;
            }
            if (errno != EEXIST || attempt > 100) {
                why = strerror(errno);
                ok = false;
                break;
            }
        }
    }
    g_output.temporary.clear();
    g_abandonTemporary[0] = '\0';
    return ok;
}

// Drops the output unfinished.
void DropOutput() {
    if (!g_output.temporary.empty()) unlink(g_output.temporary.c_str());
    g_output.temporary.clear();
    g_abandonTemporary[0] = '\0';
}

void CloseOutput() {
    if (g_output.fd != -1) close(g_output.fd);
    g_output.fd = -1;
}

// ---------------------------------------------------------------- WAV

bool WavOpen(int rate, std::string& why) {
    // The output keeps its own descriptor (for the final link); the stream
    // writes through a second one.
    const int fd = fcntl(g_output.fd, F_DUPFD_CLOEXEC, 0);
    g_wav = fd == -1 ? nullptr : fdopen(fd, "wb");
    if (!g_wav) {
        why = strerror(errno);
        if (fd != -1) close(fd);
        return false;
    }
    g_audioFrames = 0;
    uint8_t header[kWavHeaderBytes];
    WavHeader(header, rate, 0);
    if (fwrite(header, 1, sizeof header, g_wav) != sizeof header) {
        why = strerror(errno);
        return false;
    }
    return true;
}

// Writes the final sizes and closes.
bool WavClose(std::string& why) {
    uint8_t header[kWavHeaderBytes];
    WavHeader(header, g_rate, g_audioFrames);
    bool ok = fflush(g_wav) == 0 && fseek(g_wav, 0, SEEK_SET) == 0 &&
              fwrite(header, 1, sizeof header, g_wav) == sizeof header && fflush(g_wav) == 0;
    if (!ok) why = strerror(errno);
    if (fclose(g_wav) != 0 && ok) {
        ok = false;
        why = strerror(errno);
    }
    g_wav = nullptr;
    return ok;
}

// ---------------------------------------------------------------- ffmpeg

std::string FindOnPath(const char* program) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (dir.empty()) dir = ".";  // an empty entry is the current directory
        std::string candidate = dir + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

// Starts ffmpeg with `args` (without the program name), handing it the
// descriptors in `give` (theirs -> ours). Standard input and output are
// /dev/null; its messages go to our standard error. Its own process group
// keeps a Ctrl+C on the terminal from cutting the recording off: the show's
// exit ends the streams and lets ffmpeg finish the file.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::pair<int, int>>& give) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(g_ffmpeg.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (const auto& [theirs, ours] : give) posix_spawn_file_actions_adddup2(&actions, ours, theirs);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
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
    int error = posix_spawn(&pid, g_ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? pid : -1;
}

// The exit status of a child, -1 when it did not exit by itself.
int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A descriptor number the child's dup2 cannot trip over: above the ones it
// is given (dup2 onto itself would keep close-on-exec on some systems).
int OutOfTheWay(int fd) {
    if (fd > kOutputFd) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kOutputFd + 1);
    close(fd);
    return moved;
}

// One end of a socket pair for the show (non-blocking) and one for ffmpeg.
// Sockets rather than pipes: send() with MSG_NOSIGNAL reports a dead ffmpeg
// as an error instead of killing the show with SIGPIPE.
bool Connect(Stream& stream, int& childEnd) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return false;
    stream = Stream{};
    stream.fd = OutOfTheWay(sockets[0]);
    childEnd = OutOfTheWay(sockets[1]);
    fcntl(stream.fd, F_SETFL, fcntl(stream.fd, F_GETFL) | O_NONBLOCK);
    const int buffer = 1 << 20;
    setsockopt(stream.fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    return stream.fd != -1 && childEnd != -1;
}

void Disconnect(Stream& stream) {
    if (stream.fd != -1) close(stream.fd);
    stream = Stream{};
}

// The encoder's settings for each form, chosen by measuring a title minute
// and a page minute against the frames themselves (the README has the
// table): H.264 in 4:2:0 at twice the size with nearest-neighbour pixels is
// what sites and ordinary players take; at the fastest preset and a low
// CRF it keeps an SSIM of 0.98 even on the turning texture of the pages,
// at several times real time. The compact form spends CPU on a slower
// preset to come to a twentieth of the size; the lossless one keeps the
// frames' RGB exactly, at their own size.
struct Encoding {
    int scale;
    std::vector<std::string> video;
    std::vector<std::string> sound;
};
Encoding EncodingFor(VideoForm form) {
    switch (form) {
        case VideoForm::Compact:
            return {2,
                    {"-c:v", "libx264", "-preset", "veryfast", "-crf", "22", "-tune", "animation",
                     "-pix_fmt", "yuv420p"},
                    {"-c:a", "aac", "-b:a", "128k"}};
        case VideoForm::Lossless:
            return {1, {"-c:v", "libx264rgb", "-preset", "ultrafast", "-qp", "0"}, {"-c:a", "flac"}};
        case VideoForm::Standard: break;
    }
    return {2,
            {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "10", "-pix_fmt", "yuv420p"},
            {"-c:a", "aac", "-b:a", "192k"}};
}

const char* MuxerFor(RecordKind kind) {
    switch (kind) {
        case RecordKind::QuickTime: return "mov";
        case RecordKind::Matroska: return "matroska";
        default: return "mp4";
    }
}

std::vector<std::string> EncoderArguments(const std::string& outputUrl, RecordKind kind) {
    const Options& options = GetOptions();
    const Encoding encoding = EncodingFor(options.videoForm);
    const int scale = options.videoScale > 0 ? options.videoScale : encoding.scale;
    // The refresh rate exactly; the frames are counted in PIT ticks so that
    // each lasts 17093 of them and the picture never drifts from the sound.
    const std::string rate = std::to_string(platform::kPitHz) + "/" + std::to_string(platform::kRefreshPitTicks);
    // The inputs say everything about themselves: ffmpeg must not wait for
    // seconds of one of them to study it, since the show cannot make more
    // of that one while the other waits to be taken.
    const std::vector<std::string> known = {"-probesize", "32", "-analyzeduration", "0",
                                            "-thread_queue_size", "256"};
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    args.insert(args.end(), known.begin(), known.end());
    args.insert(args.end(), {"-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "320x200",
                             "-framerate", rate, "-i", "pipe:" + std::to_string(kPictureFd)});
    args.insert(args.end(), known.begin(), known.end());
    args.insert(args.end(), {
        "-f", "s16le", "-sample_rate", std::to_string(g_rate), "-channels", "2",
        "-i", "pipe:" + std::to_string(kSoundFd),
        "-map", "0:v:0", "-map", "1:a:0"});
    // The picture as a CRT showed it: 4:3, every pixel a crisp block. At
    // the native size the 4:3 is a pixel aspect instead.
    std::string filters = options.video60 ? "fps=60," : "";
    if (scale == 1) {
        filters += "setsar=5/6";
    } else {
        filters += "scale=" + std::to_string(320 * scale) + ":" + std::to_string(240 * scale) +
                   ":flags=neighbor,setsar=1";
    }
    args.insert(args.end(), {"-vf", filters});
    args.insert(args.end(), encoding.video.begin(), encoding.video.end());
    args.insert(args.end(), encoding.sound.begin(), encoding.sound.end());
    if (kind != RecordKind::Matroska && !options.video60)
        args.insert(args.end(), {"-video_track_timescale", "1193180"});
    args.insert(args.end(), {"-f", MuxerFor(kind), outputUrl});
    return args;
}

bool StartVideo(std::string& why) {
    g_ffmpeg = FindOnPath("ffmpeg");
    if (g_ffmpeg.empty()) {
        why = "ffmpeg is not installed (apt-get install ffmpeg), or record the sound alone with a .wav name";
        return false;
    }
    int pictureEnd = -1, soundEnd = -1;
    if (!Connect(g_picture, pictureEnd) || !Connect(g_sound, soundEnd)) {
        why = std::string("cannot connect to ffmpeg: ") + strerror(errno);
        if (pictureEnd != -1) close(pictureEnd);
        if (soundEnd != -1) close(soundEnd);
        Disconnect(g_picture);
        Disconnect(g_sound);
        return false;
    }
    std::vector<std::pair<int, int>> give = {{kPictureFd, pictureEnd}, {kSoundFd, soundEnd}};
    std::string url;
    int outputEnd = -1;
    if (g_output.temporary.empty()) {
        // ffmpeg opens the nameless file again through its own descriptor.
        outputEnd = fcntl(g_output.fd, F_DUPFD_CLOEXEC, kOutputFd + 1);
        give.push_back({kOutputFd, outputEnd});
        url = "file:/proc/self/fd/" + std::to_string(kOutputFd);
    } else {
        url = "file:" + g_output.temporary;
    }
    g_encoder = Spawn(EncoderArguments(url, RecordKindOf(g_output.file)), give);
    close(pictureEnd);
    close(soundEnd);
    if (outputEnd != -1) close(outputEnd);
    if (g_encoder == -1) {
        why = "cannot start " + g_ffmpeg;
        Disconnect(g_picture);
        Disconnect(g_sound);
        return false;
    }
    g_abandonEncoder.store(g_encoder);
    g_pictures = 0;
    g_audioFrames = 0;
    return true;
}

// Sends what waits on both sockets until no more than `pictureBytes` of
// pictures wait. Both are served together: ffmpeg may need sound before it
// takes the next picture, or the other way round. False when ffmpeg has
// gone, or has taken nothing for a long while: after a failed write it may
// stop taking pictures yet wait for the end of the sound, which would never
// come while the show waits to hand over its pictures.
bool Pump(size_t pictureBytes) {
    constexpr auto kStalled = std::chrono::seconds(10);
    auto lastTaken = std::chrono::steady_clock::now();
    for (;;) {
        pollfd fds[2];
        int n = 0;
        for (Stream* s : {&g_picture, &g_sound}) {
            if (s->Waiting() == 0) continue;
            const ssize_t sent = send(s->fd, s->pending.data() + s->sent, s->Waiting(),
                                      MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                s->sent += static_cast<size_t>(sent);
                lastTaken = std::chrono::steady_clock::now();
            } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
            if (s->Waiting() == 0) {
                s->pending.clear();
                s->sent = 0;
            } else {
                fds[n++] = {s->fd, POLLOUT, 0};
            }
        }
        if (g_picture.Waiting() <= pictureBytes) return true;
        if (std::chrono::steady_clock::now() - lastTaken > kStalled) return false;
        if (poll(fds, static_cast<nfds_t>(n), 1000) < 0 && errno != EINTR) return false;
        for (int i = 0; i < n; ++i)
            if (fds[i].revents & (POLLERR | POLLHUP)) return false;
    }
}

void Queue(Stream& stream, const uint8_t* bytes, size_t length) {
    // Drop what was sent before growing the buffer.
    if (stream.sent > 0 && stream.sent >= stream.pending.size() / 2) {
        stream.pending.erase(stream.pending.begin(), stream.pending.begin() + static_cast<long>(stream.sent));
        stream.sent = 0;
    }
    stream.pending.insert(stream.pending.end(), bytes, bytes + length);
}

// Ends both streams and waits for ffmpeg to close the file. True when it did.
bool FinishVideo(std::string& why) {
    bool ok = Pump(0);
    if (ok) {
        // What is left is the sound; it is small.
        for (int second = 0; g_sound.Waiting() > 0 && ok; ++second) {
            pollfd fd = {g_sound.fd, POLLOUT, 0};
            poll(&fd, 1, 1000);
            ok = Pump(0) && !(fd.revents & (POLLERR | POLLHUP)) && second < 10;
        }
    }
    Disconnect(g_picture);
    Disconnect(g_sound);
    const int status = g_encoder != -1 ? WaitFor(g_encoder) : -1;
    g_encoder = -1;
    g_abandonEncoder.store(-1);
    if (!ok || status != 0) {
        why = "ffmpeg could not make it (see its message above)";
        return false;
    }
    return true;
}

// A failed recording: the one line, the unfinished file removed, ffmpeg
// stopped. Called holding the lock.
void Abort(const std::string& why) {
    if (g_mode == Mode::Video) {
        Disconnect(g_picture);
        Disconnect(g_sound);
        if (g_encoder != -1) {
            kill(g_encoder, SIGKILL);
            WaitFor(g_encoder);
        }
        g_encoder = -1;
        g_abandonEncoder.store(-1);
    }
    if (g_wav) fclose(g_wav);
    g_wav = nullptr;
    DropOutput();
    CloseOutput();
    g_abandonable.store(false);
    g_mode = Mode::Off;
    ReportOutputFailure("the recording", g_output.file, why + "; nothing was kept");
}

// The run cannot go on without what it was asked to record.
[[noreturn]] void AbortRun(std::unique_lock<std::mutex>& lock, const std::string& why) {
    Abort(why);
    lock.unlock();
    platform::Exit(platform::kOutputFailedStatus);
}

std::string Duration(double seconds) {
    char text[32];
    const long whole = static_cast<long>(seconds);
    snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

}  // namespace

bool RecordStart(const std::string& file, int mixRate) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_mode != Mode::Off) return false;
    if (mixRate <= 0) {
        Fail(file, "no mixing rate");
        return false;
    }
    g_rate = mixRate;
    std::string why;
    if (!OpenOutput(file, why)) {
        Fail(file, why);
        return false;
    }
    const bool wav = RecordKindOf(file) == RecordKind::Wav;
    if (!(wav ? WavOpen(mixRate, why) : StartVideo(why))) {
        if (g_wav) fclose(g_wav);
        g_wav = nullptr;
        DropOutput();
        CloseOutput();
        Fail(file, why);
        return false;
    }
    g_mode = wav ? Mode::Wav : Mode::Video;
    g_abandonable.store(true);
    return true;
}

void RecordFrame(const uint8_t* rgb320x200) {
    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_mode != Mode::Video) return;
    Queue(g_picture, rgb320x200, kPictureBytes);
    ++g_pictures;
    if (!Pump(kMostPendingPictureBytes)) AbortRun(lock, "ffmpeg stopped taking pictures (see its message above)");
}

void RecordAudio(const int16_t* stereo, int frames) {
    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_mode == Mode::Off || frames <= 0) return;
    const size_t samples = size_t(frames) * 2;
    std::vector<uint8_t> bytes(samples * 2);
    if constexpr (std::endian::native == std::endian::little) {
        memcpy(bytes.data(), stereo, bytes.size());
    } else {
        for (size_t i = 0; i < samples; i++) {
            const uint16_t s = static_cast<uint16_t>(stereo[i]);
            bytes[i * 2] = static_cast<uint8_t>(s);
            bytes[i * 2 + 1] = static_cast<uint8_t>(s >> 8);
        }
    }
    g_audioFrames += static_cast<uint64_t>(frames);
    if (g_mode == Mode::Wav) {
        if (fwrite(bytes.data(), 1, bytes.size(), g_wav) != bytes.size()) AbortRun(lock, strerror(errno));
        return;
    }
    Queue(g_sound, bytes.data(), bytes.size());
    if (!Pump(kMostPendingPictureBytes)) AbortRun(lock, "ffmpeg stopped taking the sound (see its message above)");
}

bool RecordFinish(bool interrupted) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_mode == Mode::Off) return true;
    std::string why;
    bool ok = g_mode == Mode::Wav ? WavClose(why) : FinishVideo(why);
    if (ok) ok = PublishOutput(why);
    g_abandonable.store(false);
    if (!ok) {
        Abort(why);
        return false;
    }
    CloseOutput();
    g_mode = Mode::Off;
    if (interrupted) {
        const double seconds = g_rate > 0 ? double(g_audioFrames) / g_rate : 0;
        fprintf(stderr, "telvo-invite: interrupted; %s holds the show up to then (%s)\n",
                g_output.file.c_str(), Duration(seconds).c_str());
    }
    return true;
}

void RecordAbandon() {
    if (!g_abandonable.load()) return;
    const pid_t encoder = g_abandonEncoder.load();
    if (encoder > 0) kill(encoder, SIGKILL);
    // A nameless output goes with the process; a named temporary is removed.
    if (g_abandonTemporary[0]) unlink(g_abandonTemporary);
    static const char kDropped[] = "telvo-invite: stopped at once; the recording was not kept\n";
    ssize_t ignored = write(STDERR_FILENO, kDropped, sizeof kDropped - 1);
    (void)ignored;
}

}  // namespace studio
