// The encoder's settings for each form, chosen by measuring a title minute
// and a page minute against the frames themselves (the README has the
// table): H.264 in 4:2:0 at twice the size with nearest-neighbour pixels is
// what sites and ordinary players take; at the fastest preset and a low
// CRF it keeps an SSIM of 0.98 even on the turning texture of the pages,
// at several times real time. The compact form spends CPU on a slower
// preset to come to a twentieth of the size; the lossless one keeps the
// frames' RGB exactly, at their own size.
#include "studio/encodings.h"

namespace studio {

namespace {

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

}  // namespace

std::vector<std::string> EncoderArguments(const Options& options, RecordKind kind, int mixRate,
                                          const std::string& pictures, const std::string& sound,
                                          const std::string& output) {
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
                             "-framerate", rate, "-i", pictures});
    args.insert(args.end(), known.begin(), known.end());
    args.insert(args.end(), {
        "-f", "s16le", "-sample_rate", std::to_string(mixRate), "-channels", "2",
        "-i", sound,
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
    args.insert(args.end(), {"-f", MuxerFor(kind), output});
    return args;
}

}  // namespace studio
