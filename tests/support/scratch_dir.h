// A fresh directory under the system's temporary directory, removed with the guard.
#pragma once

#include "platform/utf8.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace velqo::test {

class ScratchDir {
  public:
    ScratchDir() {
        std::random_device random;
        path_ = platform::path_to_utf8(
            std::filesystem::temp_directory_path() /
            ("velqo_test_" + std::to_string(random()) + std::to_string(random())));
        std::filesystem::create_directories(platform::path_from_utf8(path_));
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(platform::path_from_utf8(path_), ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The directory, as UTF-8 text.
    const std::string& path() const { return path_; }

    // Creates the file `name` (folders in it are created too); returns its path.
    std::string file(const std::string& name) const {
        const std::filesystem::path p = platform::path_from_utf8(path_ + "/" + name);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        return path_ + "/" + name;
    }

    // Creates the folder `name`; returns its path.
    std::string folder(const std::string& name) const {
        std::filesystem::create_directories(platform::path_from_utf8(path_ + "/" + name));
        return path_ + "/" + name;
    }

    bool exists(const std::string& name) const {
        return std::filesystem::exists(platform::path_from_utf8(path_ + "/" + name));
    }

  private:
    std::string path_;
};

}  // namespace velqo::test
