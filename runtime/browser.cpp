// The image file browser: a small window on the debug monitor that lists the
// files matching a mask and lets the viewer pick one with the cursor keys,
// Enter and Esc, while the music goes on.
#include "runtime/browser.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/debugcon.h"
#include "runtime/keyboard.h"
#include "runtime/sequence.h"

namespace {

constexpr int kWindowColumn = 60;
constexpr int kListColumn = 61;
constexpr int kVisibleLines = 9;
constexpr int kStatusRow = 11;
constexpr int kKeyColumn = 10;
constexpr int kKeyRow = 10;
// The list had room for 500 entries with its empty end mark; further matches
// are left out.
constexpr size_t kMaxNames = 499;
// A DOS name: 8 characters, a dot and 3. Longer names are shown cut, but the
// whole name is what the browser returns.
constexpr int kNameColumns = 12;

constexpr char kArrowRight = '\x1A';
constexpr char kArrowLeft = '\x1B';

// The mask may come as a DOS path ("C:\IMG\*.PCX") or as a path of this
// system ("/tmp/img/*.PCX"); both separators end the directory part.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The text after the last dot, when the search from the end meets a dot
// before any separator. Position 0 is never examined.
std::string TitleExtension(const std::string& mask) {
    for (size_t i = mask.size(); i-- > 1;) {
        if (mask[i] == '.') return mask.substr(i + 1);
        if (IsSeparator(mask[i])) break;
    }
    return "";
}

// The start of the mask up to and including its last colon or separator, or
// nothing. Position 0 is never examined.
size_t PrefixLength(const std::string& mask) {
    for (size_t i = mask.size(); i-- > 1;)
        if (mask[i] == ':' || IsSeparator(mask[i])) return i + 1;
    return 0;
}

// The directory to search, as this system names it: DOS backslashes become
// slashes, so "C:\IMG\" is searched as the directory "C:/IMG/".
std::string SearchDirectory(const std::string& prefix) {
    std::string directory = prefix;
    for (char& c : directory)
        if (c == '\\') c = '/';
    return directory;
}

void DrawWindow(const std::string& extension) {
    // Masks are DOS patterns, whose extensions have at most 3 characters; a
    // longer one is cut so that the frame keeps its 16 columns.
    char title[32];
    std::snprintf(title, sizeof title, "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5.%-3.3s\xC6\xB8", extension.c_str());
    DebugPrint(kWindowColumn, 0, title);
    for (int row = 1; row <= 9; ++row) DebugPrint(kWindowColumn, row, "\xB3              \xB3");
    DebugPrint(kWindowColumn, 10, "\xC6\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB5");
    DebugPrint(kWindowColumn, 11, "\xB3              \xB3");
    DebugPrint(kWindowColumn, 12, "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
}

struct Cursor {
    size_t row = 0;  // highlighted line of the window, 0..8
    size_t top = 0;  // list entry in the window's first line
};

bool HasName(const std::vector<std::string>& names, size_t index) { return index < names.size(); }

void MoveUp(Cursor& cursor) {
    if (cursor.row > 0)
        --cursor.row;
    else if (cursor.top > 0)
        --cursor.top;
}

void MoveDown(Cursor& cursor, const std::vector<std::string>& names) {
    if (cursor.row < kVisibleLines - 1) {
        if (HasName(names, cursor.top + cursor.row + 1)) ++cursor.row;
    } else if (HasName(names, cursor.top + kVisibleLines)) {
        ++cursor.top;
    }
}

void DrawList(const Cursor& cursor, const std::vector<std::string>& names) {
    char line[32];
    size_t i = 0;
    for (; i < kVisibleLines && HasName(names, cursor.top + i); ++i) {
        bool highlighted = i == cursor.row;
        std::snprintf(line, sizeof line, "%c%-*.*s%c", highlighted ? kArrowRight : ' ', kNameColumns,
                      kNameColumns, names[cursor.top + i].c_str(), highlighted ? kArrowLeft : ' ');
        DebugPrint(kListColumn, static_cast<int>(i) + 1, line);
    }
    for (; i < kVisibleLines; ++i) DebugPrint(kListColumn, static_cast<int>(i) + 1, "             ");
    const char* chosen = HasName(names, cursor.top + cursor.row) ? names[cursor.top + cursor.row].c_str() : "";
    std::snprintf(line, sizeof line, " %-*.*s ", kNameColumns, kNameColumns, chosen);
    DebugPrint(kListColumn, kStatusRow, line);
}

}  // namespace

std::optional<std::string> BrowseFiles(const char* mask) {
    std::string text(mask);
    size_t prefixLength = PrefixLength(text);
    std::string prefix = text.substr(0, prefixLength);

    // The viewer must see what the keys do; with the console switched off
    // there is nothing to see, so the monitor stays as it is.
    if (HerculesEnabled != 0) platform::ShowMonitor();
    DrawWindow(TitleExtension(text));

    std::vector<std::string> names = platform::FindFiles(SearchDirectory(prefix), text.substr(prefixLength));
    if (names.size() > kMaxNames) names.resize(kMaxNames);

    // The loop runs flat out, polling the byte the keyboard interrupt
    // leaves; each pass costs its poll so that a virtual clock moves on.
    // One read per pass decides the pass: the interrupt may write a new byte
    // at any moment, and the pass must not act on two.
    Cursor cursor;
    uint8_t code;
    for (;;) {
        platform::Charge(platform::Cost::KeyPoll);
        code = LastScanCode.load(std::memory_order_relaxed);
        if (code == kScanEsc || code == kScanEnter) break;
        char shown[16];
        std::snprintf(shown, sizeof shown, "%5d", code);
        DebugPrint(kKeyColumn, kKeyRow, shown);
        if (code == kScanUp) {
            MoveUp(cursor);
            LastScanCode.store(0, std::memory_order_relaxed);
        } else if (code == kScanDown) {
            MoveDown(cursor, names);
            LastScanCode.store(0, std::memory_order_relaxed);
        }
        // Any other byte stays for the next pass until a key replaces it.
        DrawList(cursor, names);
    }

    LastScanCode.store(0, std::memory_order_relaxed);
    if (code == kScanEsc) return std::nullopt;
    if (!HasName(names, cursor.top + cursor.row)) return prefix;
    return prefix + names[cursor.top + cursor.row];
}
