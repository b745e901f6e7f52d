// What the page has of an operating system: no signals, no terminal, and
// files in the page's own memory (emscripten's file system), where nothing
// else writes.
#include <cstdio>
#include <filesystem>

#include "platform/backend.h"
#include "platform/os.h"

namespace platform {

namespace os {

void ListenForSignals() {}
void EndAtOnce(int status) { backend::EndProcess(status); }

bool StandardInputIsTerminal() { return false; }
bool StandardOutputIsTerminal() { return false; }
bool StandardErrorIsTerminal() { return false; }

bool CanWrite(const std::string& file, std::string& why) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        why = "it is a folder";
        return false;
    }
    const bool existed = std::filesystem::exists(file, error);
    FILE* out = fopen(file.c_str(), "ab");
    if (!out) {
        why = "it cannot be made here";
        return false;
    }
    fclose(out);
    if (!existed) std::filesystem::remove(file, error);
    return true;
}

void RemoveBrokenOutput(const std::string& file) {
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) std::filesystem::remove(file, error);
}

}  // namespace os

// The page has no terminal: its standard output is the page's text screen.
bool TerminalRaw(bool) { return false; }
void TerminalRestore() {}
void TerminalWrite(const std::string& text) { fwrite(text.data(), 1, text.size(), stdout); }
bool TerminalByteWaiting(int) { return false; }
bool TerminalReadByte(uint8_t&) { return false; }
void TerminalSize(int& rows, int& columns) {
    rows = 25;
    columns = 80;
}

}  // namespace platform
