// The module player: XM replay over libxmp, one tick at a time from the
// platform's timer, with the sound device and the retrace callback.
//
// The timer asks for a tick ahead of the moment it is heard (by the sound
// device's latency), so libxmp runs a little ahead of the listener. Every
// tick played goes into a short queue with the time it will be heard; the
// status the show reads is the newest tick already heard. That way the
// pictures follow the music the viewer hears, not the music being mixed.
#include "music/player.h"

#include <xmp.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "music/setup_dialog.h"
#include "music/xm_check.h"
#include "platform/platform.h"
#include "runtime/keyboard.h"
#include "runtime/sequence.h"

struct MusicModule {
    xmp_context context = nullptr;
    std::string fileName;
    int32_t length = 0;   // positions in the order list
    int32_t restart = 0;  // where the song goes on after its last position
    int32_t channels = 0;
    int32_t speed = 0;
    int32_t tempo = 0;
    int32_t firstPattern = 0;
};

namespace {

// One tick as the listener will hear it.
struct HeardTick {
    platform::Time heardAt;
    int32_t position, pattern, row, tempo, speed, sync;
    int frames;          // its length in sample frames
    bool startsRow;      // the first tick of its row
};

// Comfortably more ticks than fit in any device latency (a tick lasts at
// least 2.5 / 255 s, about 10 ms).
constexpr int kQueueSize = 64;

}  // namespace

struct SongHandle {
    MusicModule* module = nullptr;
    PlayerStatus status{};
    HeardTick queue[kQueueSize];
    int queueHead = 0;  // oldest tick not yet published
    int queueCount = 0;
    int32_t rowDelay = 0;           // pattern delay (EEx) of the row being mixed
    int32_t sync = -1;              // the last E8x met
    bool lastTickEndedRow = false;  // the tick mixed last was its row's last
    int32_t mixedPosition = 0;      // the position of the tick mixed last
    int32_t pendingJump = -1;       // a position to go to when the row ends
};

SongHandle* PlayerCurrentSong = nullptr;

namespace {

// Error codes of PlayerLoadModule and PlayerFreeModule.
enum LoadError : int {
    kLoadOk = 0,
    kLoadUnreadable = 1,
    kLoadNotXm = 2,
    kLoadOldVersion = 3,
    kLoadTruncated = 4,
    kLoadRefused = 5,
    kNoModule = 6,
};

constexpr int kDefaultMixRate = 44100;
constexpr int kDefaultTempo = 125;
constexpr int kDefaultSpeed = 6;

// XM effects the player looks at itself: E is the extended group, whose
// E8x carries the music's synchronisation value and EEx delays the row.
constexpr uint8_t kEffectExtended = 0x0E;
constexpr uint8_t kExtendedSync = 0x8;
constexpr uint8_t kExtendedPatternDelay = 0xE;

// The settings of the set-up.
enum class DeviceChoice { Undecided, Default, Named, NoSound };
struct Settings {
    DeviceChoice device = DeviceChoice::Undecided;
    std::string deviceName;
    int mixRate = kDefaultMixRate;
    platform::AudioFormat format;
};

Settings g_settings;
bool g_startedUp = false;
bool g_running = false;
SongHandle g_song;
// What a status read shows while no song plays.
PlayerStatus g_idleStatus{0, 0, 0, kDefaultTempo, kDefaultSpeed, -1, 0};

// What the last load attempt said, for the report when nothing can play.
std::string g_lastLoadFile;
std::string g_lastLoadProblem;

void (*g_beforeRetrace)() = nullptr;
void (*g_atRetrace)() = nullptr;
void (*g_inRetrace)() = nullptr;

xmp_frame_info g_frameInfo;  // large; only the timer's context uses it
std::vector<int16_t> g_silence;

// The show reads the record one field at a time without the lock.
void Store(int32_t& field, int32_t value) {
    std::atomic_ref<int32_t>(field).store(value, std::memory_order_relaxed);
}

int IdleTickFrames() { return g_settings.mixRate * 5 / (2 * kDefaultTempo); }

// Publishes the newest queued tick heard by `now`.
void Publish(SongHandle* song, platform::Time now) {
    const HeardTick* newest = nullptr;
    while (song->queueCount > 0 && song->queue[song->queueHead].heardAt <= now) {
        newest = &song->queue[song->queueHead];
        song->queueHead = (song->queueHead + 1) % kQueueSize;
        --song->queueCount;
    }
    if (!newest) return;
    Store(song->status.Position, newest->position);
    Store(song->status.Pattern, newest->pattern);
    Store(song->status.Row, newest->row);
    Store(song->status.Tempo, newest->tempo);
    Store(song->status.Speed, newest->speed);
    Store(song->status.SyncValue, newest->sync);
}

// Moves libxmp to row 0 of `position` from its next tick on. Setting the
// position also forgets a pattern break or position jump (Dxx, Bxx) of the
// row mixed last, which would otherwise take the song away again at the end
// of the new row. libxmp moves only to a position that differs from the one
// playing, so going back to the start of the same position also needs its
// row set.
void JumpTo(SongHandle* song, int32_t position) {
    xmp_set_position(song->module->context, position);
    if (position == song->mixedPosition) xmp_set_row(song->module->context, 0);
}

void Enqueue(SongHandle* song, const HeardTick& tick) {
    if (song->queueCount == kQueueSize) {  // the listener fell far behind: forget the oldest
        song->queueHead = (song->queueHead + 1) % kQueueSize;
        --song->queueCount;
    }
    song->queue[(song->queueHead + song->queueCount) % kQueueSize] = tick;
    ++song->queueCount;
}

// On the first tick of a row: the effects of the row the player acts on.
void ReadRowEffects(SongHandle* song, const xmp_frame_info& info) {
    song->rowDelay = 0;
    xmp_module_info moduleInfo;
    xmp_get_module_info(song->module->context, &moduleInfo);
    const xmp_module* mod = moduleInfo.mod;
    if (!mod || info.pattern < 0 || info.pattern >= mod->pat) return;
    const xmp_pattern* pattern = mod->xxp[info.pattern];
    if (info.row < 0 || info.row >= pattern->rows) return;
    for (int channel = 0; channel < mod->chn; ++channel) {
        const xmp_event& event = mod->xxt[pattern->index[channel]]->event[info.row];
        if (event.fxt != kEffectExtended) continue;
        if (event.fxp >> 4 == kExtendedSync) song->sync = event.fxp & 0x0F;
        if (event.fxp >> 4 == kExtendedPatternDelay) song->rowDelay = event.fxp & 0x0F;
    }
}

// A tick of silence, for when there is nothing to mix: the timer still
// needs a tick length.
int PlaySilence() {
    int frames = IdleTickFrames();
    g_silence.assign(static_cast<size_t>(frames) * 2, 0);
    platform::AudioWrite(g_silence.data(), frames);
    return frames;
}

// The music tick, called by the platform's timer holding the interrupt lock.
int MusicTick(platform::Time heardAt) {
    SongHandle* song = PlayerCurrentSong;
    if (!song) return PlaySilence();
    xmp_context context = song->module->context;
    int frames = 0;
    if (xmp_play_frame(context) == 0) {
        xmp_get_frame_info(context, &g_frameInfo);
        const xmp_frame_info& info = g_frameInfo;
        frames = info.buffer_size / 4;
        if (frames > 0) platform::AudioWrite(static_cast<const int16_t*>(info.buffer), frames);
        song->mixedPosition = info.pos;
        if (info.frame == 0) ReadRowEffects(song, info);
        // libxmp counts the ticks of a delayed row on past the speed.
        song->lastTickEndedRow = info.frame + 1 >= info.speed * (1 + song->rowDelay);
        // libxmp jumps at the very next tick; a jump asked for mid-row waits
        // until the row is over.
        if (song->lastTickEndedRow && song->pendingJump >= 0) {
            JumpTo(song, song->pendingJump);
            song->pendingJump = -1;
        }
        Enqueue(song, HeardTick{heardAt, info.pos, info.pattern, info.row, info.bpm, info.speed,
                                song->sync, frames > 0 ? frames : IdleTickFrames(), info.frame == 0});
    }
    if (frames <= 0) frames = PlaySilence();
    // The hook runs ahead of the listener by the device latency; in virtual
    // runs the latency is 0 and the tick is heard now.
    platform::Time now = platform::Now();
    platform::Time heardBy = heardAt - platform::AudioLatency();
    Publish(song, now > heardBy ? now : heardBy);
    return frames;
}

void RetraceChain() {
    if (g_beforeRetrace) g_beforeRetrace();
    if (g_atRetrace) g_atRetrace();
    if (g_inRetrace) g_inRetrace();
}

void StopSong() {
    MusicModule* module;
    {
        platform::InterruptsOff off;
        module = g_song.module;
        PlayerCurrentSong = nullptr;
    }
    platform::SetMusicHook(nullptr, 0);
    platform::InterruptsOff off;
    if (module) xmp_end_player(module->context);
    g_song.module = nullptr;
}

// Everything that makes sound or calls the show back stops; what is
// allocated stays, since the process is about to end.
void Silence() {
    {
        platform::InterruptsOff off;
        PlayerCurrentSong = nullptr;
    }
    platform::SetMusicHook(nullptr, 0);
    platform::SetRetraceHook(nullptr);
    platform::AudioClose();
}

// The framework's forced exit (a missing font, an exhausted pool) ends the
// program without PlayerClose: no sound may keep playing.
void ForcedExit() { Silence(); }

[[noreturn]] void PlayerFailure(const std::string& message) {
    Silence();
    if (KeyboardInstalled) RestoreKeyboard();
    platform::ErrorPrintf("Player Error: %s\n", message.c_str());
    platform::Exit(255);
}

int RefuseLoad(int code, const std::string& problem) {
    g_lastLoadProblem = problem;
    return code;
}

}  // namespace

void PlayerStartup() {
    g_settings = Settings{};
    g_startedUp = true;
}

int PlayerConfigure() {
    const platform::Settings& options = platform::GetSettings();
    if (!options.sound.empty() || !platform::TerminalIsInteractive()) {
        // Chosen on the command line, or nobody to ask: take it without asking.
        if (options.sound == "none") {
            g_settings.device = DeviceChoice::NoSound;
        } else if (options.sound.empty() || options.sound == "auto") {
            g_settings.device = DeviceChoice::Default;
        } else {
            g_settings.device = DeviceChoice::Named;
            g_settings.deviceName = options.sound;
        }
        return 1;
    }

    // The device list starts with the system's default device (the
    // detected one); "No Sound" is always there, last, and ends the dialog
    // since it needs no rate and no mode. Without any device it is the
    // only entry, and the dialog says why.
    std::string whyNone;
    std::vector<std::string> devices = platform::AudioDeviceNames(&whyNone);
    SetupList deviceList;
    deviceList.title = "Sound device";
    deviceList.items = devices;
    deviceList.items.push_back("No Sound");
    deviceList.finalItem = static_cast<int>(devices.size());
    if (devices.empty()) deviceList.note = "No sound device found: " + whyNone + ".";

    static const int kRates[] = {11025, 22050, 32000, 44100, 48000};
    SetupList rateList;
    rateList.title = "Mixing rate";
    for (int rate : kRates) {
        if (rate == g_settings.mixRate) rateList.selected = static_cast<int>(rateList.items.size());
        rateList.items.push_back(std::to_string(rate) + " Hz");
    }

    struct Mode {
        const char* name;
        int bits, channels;
    };
    // 16-bit stereo first: what the device gets when the mode is left to it
    // (SDL converts to whatever the hardware really takes).
    static const Mode kModes[] = {
        {"16-bit stereo", 16, 2}, {"16-bit mono", 16, 1}, {"8-bit stereo", 8, 2}, {"8-bit mono", 8, 1}};
    SetupList modeList;
    modeList.title = "Output mode";
    for (const Mode& mode : kModes) modeList.items.push_back(mode.name);

    std::vector<SetupList> lists{deviceList, rateList, modeList};
    bool confirmed = RunSetupDialog("Sound System configuration", lists);

    // A cancelled list keeps its preselected (detected) entry.
    int device = lists[0].selected;
    if (device >= static_cast<int>(devices.size())) {
        g_settings.device = DeviceChoice::NoSound;
    } else if (device == 0) {
        g_settings.device = DeviceChoice::Default;
    } else {
        g_settings.device = DeviceChoice::Named;
        g_settings.deviceName = devices[device];
    }
    g_settings.mixRate = kRates[lists[1].selected];
    g_settings.format.rate = g_settings.mixRate;
    g_settings.format.bits = kModes[lists[2].selected].bits;
    g_settings.format.channels = kModes[lists[2].selected].channels;
    return confirmed ? 1 : 0;
}

void PlayerInit() {
    if (!g_startedUp) PlayerFailure("the player was started without its defaults");
    if (g_running) PlayerFailure("the player is already running");
    if (g_settings.mixRate < XMP_MIN_SRATE || g_settings.mixRate > XMP_MAX_SRATE)
        PlayerFailure("mixing rate " + std::to_string(g_settings.mixRate) + " Hz is not supported");
    g_settings.format.rate = g_settings.mixRate;

    // A virtual run never touches a real device: its sound goes only to the
    // recording. A device that does not open leaves the show silent, with
    // the same timing, since the ticks are mixed all the same.
    if (!platform::GetSettings().virtualClock) {
        switch (g_settings.device) {
            case DeviceChoice::Undecided:
            case DeviceChoice::Default:
                platform::AudioOpen("", g_settings.format);
                break;
            case DeviceChoice::Named:
                platform::AudioOpen(g_settings.deviceName, g_settings.format);
                break;
            case DeviceChoice::NoSound:
                break;
        }
    }
    ForcedExitHook = ForcedExit;
    g_running = true;
}

void PlayerSyncToRetrace(int32_t frameTicks, void (*beforeRetrace)(), void (*atRetrace)(),
                         void (*inRetrace)()) {
    // The platform's refresh is FrameTicks long, as the show's screen was;
    // the argument is kept for the call's shape.
    (void)frameTicks;
    {
        platform::InterruptsOff off;
        g_beforeRetrace = beforeRetrace;
        g_atRetrace = atRetrace;
        g_inRetrace = inRetrace;
    }
    if (!beforeRetrace && !atRetrace && !inRetrace) {
        platform::SetRetraceHook(nullptr);
    } else if (!atRetrace && !inRetrace) {
        platform::SetRetraceHook(beforeRetrace);  // the usual case, without the detour
    } else {
        platform::SetRetraceHook(RetraceChain);
    }
}

int PlayerLoadModule(const char* fileName, int addSamples, void (*sampleCallback)(),
                     MusicModule** module) {
    // Samples live in libxmp's own mixer: there is no card memory to hand
    // them to, so addSamples changes nothing.
    (void)addSamples;
    g_lastLoadFile = fileName ? fileName : "";
    if (!fileName || !module) return RefuseLoad(kNoModule, "no file named");

    std::vector<uint8_t> bytes;
    std::string problem;
    if (!ReadModuleFile(fileName, bytes, problem)) return RefuseLoad(kLoadUnreadable, problem);
    switch (CheckXmLayout(bytes.data(), bytes.size())) {
        case XmCheck::Complete: break;
        case XmCheck::NotXm: return RefuseLoad(kLoadNotXm, "is not an Extended Module");
        case XmCheck::OldVersion:
            return RefuseLoad(kLoadOldVersion, "is an Extended Module older than version 1.04");
        case XmCheck::Truncated: return RefuseLoad(kLoadTruncated, "ends too early");
    }

    xmp_context context = xmp_create_context();
    if (!context) return RefuseLoad(kLoadRefused, "no memory for the module");
    if (xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())) != 0) {
        xmp_free_context(context);
        return RefuseLoad(kLoadRefused, "cannot be played");
    }
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    auto* loaded = new MusicModule;
    loaded->context = context;
    loaded->fileName = fileName;
    loaded->length = info.mod->len;
    loaded->restart = info.mod->rst < info.mod->len ? info.mod->rst : 0;
    loaded->channels = info.mod->chn;
    loaded->speed = info.mod->spd;
    loaded->tempo = info.mod->bpm;
    loaded->firstPattern = info.mod->len > 0 ? info.mod->xxo[0] : 0;
    if (sampleCallback)
        for (int i = 0; i < info.mod->smp; ++i) sampleCallback();
    *module = loaded;
    g_lastLoadProblem.clear();
    platform::SongLoaded(loaded->length);
    return kLoadOk;
}

void PlayerPlayModule(MusicModule* module, int effectChannels) {
    // No channels are reserved for sound effects: the show has none.
    (void)effectChannels;
    if (!module) {
        std::string message = "no module to play";
        if (!g_lastLoadFile.empty() && !g_lastLoadProblem.empty())
            message += ": " + g_lastLoadFile + " " + g_lastLoadProblem;
        PlayerFailure(message);
    }
    if (!g_running) PlayerFailure("the player is not running");
    if (PlayerCurrentSong) PlayerFailure("a song is already playing");
    if (module->length <= 0) PlayerFailure(module->fileName + " has an empty song");
    if (xmp_start_player(module->context, g_settings.mixRate, 0) != 0)
        PlayerFailure("cannot start the song of " + module->fileName);

    {
        platform::InterruptsOff off;
        SongHandle& song = g_song;
        song = SongHandle{};
        song.module = module;
        song.status = PlayerStatus{0,  module->firstPattern, 0, module->tempo, module->speed, -1,
                                   module->channels};
        PlayerCurrentSong = &song;
    }
    platform::SetMusicHook(MusicTick, g_settings.mixRate);
}

int PlayerGetStatus(SongHandle* song, PlayerStatus** status) {
    platform::Charge(platform::Cost::StatusRead);
    platform::InterruptsOff off;
    if (!song) {
        *status = &g_idleStatus;
        return 0;
    }
    Publish(song, platform::Now());
    *status = &song->status;
    return 0;
}

// Where the mixing stands against the end of the row being heard.
enum class MixedPast {
    Nothing,        // the heard row is still being mixed
    IntoTheTarget,  // past its end, into row 0 of the position asked for
    TakenBack,      // past its end elsewhere: the mixing now starts after it
};

// With a sound device the mixing runs ahead of the listener, and may have
// passed the end of the row still being heard. That row is the one that
// finishes before a jump, as the status says. Mixed past it into row 0 of
// the position asked for (keypad plus at a pattern's end), the song is where
// it should be already. Past it elsewhere, what was mixed of the rows after
// it is taken back, as far as the device has not taken it yet, and the
// mixing goes on from the heard row's end. The status never shows those rows:
// a fragment the device had already taken sounds, but a key held meanwhile
// must not see a position it did not ask for.
MixedPast RewindToHeardRowEnd(SongHandle* song, int32_t target) {
    Publish(song, platform::Now());
    int firstNewRow = -1;
    for (int i = 0; i < song->queueCount && firstNewRow < 0; ++i)
        if (song->queue[(song->queueHead + i) % kQueueSize].startsRow) firstNewRow = i;
    if (firstNewRow < 0) return MixedPast::Nothing;
    const HeardTick& next = song->queue[(song->queueHead + firstNewRow) % kQueueSize];
    if (next.position == target && next.row == 0) return MixedPast::IntoTheTarget;
    int64_t frames = 0;
    for (int i = firstNewRow; i < song->queueCount; ++i)
        frames += song->queue[(song->queueHead + i) % kQueueSize].frames;
    platform::RewindMusic(frames);
    song->queueCount = firstNewRow;
    return MixedPast::TakenBack;
}

int PlayerSetPosition(SongHandle* song, int32_t position) {
    platform::InterruptsOff off;
    if (!song || song != PlayerCurrentSong) return 0;
    const MusicModule* module = song->module;
    int32_t target = position;
    if (target < 0) target = module->length - 1;
    if (target >= module->length) target = module->restart;
    switch (RewindToHeardRowEnd(song, target)) {
        case MixedPast::Nothing: break;
        case MixedPast::IntoTheTarget: song->pendingJump = -1; return 0;
        case MixedPast::TakenBack: song->lastTickEndedRow = true; break;
    }
    if (song->lastTickEndedRow) {
        // The row is over already: the next tick starts the new position.
        JumpTo(song, target);
        song->pendingJump = -1;
    } else {
        song->pendingJump = target;
    }
    return 0;
}

void PlayerStopModule(MusicModule* module) {
    if (!module || !PlayerCurrentSong || PlayerCurrentSong->module != module)
        PlayerFailure("no song of this module is playing");
    StopSong();
}

int PlayerFreeModule(MusicModule* module) {
    if (!module) return kNoModule;
    if (g_song.module == module) StopSong();
    xmp_release_module(module->context);
    xmp_free_context(module->context);
    delete module;
    return kLoadOk;
}

void PlayerClose() {
    if (PlayerCurrentSong) StopSong();
    platform::SetRetraceHook(nullptr);
    {
        platform::InterruptsOff off;
        g_beforeRetrace = g_atRetrace = g_inRetrace = nullptr;
    }
    platform::AudioClose();
    if (ForcedExitHook == ForcedExit) ForcedExitHook = nullptr;
    g_running = false;
    g_startedUp = false;
}
