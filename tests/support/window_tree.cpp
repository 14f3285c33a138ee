// Test helper that looks at another program's window from outside, as a user's tools
// would, for the tests that drive the real velqo-convert.exe:
//   window_tree.exe tree TITLE   waits (up to 60 s) for a visible top-level window whose
//                                title starts with TITLE, then prints its visible
//                                windows in pre-order, one per line:
//                                "depth left top width height", in screen pixels
//   window_tree.exe close TITLE  asks that window to close (WM_CLOSE)
//   window_tree.exe front TITLE  prints "front" when that window is the foreground
//                                window, "behind" when not
// Exit status 0 when the window was found, 1 when not, 2 for a wrong call.
#include <cstdio>
#include <string>

#include "top_window.h"

namespace {

using velqo::test::wait_for_window;

void print_tree(HWND hwnd, int depth) {
    RECT r;
    GetWindowRect(hwnd, &r);
    std::printf("%d %ld %ld %ld %ld\n", depth, r.left, r.top, r.right - r.left, r.bottom - r.top);
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child))
            print_tree(child, depth + 1);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3)
        return 2;
    const std::wstring what = argv[1];
    HWND window = wait_for_window(argv[2]);
    if (window == nullptr)
        return 1;
    if (what == L"tree") {
        print_tree(window, 0);
    } else if (what == L"close") {
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else if (what == L"front") {
        std::printf("%s\n", GetForegroundWindow() == window ? "front" : "behind");
    } else {
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
