// The PC/AT keyboard in scan code set 1, for keys named by their USB HID
// usage (keyboard page), which is what SDL's scan codes are and what the
// browser's key codes name: one make code per key, the make code
// + 128 on release, and 0xE0 before the keys the enhanced keyboard added in
// grey (cursor block, the right-hand Ctrl and Alt, keypad Enter and /).
//
// The fake shifts the enhanced keyboard sent around grey keys while NumLock
// or Shift was on (E0 2A / E0 AA) are left out: programs of the time compared
// the make code after the prefix, and the extra shift bytes would only make a
// handler that keeps the last byte see a Shift nobody pressed.
#include "platform/scan_codes.h"

namespace platform {

namespace {

constexpr uint16_t kGrey = 0x100;  // sent after an 0xE0 prefix
constexpr int kUsagePrintScreen = 0x46;
constexpr int kUsagePause = 0x48;

uint16_t MakeCode(int usage) {
    switch (usage) {
        // The main block, row by row.
        case 0x29: return 0x01;  // escape
        case 0x1E: return 0x02;  // 1
        case 0x1F: return 0x03;  // 2
        case 0x20: return 0x04;  // 3
        case 0x21: return 0x05;  // 4
        case 0x22: return 0x06;  // 5
        case 0x23: return 0x07;  // 6
        case 0x24: return 0x08;  // 7
        case 0x25: return 0x09;  // 8
        case 0x26: return 0x0A;  // 9
        case 0x27: return 0x0B;  // 0
        case 0x2D: return 0x0C;  // minus
        case 0x2E: return 0x0D;  // equals
        case 0x2A: return 0x0E;  // backspace
        case 0x2B: return 0x0F;  // tab
        case 0x14: return 0x10;  // q
        case 0x1A: return 0x11;  // w
        case 0x08: return 0x12;  // e
        case 0x15: return 0x13;  // r
        case 0x17: return 0x14;  // t
        case 0x1C: return 0x15;  // y
        case 0x18: return 0x16;  // u
        case 0x0C: return 0x17;  // i
        case 0x12: return 0x18;  // o
        case 0x13: return 0x19;  // p
        case 0x2F: return 0x1A;  // leftbracket
        case 0x30: return 0x1B;  // rightbracket
        case 0x28: return 0x1C;  // return
        case 0xE0: return 0x1D;  // lctrl
        case 0x04: return 0x1E;  // a
        case 0x16: return 0x1F;  // s
        case 0x07: return 0x20;  // d
        case 0x09: return 0x21;  // f
        case 0x0A: return 0x22;  // g
        case 0x0B: return 0x23;  // h
        case 0x0D: return 0x24;  // j
        case 0x0E: return 0x25;  // k
        case 0x0F: return 0x26;  // l
        case 0x33: return 0x27;  // semicolon
        case 0x34: return 0x28;  // apostrophe
        case 0x35: return 0x29;  // grave
        case 0xE1: return 0x2A;  // lshift
        case 0x31: return 0x2B;  // backslash
        // The key left of Enter on ISO keyboards sits where the US backslash
        // is and sent the same code.
        case 0x32: return 0x2B;  // nonushash
        case 0x1D: return 0x2C;  // z
        case 0x1B: return 0x2D;  // x
        case 0x06: return 0x2E;  // c
        case 0x19: return 0x2F;  // v
        case 0x05: return 0x30;  // b
        case 0x11: return 0x31;  // n
        case 0x10: return 0x32;  // m
        case 0x36: return 0x33;  // comma
        case 0x37: return 0x34;  // period
        case 0x38: return 0x35;  // slash
        case 0xE5: return 0x36;  // rshift
        case 0xE2: return 0x38;  // lalt
        case 0x2C: return 0x39;  // space
        case 0x39: return 0x3A;  // capslock
        // The 102nd key (between left Shift and Z on ISO keyboards).
        case 0x64: return 0x56;  // nonusbackslash

        // Function keys: F1..F10 followed the original keypad, F11 and F12
        // came with the enhanced keyboard after the codes already taken.
        case 0x3A: return 0x3B;  // f1
        case 0x3B: return 0x3C;  // f2
        case 0x3C: return 0x3D;  // f3
        case 0x3D: return 0x3E;  // f4
        case 0x3E: return 0x3F;  // f5
        case 0x3F: return 0x40;  // f6
        case 0x40: return 0x41;  // f7
        case 0x41: return 0x42;  // f8
        case 0x42: return 0x43;  // f9
        case 0x43: return 0x44;  // f10
        case 0x44: return 0x57;  // f11
        case 0x45: return 0x58;  // f12

        // The numeric keypad, whose digits double as the cursor keys of the
        // original keyboard (keypad 8 is 72, "up"; keypad 2 is 80, "down").
        case 0x53: return 0x45;  // numlockclear
        case 0x47: return 0x46;  // scrolllock
        case 0x55: return 0x37;  // kp multiply
        case 0x5F: return 0x47;  // kp 7
        case 0x60: return 0x48;  // kp 8
        case 0x61: return 0x49;  // kp 9
        case 0x56: return 0x4A;  // kp minus
        case 0x5C: return 0x4B;  // kp 4
        case 0x5D: return 0x4C;  // kp 5
        case 0x5E: return 0x4D;  // kp 6
        case 0x57: return 0x4E;  // kp plus
        case 0x59: return 0x4F;  // kp 1
        case 0x5A: return 0x50;  // kp 2
        case 0x5B: return 0x51;  // kp 3
        case 0x62: return 0x52;  // kp 0
        case 0x63: return 0x53;  // kp period
        case 0x58: return kGrey | 0x1C;  // kp enter
        case 0x54: return kGrey | 0x35;  // kp divide

        // The grey keys: the same codes as their keypad twins, after 0xE0.
        case 0xE4: return kGrey | 0x1D;  // rctrl
        case 0xE6: return kGrey | 0x38;  // ralt
        case 0x49: return kGrey | 0x52;  // insert
        case 0x4C: return kGrey | 0x53;  // delete
        case 0x4A: return kGrey | 0x47;  // home
        case 0x4D: return kGrey | 0x4F;  // end
        case 0x4B: return kGrey | 0x49;  // pageup
        case 0x4E: return kGrey | 0x51;  // pagedown
        case 0x52: return kGrey | 0x48;  // up
        case 0x51: return kGrey | 0x50;  // down
        case 0x50: return kGrey | 0x4B;  // left
        case 0x4F: return kGrey | 0x4D;  // right
        // The keys of the later "Windows" keyboards, in the same scheme.
        case 0xE3: return kGrey | 0x5B;  // lgui
        case 0xE7: return kGrey | 0x5C;  // rgui
        case 0x65: return kGrey | 0x5D;  // application

        // Japanese keyboards' extra keys.
        case 0x87: return 0x73;  // international1  // Ro
        case 0x88: return 0x70;  // international2  // Katakana/Hiragana
        case 0x89: return 0x7D;  // international3  // Yen
        case 0x8A: return 0x79;  // international4  // Henkan
        case 0x8B: return 0x7B;  // international5  // Muhenkan
        default: return 0;
    }
}

}  // namespace

int ScanCodeBytes(int usage, bool released, uint8_t* out) {
    const uint8_t up = released ? 0x80 : 0x00;
    // Print Screen sent a fake left Shift around its code, and Pause a whole
    // Ctrl+NumLock sequence on press and nothing on release.
    if (usage == kUsagePrintScreen) {
        const uint8_t press[] = {0xE0, 0x2A, 0xE0, 0x37};
        const uint8_t release[] = {0xE0, 0xB7, 0xE0, 0xAA};
        const uint8_t* bytes = released ? release : press;
        for (int i = 0; i < 4; i++) out[i] = bytes[i];
        return 4;
    }
    if (usage == kUsagePause) {
        if (released) return 0;
        const uint8_t press[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
        for (int i = 0; i < 6; i++) out[i] = press[i];
        return 6;
    }
    uint16_t code = MakeCode(usage);
    if (code == 0) return 0;
    int n = 0;
    if (code & kGrey) out[n++] = 0xE0;
    out[n++] = static_cast<uint8_t>((code & 0x7F) | up);
    return n;
}

}  // namespace platform
