#include "platform/path_existence.h"

#include "platform/utf8.h"

#include <filesystem>
#include <system_error>

namespace velqo::platform {

std::vector<bool> paths_exist(const std::vector<std::string>& paths) {
    std::vector<bool> answers;
    answers.reserve(paths.size());
    for (const std::string& path : paths) {
        std::error_code ec;
        answers.push_back(std::filesystem::exists(path_from_utf8(path), ec));
    }
    return answers;
}

}  // namespace velqo::platform
