// What the music tests share: a virtual, silent platform, songs written to
// files, and a song played from start-up to close.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "music/player.h"
#include "platform/platform.h"
#include "tests/music_xm_writer.h"
#include "tests/virtual_platform.h"

namespace musictest {

// Once per process (a threadsafe death test's child starts afresh).
inline void EnsurePlatform() {
    static bool done = false;
    if (done) return;
    studio::Init(testsupport::VirtualOptions());
    done = true;
}

inline std::string TempFile(const std::string& name) {
    return testing::TempDir() + "music_" + std::to_string(getpid()) + "_" + name;
}

inline std::string WriteSong(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = TempFile(name);
    EXPECT_TRUE(xmtest::WriteFile(path, bytes)) << path;
    return path;
}

inline PlayerStatus Status() {
    PlayerStatus* status = nullptr;
    EXPECT_EQ(PlayerGetStatus(PlayerCurrentSong, &status), 0);
    return *status;
}

// A song played through the whole life of the player, as the show does it.
class PlayedSong {
  public:
    explicit PlayedSong(const xmtest::Song& song, void (*retrace)() = nullptr) {
        EnsurePlatform();
        path_ = WriteSong("played.xm", xmtest::Build(song));
        PlayerStartup();
        PlayerConfigure();
        PlayerInit();
        if (retrace) PlayerSyncToRetrace(FrameTicks, retrace, nullptr, nullptr);
        EXPECT_EQ(PlayerLoadModule(path_.c_str(), 1, nullptr, &module_), 0);
        startedAt_ = platform::Now();
        PlayerPlayModule(module_, 0);
    }
    ~PlayedSong() {
        PlayerStopModule(module_);
        EXPECT_EQ(PlayerFreeModule(module_), 0);
        PlayerClose();
        unlink(path_.c_str());
    }
    platform::Time startedAt() const { return startedAt_; }

  private:
    std::string path_;
    MusicModule* module_ = nullptr;
    platform::Time startedAt_ = 0;
};

}  // namespace musictest
