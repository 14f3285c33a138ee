// An HDROP laid out as Explorer (and wine, for a drag from an X11 program) hands it
// over: a DROPFILES header, then each path in UTF-16 with its terminator, then one
// more terminator.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
// after windows.h, which it builds on
#include <shlobj.h>

namespace velqo::test {

// Owns an HDROP made from wide paths.
class ShellDrop {
  public:
    explicit ShellDrop(const std::vector<std::wstring>& paths) {
        std::wstring list;
        for (const std::wstring& path : paths) {
            list += path;
            list += L'\0';
        }
        list += L'\0';
        const size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
        memory_ = GlobalAlloc(GHND, bytes);
        auto* header = static_cast<DROPFILES*>(GlobalLock(memory_));
        header->pFiles = sizeof(DROPFILES);
        header->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(),
                    list.size() * sizeof(wchar_t));
        GlobalUnlock(memory_);
    }
    ~ShellDrop() { GlobalFree(memory_); }
    ShellDrop(const ShellDrop&) = delete;
    ShellDrop& operator=(const ShellDrop&) = delete;

    void* handle() const { return memory_; }

  private:
    HGLOBAL memory_ = nullptr;
};

}  // namespace velqo::test
