// The paths of a shell file drop, read from an HDROP laid out as Explorer (and wine,
// for a drag from an X11 program) hands it over: a DROPFILES header, then each path
// in UTF-16 with its terminator, then one more terminator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dropped_files.h"
#include "windows_env.h"

#include <shlobj.h>

namespace velqo {
namespace {

using Strings = std::vector<std::string>;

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

TEST(DroppedFiles, PathsArriveWholeInTheSourcesOrderAsUtf8) {
    const std::vector<std::wstring> wide = {
        L"Z:\\tmp\\drop\\with some blanks.mp4",
        L"Z:\\tmp\\drop\\中文.mp4",
        L"Z:\\tmp\\drop\\[exec touch pwned] {x} $y;.mp4",
        L"Z:\\tmp\\drop\\a folder",
        L"D:\\",
        L"\\\\server\\share\\\U0001F600 clip.mkv",
        L"  leading blanks.wav",
    };
    const Strings utf8 = {
        "Z:\\tmp\\drop\\with some blanks.mp4",
        "Z:\\tmp\\drop\\中文.mp4",
        "Z:\\tmp\\drop\\[exec touch pwned] {x} $y;.mp4",
        "Z:\\tmp\\drop\\a folder",
        "D:\\",
        "\\\\server\\share\\😀 clip.mkv",
        "  leading blanks.wav",
    };
    ShellDrop drop(wide);
    EXPECT_EQ(platform::dropped_paths(drop.handle()), utf8);
}

TEST(DroppedFiles, APathNoUtf8CanNameIsLeftOutAndTheOthersStay) {
    const std::wstring lone_surrogate = std::wstring(L"Z:\\tmp\\bad ") + wchar_t(0xD800) + L".mp4";
    ShellDrop drop({L"Z:\\tmp\\a.mp4", lone_surrogate, L"Z:\\tmp\\b.mp4"});
    EXPECT_EQ(platform::dropped_paths(drop.handle()),
              (Strings{"Z:\\tmp\\a.mp4", "Z:\\tmp\\b.mp4"}));
}

}  // namespace
}  // namespace velqo
