// The sound set-up dialog: a full-screen text dialog in the terminal, drawn
// with ANSI escapes, read in raw mode one key at a time. The platform puts
// the terminal back whatever happens (Exit() restores it too, from any
// thread, while the dialog still waits for a key).
#include "music/setup_dialog.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

using platform::TerminalAwaitByte;
using platform::TerminalByteWaiting;
using platform::TerminalReadByte;
using platform::TerminalSize;

// Bytes after an Esc that arrive within this time belong to a key's
// escape sequence; a lone Esc is the Esc key.
constexpr int kEscapeSequenceMs = 40;

constexpr const char* kBackground = "\x1b[0;37;44m";  // grey on blue
constexpr const char* kTitleColour = "\x1b[1;33;44m";
constexpr const char* kBoxColour = "\x1b[0;30;47m";   // black on grey
constexpr const char* kHighlight = "\x1b[1;37;46m";   // white on cyan

std::string MoveTo(int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// Characters (not bytes) in UTF-8 text.
int CharCount(const std::string& text) {
    int count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

// `text` (UTF-8) cut or padded to `width` characters.
std::string Fit(const std::string& text, int width) {
    std::string out;
    int count = 0;
    for (size_t i = 0; i < text.size() && count < width; ++count) {
        size_t length = 1;
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0) length = 4;
        else if (c >= 0xE0) length = 3;
        else if (c >= 0xC0) length = 2;
        out.append(text, i, length);
        i += length;
    }
    out.append(static_cast<size_t>(width - count), ' ');
    return out;
}

std::string Repeat(const char* piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

enum class Key { Up, Down, Home, End, Enter, Escape, Other, EndOfInput, Redraw };

Key ReadKey() {
    uint8_t c;
    if (!TerminalAwaitByte()) return Key::Redraw;
    if (!TerminalReadByte(c)) return Key::EndOfInput;
    if (c == '\r' || c == '\n') return Key::Enter;
    if (c != 0x1B) return Key::Other;
    if (!TerminalByteWaiting(kEscapeSequenceMs)) return Key::Escape;
    uint8_t introducer;
    if (!TerminalReadByte(introducer)) return Key::Escape;
    if (introducer != '[' && introducer != 'O') return Key::Other;
    // Parameters, then one final byte (0x40..0x7E).
    std::string parameters;
    uint8_t final = 0;
    while (TerminalByteWaiting(kEscapeSequenceMs) && TerminalReadByte(final)) {
        if (final >= 0x40 && final <= 0x7E) break;
        parameters += static_cast<char>(final);
        final = 0;
    }
    switch (final) {
        case 'A': return Key::Up;
        case 'B': return Key::Down;
        case 'H': return Key::Home;
        case 'F': return Key::End;
        case '~':
            if (parameters == "1" || parameters == "7") return Key::Home;
            if (parameters == "4" || parameters == "8") return Key::End;
            return Key::Other;
        default: return Key::Other;
    }
}

// One screen of the dialog: the title, the choices made so far, and the
// list being chosen from in a box, with the highlighted entry.
void Draw(const std::string& title, const std::vector<SetupList>& lists, size_t current,
          int highlighted) {
    int rows, columns;
    TerminalSize(rows, columns);
    const SetupList& list = lists[current];
    std::string out = std::string(kBackground) + "\x1b[2J";
    int titleColumn = std::max(0, (columns - static_cast<int>(title.size())) / 2);
    out += MoveTo(1, titleColumn) + kTitleColour + title + kBackground;
    out += MoveTo(2, titleColumn) + Repeat("\xE2\x95\x90", static_cast<int>(title.size()));  // ═

    int line = 4;
    for (size_t i = 0; i < current; ++i)
        out += MoveTo(line++, 4) + Fit(lists[i].title + ": " + lists[i].items[lists[i].selected],
                                       std::max(1, columns - 8));
    if (!list.note.empty()) out += MoveTo(line++, 4) + Fit(list.note, std::max(1, columns - 8));

    // The box: as wide as the longest entry allows, as tall as the screen.
    int titleLength = CharCount(list.title);
    int width = titleLength + 6;
    for (const std::string& item : list.items) width = std::max(width, CharCount(item) + 4);
    width = std::min(width, std::max(titleLength + 6, columns - 4));
    int top = line + 1;
    int visible = std::max(1, std::min(static_cast<int>(list.items.size()), rows - top - 4));
    int first = std::clamp(highlighted - visible / 2, 0,
                           std::max(0, static_cast<int>(list.items.size()) - visible));
    int left = std::max(0, (columns - width) / 2);

    out += kBoxColour;
    // ┌─ Title ───┐
    out += MoveTo(top, left) + "\xE2\x94\x8C\xE2\x94\x80 " + list.title + " " +
           Repeat("\xE2\x94\x80", width - 5 - titleLength) + "\xE2\x94\x90";
    for (int i = 0; i < visible; ++i) {
        int item = first + i;
        out += MoveTo(top + 1 + i, left) + "\xE2\x94\x82";  // │
        out += item == highlighted ? kHighlight : kBoxColour;
        out += " " + Fit(list.items[item], width - 4) + " ";
        out += std::string(kBoxColour) + "\xE2\x94\x82";
    }
    out += MoveTo(top + 1 + visible, left) + "\xE2\x94\x94" + Repeat("\xE2\x94\x80", width - 2) +
           "\xE2\x94\x98";
    out += kBackground;
    // Esc is no way out of the program: it goes on with what was detected.
    std::string help = std::string("\xE2\x86\x91\xE2\x86\x93 select    Enter confirm    Esc ") +
                       (current == 0 ? "use the detected settings" : "keep the rest as detected");
    out += MoveTo(std::min(rows - 1, top + visible + 3), std::max(0, (columns - CharCount(help)) / 2)) +
           help;
    platform::TerminalWrite(out);
}

}  // namespace

bool RunSetupDialog(const std::string& title, std::vector<SetupList>& lists) {
    std::fflush(stdout);  // what was written through stdio goes first
    // Not a terminal: take the preselection.
    if (!platform::TerminalRaw(true)) return true;
    platform::TerminalWrite("\x1b[?25l");  // no cursor

    bool confirmed = true;
    bool finished = false;
    for (size_t current = 0; current < lists.size() && confirmed && !finished; ++current) {
        SetupList& list = lists[current];
        if (list.items.empty()) continue;
        int count = static_cast<int>(list.items.size());
        list.selected = std::clamp(list.selected, 0, count - 1);
        int highlighted = list.selected;
        for (;;) {
            Draw(title, lists, current, highlighted);
            Key key = ReadKey();
            if (key == Key::Up) highlighted = (highlighted + count - 1) % count;
            if (key == Key::Down) highlighted = (highlighted + 1) % count;
            if (key == Key::Home) highlighted = 0;
            if (key == Key::End) highlighted = count - 1;
            if (key == Key::Enter) {
                list.selected = highlighted;
                // A choice that makes the later lists moot (no sound: no
                // rate, no mode) ends the dialog, confirmed.
                finished = highlighted == list.finalItem;
                break;
            }
            if (key == Key::Escape || key == Key::EndOfInput) {
                // This list and the ones after it keep their preselection.
                confirmed = false;
                break;
            }
        }
    }
    platform::TerminalRestore();
    return confirmed;
}
