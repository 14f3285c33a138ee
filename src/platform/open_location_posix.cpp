// POSIX side of open_location: the desktop's opener (xdg-open; open on macOS), started
// as any child is (process.h).
#include "platform/open_location.h"
#include "platform/process.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace velqo::platform {
namespace {

#ifdef __APPLE__
constexpr char kOpener[] = "open";
#else
constexpr char kOpener[] = "xdg-open";
#endif

// What the opener and the programs it starts write is read and dropped, until the
// last of them has closed it: a file manager started by xdg-open inherits the stream,
// lives on, and must neither block on a full pipe nor die writing to a closed one.
// Then the opener is reaped. It takes as long as the file manager does (xdg-open waits
// for a handler that stays in the foreground), so it happens on a thread of its own.
void drain_and_reap(std::unique_ptr<ChildProcess> opener) noexcept {
    try {
        std::string dropped;
        while (opener->read_diagnostics(dropped, std::chrono::hours(1)) !=
               ChildProcess::ReadResult::End) {
            dropped.clear();
        }
        opener->wait();
    } catch (...) {
        // Nothing is waiting for the answer.
    }
}

}  // namespace

// No shares here: "//server/share" and "\\server\share" name folders like any other.
std::optional<std::string> generic_unc_path(std::string_view /*path_utf8*/) {
    return std::nullopt;
}

std::string folder_location(std::string_view path_utf8) {
    return file_url(path_utf8);
}

void open_location(const std::string& location) noexcept {
    try {
        std::thread(drain_and_reap, ChildProcess::start({kOpener, location}, {})).detach();
    } catch (...) {
        // No opener installed, or no thread: the folder just isn't opened.
    }
}

}  // namespace velqo::platform
