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
        try {
            answers.push_back(std::filesystem::exists(path_from_utf8(path), ec));
        } catch (const std::filesystem::filesystem_error&) {
            answers.push_back(false);  // not UTF-8 (a lone surrogate): no name Windows holds
        }
    }
    return answers;
}

}  // namespace velqo::platform
