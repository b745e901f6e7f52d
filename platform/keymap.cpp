// The PC/AT keyboard in scan code set 1: one make code per key, the make code
// + 128 on release, and 0xE0 before the keys the enhanced keyboard added in
// grey (cursor block, the right-hand Ctrl and Alt, keypad Enter and /).
//
// The fake shifts the enhanced keyboard sent around grey keys while NumLock
// or Shift was on (E0 2A / E0 AA) are left out: programs of the time compared
// the make code after the prefix, and the extra shift bytes would only make a
// handler that keeps the last byte see a Shift nobody pressed.
#include "platform/keymap.h"

namespace platform {

namespace {

constexpr uint16_t kGrey = 0x100;  // sent after an 0xE0 prefix

uint16_t MakeCode(SDL_Scancode key) {
    switch (key) {
        // The main block, row by row.
        case SDL_SCANCODE_ESCAPE: return 0x01;
        case SDL_SCANCODE_1: return 0x02;
        case SDL_SCANCODE_2: return 0x03;
        case SDL_SCANCODE_3: return 0x04;
        case SDL_SCANCODE_4: return 0x05;
        case SDL_SCANCODE_5: return 0x06;
        case SDL_SCANCODE_6: return 0x07;
        case SDL_SCANCODE_7: return 0x08;
        case SDL_SCANCODE_8: return 0x09;
        case SDL_SCANCODE_9: return 0x0A;
        case SDL_SCANCODE_0: return 0x0B;
        case SDL_SCANCODE_MINUS: return 0x0C;
        case SDL_SCANCODE_EQUALS: return 0x0D;
        case SDL_SCANCODE_BACKSPACE: return 0x0E;
        case SDL_SCANCODE_TAB: return 0x0F;
        case SDL_SCANCODE_Q: return 0x10;
        case SDL_SCANCODE_W: return 0x11;
        case SDL_SCANCODE_E: return 0x12;
        case SDL_SCANCODE_R: return 0x13;
        case SDL_SCANCODE_T: return 0x14;
        case SDL_SCANCODE_Y: return 0x15;
        case SDL_SCANCODE_U: return 0x16;
        case SDL_SCANCODE_I: return 0x17;
        case SDL_SCANCODE_O: return 0x18;
        case SDL_SCANCODE_P: return 0x19;
        case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
        case SDL_SCANCODE_RETURN: return 0x1C;
        case SDL_SCANCODE_LCTRL: return 0x1D;
        case SDL_SCANCODE_A: return 0x1E;
        case SDL_SCANCODE_S: return 0x1F;
        case SDL_SCANCODE_D: return 0x20;
        case SDL_SCANCODE_F: return 0x21;
        case SDL_SCANCODE_G: return 0x22;
        case SDL_SCANCODE_H: return 0x23;
        case SDL_SCANCODE_J: return 0x24;
        case SDL_SCANCODE_K: return 0x25;
        case SDL_SCANCODE_L: return 0x26;
        case SDL_SCANCODE_SEMICOLON: return 0x27;
        case SDL_SCANCODE_APOSTROPHE: return 0x28;
        case SDL_SCANCODE_GRAVE: return 0x29;
        case SDL_SCANCODE_LSHIFT: return 0x2A;
        case SDL_SCANCODE_BACKSLASH: return 0x2B;
        // The key left of Enter on ISO keyboards sits where the US backslash
        // is and sent the same code.
        case SDL_SCANCODE_NONUSHASH: return 0x2B;
        case SDL_SCANCODE_Z: return 0x2C;
        case SDL_SCANCODE_X: return 0x2D;
        case SDL_SCANCODE_C: return 0x2E;
        case SDL_SCANCODE_V: return 0x2F;
        case SDL_SCANCODE_B: return 0x30;
        case SDL_SCANCODE_N: return 0x31;
        case SDL_SCANCODE_M: return 0x32;
        case SDL_SCANCODE_COMMA: return 0x33;
        case SDL_SCANCODE_PERIOD: return 0x34;
        case SDL_SCANCODE_SLASH: return 0x35;
        case SDL_SCANCODE_RSHIFT: return 0x36;
        case SDL_SCANCODE_LALT: return 0x38;
        case SDL_SCANCODE_SPACE: return 0x39;
        case SDL_SCANCODE_CAPSLOCK: return 0x3A;
        // The 102nd key (between left Shift and Z on ISO keyboards).
        case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;

        // Function keys: F1..F10 followed the original keypad, F11 and F12
        // came with the enhanced keyboard after the codes already taken.
        case SDL_SCANCODE_F1: return 0x3B;
        case SDL_SCANCODE_F2: return 0x3C;
        case SDL_SCANCODE_F3: return 0x3D;
        case SDL_SCANCODE_F4: return 0x3E;
        case SDL_SCANCODE_F5: return 0x3F;
        case SDL_SCANCODE_F6: return 0x40;
        case SDL_SCANCODE_F7: return 0x41;
        case SDL_SCANCODE_F8: return 0x42;
        case SDL_SCANCODE_F9: return 0x43;
        case SDL_SCANCODE_F10: return 0x44;
        case SDL_SCANCODE_F11: return 0x57;
        case SDL_SCANCODE_F12: return 0x58;

        // The numeric keypad, whose digits double as the cursor keys of the
        // original keyboard (keypad 8 is 72, "up"; keypad 2 is 80, "down").
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
        case SDL_SCANCODE_SCROLLLOCK: return 0x46;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
        case SDL_SCANCODE_KP_7: return 0x47;
        case SDL_SCANCODE_KP_8: return 0x48;
        case SDL_SCANCODE_KP_9: return 0x49;
        case SDL_SCANCODE_KP_MINUS: return 0x4A;
        case SDL_SCANCODE_KP_4: return 0x4B;
        case SDL_SCANCODE_KP_5: return 0x4C;
        case SDL_SCANCODE_KP_6: return 0x4D;
        case SDL_SCANCODE_KP_PLUS: return 0x4E;
        case SDL_SCANCODE_KP_1: return 0x4F;
        case SDL_SCANCODE_KP_2: return 0x50;
        case SDL_SCANCODE_KP_3: return 0x51;
        case SDL_SCANCODE_KP_0: return 0x52;
        case SDL_SCANCODE_KP_PERIOD: return 0x53;
        case SDL_SCANCODE_KP_ENTER: return kGrey | 0x1C;
        case SDL_SCANCODE_KP_DIVIDE: return kGrey | 0x35;

        // The grey keys: the same codes as their keypad twins, after 0xE0.
        case SDL_SCANCODE_RCTRL: return kGrey | 0x1D;
        case SDL_SCANCODE_RALT: return kGrey | 0x38;
        case SDL_SCANCODE_INSERT: return kGrey | 0x52;
        case SDL_SCANCODE_DELETE: return kGrey | 0x53;
        case SDL_SCANCODE_HOME: return kGrey | 0x47;
        case SDL_SCANCODE_END: return kGrey | 0x4F;
        case SDL_SCANCODE_PAGEUP: return kGrey | 0x49;
        case SDL_SCANCODE_PAGEDOWN: return kGrey | 0x51;
        case SDL_SCANCODE_UP: return kGrey | 0x48;
        case SDL_SCANCODE_DOWN: return kGrey | 0x50;
        case SDL_SCANCODE_LEFT: return kGrey | 0x4B;
        case SDL_SCANCODE_RIGHT: return kGrey | 0x4D;
        // The keys of the later "Windows" keyboards, in the same scheme.
        case SDL_SCANCODE_LGUI: return kGrey | 0x5B;
        case SDL_SCANCODE_RGUI: return kGrey | 0x5C;
        case SDL_SCANCODE_APPLICATION: return kGrey | 0x5D;

        // Japanese keyboards' extra keys.
        case SDL_SCANCODE_INTERNATIONAL1: return 0x73;  // Ro
        case SDL_SCANCODE_INTERNATIONAL2: return 0x70;  // Katakana/Hiragana
        case SDL_SCANCODE_INTERNATIONAL3: return 0x7D;  // Yen
        case SDL_SCANCODE_INTERNATIONAL4: return 0x79;  // Henkan
        case SDL_SCANCODE_INTERNATIONAL5: return 0x7B;  // Muhenkan
        default: return 0;
    }
}

}  // namespace

int ScanCodeBytes(SDL_Scancode key, bool released, uint8_t* out) {
    const uint8_t up = released ? 0x80 : 0x00;
    // Print Screen sent a fake left Shift around its code, and Pause a whole
    // Ctrl+NumLock sequence on press and nothing on release.
    if (key == SDL_SCANCODE_PRINTSCREEN) {
        const uint8_t press[] = {0xE0, 0x2A, 0xE0, 0x37};
        const uint8_t release[] = {0xE0, 0xB7, 0xE0, 0xAA};
        const uint8_t* bytes = released ? release : press;
        for (int i = 0; i < 4; i++) out[i] = bytes[i];
        return 4;
    }
    if (key == SDL_SCANCODE_PAUSE) {
        if (released) return 0;
        const uint8_t press[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
        for (int i = 0; i < 6; i++) out[i] = press[i];
        return 6;
    }
    uint16_t code = MakeCode(key);
    if (code == 0) return 0;
    int n = 0;
    if (code & kGrey) out[n++] = 0xE0;
    out[n++] = static_cast<uint8_t>((code & 0x7F) | up);
    return n;
}

}  // namespace platform
