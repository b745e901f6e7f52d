// DOS's directory search: the run directory's entries that match a mask.
#include <filesystem>

#include "platform/options.h"

namespace platform {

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

}  // namespace platform
