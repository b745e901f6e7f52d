// The file browser: the cursor and the scrolling, the chosen path with its
// directory prefix, the window on the debug console, Esc, and the limits.
//
// Keys reach the browser as they do in the show: through the installed
// keyboard handler, one byte at a time, from the platform's timer context
// while the browser's loop polls.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "runtime/browser.h"
#include "runtime/debugcon.h"
#include "runtime/keyboard.h"
#include "runtime/sequence.h"
#include "runtime_test_support.h"

namespace {

// The keyboard for these tests: one scripted byte per tick of the framework's
// timer, about 65 passes of the browser's loop apart. When the script runs
// out, Esc follows, so that a browser that missed its last key still returns
// and the test can say so.
std::vector<uint8_t> g_script;
size_t g_nextKey = 0;
bool g_scriptRanOut = false;

void DeliverNextKey() {
    platform::KeyboardVector vector = platform::GetKeyboardVector();
    if (vector == nullptr) return;
    if (g_nextKey < g_script.size()) {
        vector(g_script[g_nextKey++]);
    } else if (!g_scriptRanOut) {
        g_scriptRanOut = true;
        vector(kScanEsc);
    }
}

constexpr int64_t kKeyTimerDivisor = 8192;

std::vector<uint8_t> Repeat(uint8_t code, int times) { return std::vector<uint8_t>(times, code); }

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtimetest::InitPlatformOnce();
        runtimetest::ResetFramework();
        ClearDebugConsole();
        InstallKeyboard();
    }
    void TearDown() override {
        RestoreKeyboard();
        platform::SetFrameworkTimer(nullptr, 65536);
        runtimetest::ResetFramework();
    }

    // Runs the browser with `script` on the keyboard and `initial` already in
    // LastScanCode, as the key that opened it would be.
    std::optional<std::string> Browse(const std::string& mask, const std::vector<uint8_t>& script,
                                      uint8_t initial = 0) {
        g_script = script;
        g_nextKey = 0;
        g_scriptRanOut = false;
        LastScanCode = initial;
        platform::SetFrameworkTimer(DeliverNextKey, kKeyTimerDivisor);
        std::optional<std::string> chosen = BrowseFiles(mask.c_str());
        platform::SetFrameworkTimer(nullptr, 65536);
        EXPECT_FALSE(g_scriptRanOut) << "the browser did not return on the script's last key";
        EXPECT_EQ(g_nextKey, g_script.size());
        EXPECT_EQ(LastScanCode.load(), 0);
        return chosen;
    }

    void MakeFiles(const std::string& directory, int count) {
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "PIC%03d.PCX", i);
            dir.Write(directory + name, "x");
        }
    }

    // Characters of the console from (column, row).
    static std::string Text(int column, int row, int length) {
        std::string text;
        for (int i = 0; i < length; ++i)
            text += static_cast<char>(DebugConsole()[(row * kConsoleColumns + column + i) * 2]);
        return text;
    }
    static std::string Padded(const std::string& name) {
        std::string text = name.substr(0, 12);
        return text + std::string(12 - text.size(), ' ');
    }

    runtimetest::ScratchDirectory dir;
};

TEST_F(BrowserTest, CursorKeysMoveTheHighlightAndScrollTheWindow) {
    struct Case {
        const char* label;
        int files;
        uint8_t initial;
        std::vector<uint8_t> script;
        int chosen;  // index into the directory's order, -1 = cancelled
        int top, row;
    };
    const Case cases[] = {
        {"down 11 times in 12 files", 12, 0, Repeat(kScanDown, 11) + std::vector<uint8_t>{kScanEnter}, 11, 3, 8},
        {"down on the last name", 12, 0, Repeat(kScanDown, 14) + std::vector<uint8_t>{kScanEnter}, 11, 3, 8},
        {"up on the first name", 12, 0, {kScanUp, kScanUp, kScanEnter}, 0, 0, 0},
        {"back up past the window's first line", 12, 0,
         Repeat(kScanDown, 11) + Repeat(kScanUp, 9) + std::vector<uint8_t>{kScanEnter}, 2, 2, 0},
        {"down past a short list", 3, 0, Repeat(kScanDown, 5) + std::vector<uint8_t>{kScanEnter}, 2, 0, 2},
        {"one name", 1, 0, {kScanDown, kScanUp, kScanDown, kScanEnter}, 0, 0, 0},
        // The L that opened the browser and its release are shown and ignored.
        {"the opening key", 12, kScanL, {kScanL + 128, kScanDown, kScanDown + 128, kScanEnter}, 1, 0, 1},
        // Grey cursor keys: the prefix, then the keypad key's code.
        {"grey cursor keys", 12, 0, {0xE0, kScanDown, 0xE0, kScanDown + 128, 0xE0, kScanDown, 0xE0, kScanUp, kScanEnter},
         1, 0, 1},
        {"Esc", 12, 0, {kScanDown, kScanEsc}, -1, 0, 1},
        {"Esc at once", 12, 0, {kScanEsc}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(dir.path() / "list");
        MakeFiles("list/", c.files);
        ClearDebugConsole();
        std::vector<std::string> names = platform::FindFiles("list", "*.PCX");
        ASSERT_EQ(names.size(), static_cast<size_t>(c.files));

        std::optional<std::string> chosen = Browse("list/*.PCX", c.script, c.initial);
        if (c.chosen < 0) {
            EXPECT_EQ(chosen, std::nullopt);
        } else {
            EXPECT_EQ(chosen, "list/" + names[c.chosen]);
        }
        // The window as the last pass drew it.
        for (int line = 0; line < 9; ++line) {
            std::string expected = std::string(13, ' ') + " ";
            if (c.top + line < c.files) {
                std::string name = Padded(names[c.top + line]);
                expected = line == c.row ? "\x1A" + name + "\x1B" : " " + name + " ";
            }
            EXPECT_EQ(Text(61, line + 1, 14), expected) << "window line " << line;
        }
        EXPECT_EQ(Text(61, 11, 14), " " + Padded(names[c.top + c.row]) + " ");
    }
}

TEST_F(BrowserTest, WindowTextIsExact) {
    dir.Write("B.PCX", "b");
    dir.Write("A.PCX", "a");
    dir.Write("NOTES.TXT", "not listed");
    std::vector<std::string> names = platform::FindFiles("", "*.PCX");
    ASSERT_EQ(names.size(), 2u);
    std::string first = Padded(names[0]), second = Padded(names[1]);

    std::optional<std::string> chosen = Browse("*.PCX", {kScanDown, kScanEsc});
    EXPECT_EQ(chosen, std::nullopt);

    const std::string bar = "\xB3", blank(14, ' ');
    const std::string expected[13] = {
        "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5.PCX\xC6\xB8",
        bar + " " + first + " " + bar,
        bar + "\x1A" + second + "\x1B" + bar,
        bar + blank + bar,
        bar + blank + bar,
        bar + blank + bar,
        bar + blank + bar,
        bar + blank + bar,
        bar + blank + bar,
        bar + blank + bar,
        "\xC6\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5",
        bar + " " + second + " " + bar,
        "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9",
    };
    for (int row = 0; row < 13; ++row) {
        EXPECT_EQ(Text(60, row, 16), expected[row]) << "row " << row;
        // Nothing on either side of the window.
        EXPECT_EQ(Text(56, row, 4), "    ") << "row " << row;
        EXPECT_EQ(Text(76, row, 4), "    ") << "row " << row;
    }
    EXPECT_EQ(Text(60, 13, 16), std::string(16, ' '));
    // The last code shown: the cursor key was consumed, so 0 followed it.
    EXPECT_EQ(Text(10, 10, 5), "    0");
}

TEST_F(BrowserTest, TheKeyCodeIsShownAtColumn10Row10) {
    MakeFiles("", 2);
    Browse("*.PCX", {kScanL + 128, kScanEnter}, kScanL);
    EXPECT_EQ(Text(10, 10, 5), "  166");
}

TEST_F(BrowserTest, TitleShowsTheMasksExtension) {
    struct Case {
        const char* mask;
        const char* title;  // the 16 columns of row 0
    };
    const Case cases[] = {
        {"*.PCX", "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5.PCX\xC6\xB8"},
        {"C:\\IMG\\*.PCX", "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5.PCX\xC6\xB8"},
        {"*.X", "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5.X  \xC6\xB8"},
        {"*", "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5.   \xC6\xB8"},
        // The search from the end stops at the directory's backslash.
        {"C:\\IMG.OLD\\*", "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5.   \xC6\xB8"},
        {"pics.d/*", "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5.   \xC6\xB8"},
        // Position 0 is never examined.
        {".PCX", "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5.   \xC6\xB8"},
        // Longer than a DOS extension: cut, so that the frame stays whole.
        {"*.JPEG", "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5.JPE\xC6\xB8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        ClearDebugConsole();
        Browse(c.mask, {kScanEsc});
        EXPECT_EQ(Text(60, 0, 16), c.title);
        EXPECT_EQ(Text(76, 0, 1), " ");
    }
}

TEST_F(BrowserTest, TheDirectoryPrefixOfTheMaskComesBackWithTheName) {
    dir.Write("C:/IMG/A.PCX", "a");
    dir.Write("C:/IMG/B.PCX", "b");
    dir.Write("C:/Z.PCX", "z");
    dir.Write("pics/one.pcx", "1");
    dir.Write("pics/TWO.PCX", "2");
    std::vector<std::string> dosNames = platform::FindFiles("C:/IMG", "*.PCX");
    std::vector<std::string> unixNames = platform::FindFiles(dir.path().string() + "/pics", "*.PCX");
    ASSERT_EQ(dosNames.size(), 2u);
    ASSERT_EQ(unixNames.size(), 2u);
    const std::string unixPrefix = dir.path().string() + "/pics/";

    struct Case {
        std::string mask;
        std::vector<uint8_t> script;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"C:\\IMG\\*.PCX", {kScanEnter}, "C:\\IMG\\" + dosNames[0]},
        {"C:\\IMG\\*.PCX", {kScanDown, kScanEnter}, "C:\\IMG\\" + dosNames[1]},
        {"C:\\IMG\\*.PCX", {kScanEsc}, std::nullopt},
        {unixPrefix + "*.PCX", {kScanDown, kScanEnter}, unixPrefix + unixNames[1]},
        // A drive alone ends the prefix too.
        {"C:*.PCX", {kScanDown, kScanEnter}, "C:Z.PCX"},
        // Nothing matches, or the directory is not there: Enter gives the
        // prefix alone.
        {"C:\\IMG\\*.GIF", {kScanDown, kScanEnter}, "C:\\IMG\\"},
        {"C:\\NOWHERE\\*.PCX", {kScanEnter}, "C:\\NOWHERE\\"},
        {"*.GIF", {kScanEnter}, ""},
        {"*.GIF", {kScanEsc}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(Browse(c.mask, c.script), c.chosen);
    }
}

TEST_F(BrowserTest, AnEmptyListShowsNoNames) {
    MakeFiles("", 3);
    std::memset(DebugConsole(), 'q', kConsoleColumns * kConsoleRows * 2);
    EXPECT_EQ(Browse("*.GIF", {kScanDown, kScanEnter}), "");
    for (int row = 1; row <= 9; ++row) EXPECT_EQ(Text(61, row, 14), std::string(14, ' ')) << row;
    EXPECT_EQ(Text(61, 11, 14), std::string(14, ' '));
}

TEST_F(BrowserTest, WithHerculesOffNothingIsDrawnButTheKeysStillWork) {
    MakeFiles("", 4);
    std::vector<std::string> names = platform::FindFiles("", "*.PCX");
    HerculesEnabled = 0;
    std::vector<uint8_t> before(DebugConsole(), DebugConsole() + kConsoleColumns * kConsoleRows * 2);
    EXPECT_EQ(Browse("*.PCX", {kScanDown, kScanDown, kScanUp, kScanEnter}), names[1]);
    EXPECT_EQ(std::vector<uint8_t>(DebugConsole(), DebugConsole() + kConsoleColumns * kConsoleRows * 2), before);
}

TEST_F(BrowserTest, LongNamesAreShownCutButReturnedWhole) {
    dir.Write("ALONGERNAME12345.PCX", "x");
    EXPECT_EQ(Browse("*.PCX", {kScanEnter}), "ALONGERNAME12345.PCX");
    EXPECT_EQ(Text(61, 1, 14), "\x1A" "ALONGERNAME1" "\x1B");
    EXPECT_EQ(Text(61, 11, 14), " ALONGERNAME1 ");
    EXPECT_EQ(Text(75, 1, 1), "\xB3");
}

TEST_F(BrowserTest, TheListHoldsAtMost499Names) {
    MakeFiles("", 505);
    std::vector<std::string> names = platform::FindFiles("", "*.PCX");
    ASSERT_EQ(names.size(), 505u);
    std::optional<std::string> chosen = Browse("*.PCX", Repeat(kScanDown, 520) + std::vector<uint8_t>{kScanEnter});
    EXPECT_EQ(chosen, names[498]);
    EXPECT_EQ(Text(61, 1, 14), " " + Padded(names[490]) + " ");
    EXPECT_EQ(Text(61, 9, 14), "\x1A" + Padded(names[498]) + "\x1B");
}

}  // namespace
