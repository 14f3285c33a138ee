// Files the tests write and read back, by UTF-8 path on every system.
#pragma once

#include <string>
#include <vector>

namespace velqo::test {

void write_file(const std::string& path, const std::string& content);
// The whole file; empty when it does not exist.
std::string read_file(const std::string& path);
void make_dirs(const std::string& path);
// Lines of a text file; empty when the file does not exist.
std::vector<std::string> read_lines(const std::string& path);

}  // namespace velqo::test
