// Code page 437 to UTF-8. The program's text is CP437 bytes, as the PC
// showed them; today's terminals want UTF-8, so every byte from 0x80 up is
// sent as the character the PC drew for it. Control bytes below 0x20 stay
// control bytes: the text uses line feeds, and the glyphs the PC showed for
// the others are never printed by the program.
#include "platform/platform.h"

namespace platform {

namespace {
const char* const kHigh[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0",
};
// The glyphs of the low codes, for the monitor window (where they are drawn).
const char* const kLow[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};
char g_ascii[128][2];
bool InitAscii() {
    for (int i = 0; i < 128; ++i) {
        g_ascii[i][0] = static_cast<char>(i);
        g_ascii[i][1] = 0;
    }
    return true;
}
const bool g_asciiReady = InitAscii();
}  // namespace

const char* Cp437ToUtf8(uint8_t code) {
    (void)g_asciiReady;
    if (code >= 0x80) return kHigh[code - 0x80];
    if (code == 0x7F) return "⌂";
    return g_ascii[code];
}

const char* Cp437GlyphUtf8(uint8_t code) {
    if (code < 0x20) return kLow[code];
    return Cp437ToUtf8(code);
}

std::string Cp437String(const char* cp437, size_t length) {
    std::string out;
    out.reserve(length + 8);
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = static_cast<uint8_t>(cp437[i]);
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            out += kHigh[c - 0x80];
    }
    return out;
}

}  // namespace platform
