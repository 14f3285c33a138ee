/*
 * Test helpers that write, read, list and create files by UTF-8 path, converting each path with
 * platform::path_from_utf8. Binary mode passes bytes unchanged. Only write_file throws; reading a
 * missing file yields empty.
 */
#include "files.h"

#include "platform/utf8.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velqo::test {

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(platform::path_from_utf8(path), std::ios::binary);
    out << content;
    // The stream's state covers both a failed open and a failed write.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(platform::path_from_utf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void make_dirs(const std::string& path) {
    std::filesystem::create_directories(platform::path_from_utf8(path));
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(platform::path_from_utf8(path), std::ios::binary);
    // Binary mode splits on '\n' alone, so a CRLF file keeps its '\r' at the end of each line.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace velqo::test
