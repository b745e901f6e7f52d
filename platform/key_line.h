// The keyboard's line to the program: scan code bytes from a person (the
// window's or the page's key events) and from the script (--key), handed to
// the installed keyboard handler one at a time as the PC's keyboard
// controller did. One rule for every back end: after a press the next byte
// waits until the second refresh after it, so that every loop of the
// program, which looks at least once a refresh, sees the press before its
// release replaces it.
#pragma once
#include <cstdint>

namespace platform {

// ---- for the back ends (any thread)
// A byte from a person.
void KeyLinePush(uint8_t byte);
// The window was closed, or the system asked the program to end: from now
// on Esc is held down (its make code repeating every other refresh) until
// the process ends, so that the show ends from any phase, the image browser
// included, however quick the close.
void KeyLineClose();

// The run is ending (Exit()): a handler frozen on Backspace gets its release
// now, and no freeze waits again, so that the interrupts it holds come free
// and the way out, which takes them, is not held up by a key nobody lets go.
void KeyLineEnd();

// ---- for the clock, holding the interrupt lock
// The scripted keys due by refresh `n`: the refresh being run
// (`atRetrace`), or between refreshes the last one run.
void DeliverScriptedKeys(int64_t n, bool atRetrace);
// A person's bytes that may go now, and Esc held down after a close.
void DeliverPersonKeys();
// Whether a person's byte waits that may go now.
bool PersonKeysWaiting();
// The next byte for a handler that waits for one (the Backspace freeze):
// the script's next byte, a person's (the time frozen is stepped over), or
// a release of Backspace when there is nobody to press one.
uint8_t NextFrozenByte();

// ---- for the program's system input and the freeze
// A byte typed while no keyboard handler is installed, waiting at most
// `milliseconds`.
bool PopSystemKey(uint8_t& byte, int milliseconds);

}  // namespace platform
