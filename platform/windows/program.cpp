// Programs to start: found where a person would put them, and given their
// arguments in the one form that reaches them unchanged.
#include <windows.h>

#include <filesystem>

#include "platform/os.h"
#include "platform/windows/text.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// One argument as the C runtime splits a command line: spaces and tabs
// separate arguments unless quoted; a quote is escaped by a backslash, and
// backslashes only count before a quote.
std::wstring Quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Before the closing quote they are doubled too.
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

fs::path OwnFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            return fs::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
}

}  // namespace

namespace windows {

std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args) {
    // The program's own name is read up to its closing quote, with no
    // escapes; a Windows file name holds no quote.
    std::wstring line = L"\"" + Wide(program) + L"\"";
    for (const std::string& arg : args) line += L" " + Quoted(Wide(arg));
    return line;
}

}  // namespace windows

namespace os {

// Beside the program first (where a person unpacking the zip would put
// ffmpeg.exe), then the PATH. Not the system's own search: it looks in the
// current folder too, which here is the run directory the data came from.
std::string FindProgram(const char* name) {
    std::wstring file = windows::Wide(name);
    if (fs::path(file).extension().empty()) file += L".exe";
    std::vector<fs::path> folders;
    const fs::path own = OwnFolder();
    if (!own.empty()) folders.push_back(own);
    const wchar_t* path = _wgetenv(L"PATH");
    const std::wstring dirs = path ? path : L"";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(L';', start);
        if (end == std::wstring::npos) end = dirs.size();
        std::wstring dir = dirs.substr(start, end - start);
        // An entry may be quoted, as a folder with a ';' in its name must be.
        if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
        if (!dir.empty()) folders.push_back(dir);
        start = end + 1;
    }
    for (const fs::path& folder : folders) {
        std::error_code error;
        const fs::path candidate = folder / file;
        if (fs::is_regular_file(candidate, error)) return windows::Narrow(candidate.wstring());
    }
    return "";
}

}  // namespace os

}  // namespace platform
