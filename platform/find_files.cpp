// DOS's files: the run directory's entries that match a mask, and what a
// name stands for before it is opened.
#include <cctype>
#include <filesystem>

#include "platform/platform.h"

namespace platform {

namespace {
bool Match(const char* mask, const char* name) {
    for (;; ++mask, ++name) {
        if (*mask == '*') {
            while (*mask == '*') ++mask;
            if (!*mask) return true;
            for (; *name; ++name)
                if (Match(mask, name)) return true;
            return Match(mask, name);
        }
        if (!*mask) return !*name;
        if (!*name) return false;
        if (*mask != '?' && toupper(static_cast<unsigned char>(*mask)) !=
                                toupper(static_cast<unsigned char>(*name)))
            return false;
    }
}
}  // namespace

bool DosMaskMatches(const std::string& mask, const std::string& name) {
    // Only the part after the last directory separator is a pattern.
    size_t cut = mask.find_last_of("\\/:");
    std::string pattern = cut == std::string::npos ? mask : mask.substr(cut + 1);
    if (Match(pattern.c_str(), name.c_str())) return true;
    // DOS gave every name an extension, if an empty one: "README" matches
    // "*.*" and "README.*".
    if (name.find('.') == std::string::npos) return Match(pattern.c_str(), (name + ".").c_str());
    return false;
}

std::vector<std::string> FindFiles(const std::string& directory, const std::string& mask) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(directory.empty() ? "." : directory, error);
    if (error) return names;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (DosMaskMatches(mask, name)) names.push_back(name);
    }
    return names;
}

FileKind KindOfFile(const std::string& name) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(name, error);
    if (error || !std::filesystem::exists(status)) return FileKind::Missing;
    if (std::filesystem::is_regular_file(status)) return FileKind::Plain;
    return std::filesystem::is_directory(status) ? FileKind::Folder : FileKind::Other;
}

}  // namespace platform
