// The title lines, the invitation pages and how long each page stays.
#pragma once
#include <cstddef>
#include <cstdint>

// The highest code each font must have a glyph for: the pages use the six
// accented letters up to 0xAD (inverted exclamation mark), the titles go up
// to 'y'.
constexpr uint8_t kPageLastCode = 0xAD;
constexpr uint8_t kTitleLastCode = 'y';

constexpr int kTitleLineCount = 10;
constexpr int kTitleLineBytes = 80;
constexpr int kPageCount = 34;
constexpr int kPageBytes = 512;

// Code page 437, zero-terminated, lines separated by line feeds; filled by
// BuildTexts().
extern char TitleLines[kTitleLineCount][kTitleLineBytes];
extern char TextPages[kPageCount][kPageBytes];
extern const int32_t PageHoldCounts[kPageCount];

// The same texts as written, in UTF-8.
extern const char* const kTitleSource[kTitleLineCount];
extern const char* const kPageSource[kPageCount];

// Turns UTF-8 into the fonts' code page 437 bytes, zero-terminated; false on
// a character the fonts lack or a text longer than capacity - 1 bytes.
bool EncodeText(const char* utf8, char* out, size_t capacity);
// Fills TitleLines and TextPages; false if a text holds a character the
// fonts lack or does not fit its slot.
bool BuildTexts();
