// A fresh folder under the temporary folder for the Windows app suites, with its paths
// spelled as Windows spells them (backslashes), as UTF-8 text.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "child_io.h"

namespace velqo::test {

class ScratchFolder {
  public:
    ScratchFolder() {
        static int counter = 0;
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() /
            (L"velqo 测试 " + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++counter));
        std::filesystem::create_directories(root);
        path_ = to_utf8(root.wstring());
        while (!path_.empty() && path_.back() == '\\') {
            path_.pop_back();
        }
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(to_wide(path_), ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    // path() joined with a relative path in backslashes.
    std::string operator/(const std::string& relative) const { return path_ + "\\" + relative; }

    // Creates the file (and the folders on its way); returns its path.
    std::string file(const std::string& relative) const {
        const std::filesystem::path p(to_wide(*this / relative));
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return *this / relative;
    }
    std::string folder(const std::string& relative) const {
        std::filesystem::create_directories(std::filesystem::path(to_wide(*this / relative)));
        return *this / relative;
    }
    bool exists(const std::string& relative) const {
        return std::filesystem::exists(std::filesystem::path(to_wide(*this / relative)));
    }

  private:
    std::string path_;
};

}  // namespace velqo::test
