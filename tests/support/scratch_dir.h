// A fresh directory under the system's temporary directory, removed with the guard
// together with everything in it (also what a test took the permissions away from).
// Its paths are UTF-8 text, spelled as the system spells them: on Windows joined with
// backslashes, under a name with blanks and Chinese characters in it, as users' are.
#pragma once

#include <string>

namespace velqo::test {

class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // path() joined with a relative path, whose "/" become the system's separator.
    std::string operator/(const std::string& relative) const;

    // Creates the file `name` holding "x" (and the folders on its way); returns its path.
    std::string file(const std::string& name) const;
    // Creates the folder `name` (and the folders on its way); returns its path.
    std::string folder(const std::string& name) const;
    bool exists(const std::string& name) const;

  private:
    std::string path_;
};

}  // namespace velqo::test
