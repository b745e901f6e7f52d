// What the page has of an operating system: no signals, no terminal, and
// files in the page's own memory (emscripten's file system), where nothing
// else writes.
#include <cstdio>
#include <filesystem>

#include "platform/backend.h"
#include "platform/os.h"

namespace platform {

namespace os {

void SystemStart() {}
void SystemEnd() {}
bool StandardOutputClosed() { return false; }

void ListenForSignals() {}
void EndAtOnce(int status) { backend::EndProcess(status); }

bool StandardInputIsTerminal() { return false; }
bool StandardOutputIsTerminal() { return false; }
bool StandardErrorIsTerminal() { return false; }
void ErrorWriteAtOnce(const char* text) {
    fputs(text, stderr);
    fflush(stderr);
}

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

// A pending file is a hidden temporary beside the file, renamed when it is
// complete: nothing else in the page's file system could see it meanwhile.
bool PendingOpen(const std::string& file, PendingFile& pending, std::string& why) {
    const std::filesystem::path path(file);
    pending = PendingFile{};
    pending.file = file;
    pending.temporary = (path.parent_path() / ("." + path.filename().string() + ".part")).string();
    FILE* out = fopen(pending.temporary.c_str(), "wb");
    if (!out) {
        why = "it cannot be made here";
        pending.temporary.clear();
        return false;
    }
    fclose(out);
    return true;
}

FILE* PendingStream(const PendingFile& pending, std::string& why) {
    FILE* stream = fopen(pending.temporary.c_str(), "r+b");
    if (!stream) why = "it cannot be written";
    return stream;
}

bool PendingPublish(PendingFile& pending, std::string& why) {
    const bool ok = rename(pending.temporary.c_str(), pending.file.c_str()) == 0;
    if (!ok) {
        why = "it cannot be named";
        remove(pending.temporary.c_str());
    }
    pending.temporary.clear();
    return ok;
}

void PendingDrop(PendingFile& pending) {
    if (!pending.temporary.empty()) remove(pending.temporary.c_str());
    pending.temporary.clear();
}

void PendingForAbandon(const PendingFile&, char* buffer, size_t size) {
    if (size > 0) buffer[0] = '\0';
}
void PendingAbandon(const char*) {}

// No programs to start: a video needs an encoder, which a page does not
// have. The name is given so that the start says why it cannot be.
std::string FindProgram(const char* name) { return name; }
bool ChildPrepare(const std::string&, int, const PendingFile*, Child&, std::string& why) {
    why = "the page records sound alone (a .wav name)";
    return false;
}
bool ChildStart(const std::vector<std::string>&, Child&, std::string& why) {
    why = "the page records sound alone (a .wav name)";
    return false;
}
int64_t ChildSend(const Child&, size_t, const uint8_t*, size_t) { return -1; }
bool ChildWaitWritable(const Child&, const std::vector<bool>&, int) { return false; }
int ChildWait(Child&) { return -1; }
void ChildKill(int64_t) {}

}  // namespace os

// The page has no terminal: its standard output is the page's text screen.
bool TerminalRaw(bool) { return false; }
void TerminalRestore() {}
void TerminalWrite(const std::string& text) { fwrite(text.data(), 1, text.size(), stdout); }
bool TerminalByteWaiting(int) { return false; }
bool TerminalReadByte(uint8_t&) { return false; }
bool TerminalAwaitByte() { return true; }
void TerminalSize(int& rows, int& columns) {
    rows = 25;
    columns = 80;
}

}  // namespace platform
