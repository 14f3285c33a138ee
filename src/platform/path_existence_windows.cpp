/*
 * Each path is asked of path_kind alone, in order; anything but PathKind::Nothing counts as there.
 */
#include "platform/path_existence.h"

#include "platform/files.h"

namespace velqo::platform {

std::vector<bool> paths_exist(const std::vector<std::string>& paths) {
    std::vector<bool> answers;
    answers.reserve(paths.size());
    for (const std::string& path : paths) {
        answers.push_back(path_kind(path) != PathKind::Nothing);
    }
    return answers;
}

}  // namespace velqo::platform
