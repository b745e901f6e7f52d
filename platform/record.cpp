// --record FILE: the show as a file.
//
// A name ending in .wav records the sound alone, as 16-bit stereo PCM at the
// mixing rate. Anything else is a video made by ffmpeg in two steps:
//  - while the show runs, every refresh's picture goes raw (rgb24, 320 x 200)
//    down a socket to an ffmpeg that stores it losslessly at its own size,
//    and the sound goes to a WAV file beside it. Both are cheap enough to
//    keep up with a real-time run, so the recording never holds the timer up;
//  - at the end the picture is scaled to 1280 x 960 (4:3, nearest neighbour,
//    so the pixels stay square blocks), encoded as H.264 and muxed with the
//    sound as AAC into FILE, and the temporaries go.
// ffmpeg is started without a shell: the file name reaches it as one
// argument, never as a command line to be interpreted.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/wav_header.h"

extern char** environ;

namespace platform::detail {

namespace {

namespace fs = std::filesystem;

constexpr int kFrameBytes = kScreenWidth * kScreenHeight * 3;
// The descriptor on which ffmpeg reads the frames ("pipe:3").
constexpr int kFrameFd = 3;

enum class Mode { Off, Wav, Video };

std::mutex g_mutex;
Mode g_mode = Mode::Off;
std::string g_file;       // what the viewer asked for
int g_rate = 0;           // the mixing rate, samples a second
FILE* g_wav = nullptr;    // the sound: FILE itself, or the temporary beside the video
std::string g_wavPath;
uint64_t g_audioFrames = 0;
bool g_audioFailed = false;
std::string g_ffmpeg;     // the program found on the PATH
std::string g_tempDir;
std::string g_videoPath;  // the lossless picture stream
int g_frameSocket = -1;
pid_t g_encoder = -1;
bool g_framesFailed = false;

void Fail(const std::string& file, const std::string& why) {
    fprintf(stderr, "telvo-invite: cannot record %s: %s\n", file.c_str(), why.c_str());
    fflush(stderr);
}

bool EndsWithWav(const std::string& file) {
    if (file.size() < 4) return false;
    std::string tail = file.substr(file.size() - 4);
    for (char& c : tail) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return tail == ".wav";
}

// ---------------------------------------------------------------- WAV

bool WavOpen(const std::string& path, int rate) {
    g_wav = fopen(path.c_str(), "wb");
    if (!g_wav) return false;
    g_wavPath = path;
    g_audioFrames = 0;
    g_audioFailed = false;
    uint8_t header[kWavHeaderBytes];
    WavHeader(header, rate, 0);
    return fwrite(header, 1, sizeof header, g_wav) == sizeof header;
}

// Writes the final sizes and closes. False when anything went wrong.
bool WavClose(int rate) {
    if (!g_wav) return false;
    uint8_t header[kWavHeaderBytes];
    WavHeader(header, rate, g_audioFrames);
    bool ok = !g_audioFailed && fflush(g_wav) == 0 && fseek(g_wav, 0, SEEK_SET) == 0 &&
              fwrite(header, 1, sizeof header, g_wav) == sizeof header;
    if (fclose(g_wav) != 0) ok = false;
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

// ffmpeg reads "proto:..." as a protocol and "-..." as an option; "file:"
// and an absolute path make any name just a file.
std::string FfmpegFileArgument(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return "file:" + (ec ? path : absolute.string());
}

// Starts ffmpeg with `args` (without the program name); the child reads
// `frameFd` as descriptor 3 when it is not -1. Standard input and output are
// /dev/null; its messages go to our standard error. Its own process group
// keeps a Ctrl+C on the terminal from cutting the recording off: the show's
// exit closes the stream and lets ffmpeg finish the file.
pid_t Spawn(const std::vector<std::string>& args, int frameFd) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(g_ffmpeg.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (frameFd != -1) posix_spawn_file_actions_adddup2(&actions, frameFd, kFrameFd);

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

// Can FILE be created (or overwritten)? Checked before the show starts, so
// that a wrong name is told at once rather than after the whole run.
bool Writable(const std::string& file, std::string& why) {
    std::error_code ec;
    fs::path p(file);
    if (fs::exists(p, ec)) {
        if (fs::is_directory(p, ec)) {
            why = "it is a directory";
            return false;
        }
        if (access(file.c_str(), W_OK) != 0) {
            why = strerror(errno);
            return false;
        }
        return true;
    }
    fs::path dir = p.parent_path();
    if (dir.empty()) dir = ".";
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        why = strerror(errno);
        return false;
    }
    return true;
}

void RemoveTemporaries() {
    if (g_tempDir.empty()) return;
    std::error_code ec;
    fs::remove_all(g_tempDir, ec);
    g_tempDir.clear();
}

bool StartVideo(const std::string& file) {
    g_ffmpeg = FindOnPath("ffmpeg");
    if (g_ffmpeg.empty()) {
        Fail(file,
             "ffmpeg is not installed (apt-get install ffmpeg), or record the sound alone "
             "with a .wav name");
        return false;
    }
    std::string why;
    if (!Writable(file, why)) {
        Fail(file, why);
        return false;
    }
    // The temporaries go beside FILE, on the disk the viewer chose for the
    // video, rather than in a temporary directory that may live in memory.
    fs::path dir = fs::path(file).parent_path();
    if (dir.empty()) dir = ".";
    std::string pattern = (dir / ".telvo-record-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        Fail(file, std::string("cannot make a temporary directory: ") + strerror(errno));
        return false;
    }
    g_tempDir = pattern;
    g_videoPath = g_tempDir + "/picture.nut";
    if (!WavOpen(g_tempDir + "/sound.wav", g_rate)) {
        Fail(file, std::string("cannot write the sound: ") + strerror(errno));
        if (g_wav) fclose(g_wav);
        g_wav = nullptr;
        RemoveTemporaries();
        return false;
    }

    // A socket rather than a pipe: send() with MSG_NOSIGNAL reports a dead
    // ffmpeg as an error instead of killing the show with SIGPIPE.
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        Fail(file, std::string("cannot connect to ffmpeg: ") + strerror(errno));
        fclose(g_wav);
        g_wav = nullptr;
        RemoveTemporaries();
        return false;
    }
    int childEnd = sockets[1];
    if (childEnd <= kFrameFd) {
        // Out of the way of the child's standard descriptors (which it opens
        // first) and of descriptor 3 (dup2 onto itself would keep
        // close-on-exec set on some systems).
        childEnd = fcntl(sockets[1], F_DUPFD_CLOEXEC, kFrameFd + 1);
        close(sockets[1]);
    }
    // The picture at its own size, as lossless H.264 in RGB, the cheapest
    // lossless coder at hand: the scaling and the real encoding happen once
    // at the end, where no timer waits for them.
    std::vector<std::string> args = {
        "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
        "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "320x200",
        "-framerate", "1193180/17093", "-i", "pipe:3",
        "-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast", "-f", "nut",
        "file:" + g_videoPath};
    g_encoder = Spawn(args, childEnd);
    close(childEnd);
    if (g_encoder == -1) {
        Fail(file, std::string("cannot start ") + g_ffmpeg);
        close(sockets[0]);
        fclose(g_wav);
        g_wav = nullptr;
        RemoveTemporaries();
        return false;
    }
    g_frameSocket = sockets[0];
    g_framesFailed = false;
    return true;
}

// Scales, encodes and muxes the temporaries into FILE.
bool MuxVideo() {
    // The refresh rate is given again rather than read back: the temporary
    // container rounds its time base, and the picture's timing must not
    // drift from the sound's. MP4 and MOV are told to count time in PIT
    // ticks so that every frame lasts exactly 17093 of them (other
    // containers ignore the option).
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                     "-r", "1193180/17093", "-i", "file:" + g_videoPath};
    const bool withSound = g_audioFrames > 0;
    if (withSound) {
        args.insert(args.end(), {"-i", "file:" + g_wavPath, "-map", "0:v:0", "-map", "1:a:0"});
    }
    args.insert(args.end(), {"-vf", "scale=1280:960:flags=neighbor", "-c:v", "libx264",
                             "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
                             "-video_track_timescale", "1193180"});
    if (withSound) args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
    // A name without an extension leaves ffmpeg without a container to
    // choose; it becomes MP4, the container the codecs above are made for.
    if (fs::path(g_file).extension().empty()) args.insert(args.end(), {"-f", "mp4"});
    args.push_back(FfmpegFileArgument(g_file));
    pid_t pid = Spawn(args, -1);
    return pid != -1 && WaitFor(pid) == 0;
}

void FinishVideo() {
    if (g_frameSocket != -1) {
        close(g_frameSocket);  // the end of the stream: ffmpeg closes its file
        g_frameSocket = -1;
    }
    const int encoderStatus = g_encoder != -1 ? WaitFor(g_encoder) : -1;
    g_encoder = -1;
    const bool soundOk = WavClose(g_rate);
    if (encoderStatus != 0 || g_framesFailed) {
        Fail(g_file, "ffmpeg could not store the pictures (see its message above)");
    } else if (!soundOk) {
        Fail(g_file, "the sound could not be written");
    } else {
        if (isatty(STDERR_FILENO)) {
            fprintf(stderr, "telvo-invite: encoding %s ...\n", g_file.c_str());
            fflush(stderr);
        }
        if (!MuxVideo()) Fail(g_file, "ffmpeg could not write it (see its message above)");
    }
    RemoveTemporaries();
}

}  // namespace

bool RecordStart(const std::string& file, int mixRate) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_mode != Mode::Off) return false;
    if (mixRate <= 0) {
        Fail(file, "no mixing rate");
        return false;
    }
    g_file = file;
    g_rate = mixRate;
    if (EndsWithWav(file)) {
        if (!WavOpen(file, mixRate)) {
            Fail(file, strerror(errno));
            if (g_wav) fclose(g_wav);
            g_wav = nullptr;
            return false;
        }
        g_mode = Mode::Wav;
        return true;
    }
    if (!StartVideo(file)) return false;
    g_mode = Mode::Video;
    return true;
}

void RecordFrame(const uint8_t* rgb320x200) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_mode != Mode::Video || g_framesFailed) return;
    const uint8_t* at = rgb320x200;
    size_t left = kFrameBytes;
    while (left > 0) {
        ssize_t n = send(g_frameSocket, at, left, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            g_framesFailed = true;
            Fail(g_file, "ffmpeg stopped taking pictures (see its message above)");
            return;
        }
        at += n;
        left -= static_cast<size_t>(n);
    }
}

void RecordAudio(const int16_t* stereo, int frames) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_mode == Mode::Off || !g_wav || g_audioFailed || frames <= 0) return;
    const size_t samples = size_t(frames) * 2;
    bool ok;
    if constexpr (std::endian::native == std::endian::little) {
        ok = fwrite(stereo, sizeof(int16_t), samples, g_wav) == samples;
    } else {
        std::vector<uint8_t> bytes(samples * 2);
        for (size_t i = 0; i < samples; i++) {
            const uint16_t s = static_cast<uint16_t>(stereo[i]);
            bytes[i * 2] = static_cast<uint8_t>(s);
            bytes[i * 2 + 1] = static_cast<uint8_t>(s >> 8);
        }
        ok = fwrite(bytes.data(), 1, bytes.size(), g_wav) == bytes.size();
    }
    if (!ok) {
        g_audioFailed = true;
        if (g_mode == Mode::Wav) Fail(g_file, strerror(errno));
        return;
    }
    g_audioFrames += static_cast<uint64_t>(frames);
}

void RecordFinish() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_mode == Mode::Wav) {
        if (!WavClose(g_rate) && !g_audioFailed) Fail(g_file, strerror(errno));
    } else if (g_mode == Mode::Video) {
        FinishVideo();
    }
    g_mode = Mode::Off;
}

}  // namespace platform::detail
