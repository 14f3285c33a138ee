// Whether something is there at each of many paths, as one question: a drop or a
// dialog hands over thousands of paths, most of them in one folder.
#pragma once

#include <string>
#include <vector>

namespace velqo::platform {

// One answer per path, in order: true when something is there, links followed (a
// dangling link is nothing). The same answers as asking for each path alone.
std::vector<bool> paths_exist(const std::vector<std::string>& paths);

}  // namespace velqo::platform
