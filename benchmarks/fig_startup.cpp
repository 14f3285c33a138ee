// Start-up: from starting the program to its window being mapped, and the peak
// memory of a program that has just come up; against `wish` opening an empty window.
#include "bench_util.h"
#include "figures.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>

#include <stdexcept>
#include <thread>

namespace velqo::bench {
namespace {

struct Launch {
    double map_ms = 0.0;
    long max_rss_kb = 0;
};

class MapWatcher {
  public:
    MapWatcher() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) {
            throw std::runtime_error("cannot open the X display");
        }
        root_ = DefaultRootWindow(display_);
        // No window manager under Xvfb: top-level windows are children of the root,
        // so their MapNotify arrives through the root's substructure events.
        XSelectInput(display_, root_, SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~MapWatcher() { XCloseDisplay(display_); }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    void discard_pending() {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }

    // Waits for the next top-level window to be mapped; false on timeout.
    bool wait_for_map(std::chrono::milliseconds timeout) {
        Clock::time_point deadline = Clock::now() + timeout;
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MapNotify && event.xmap.event == root_ &&
                    !event.xmap.override_redirect) {
                    return true;
                }
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

  private:
    Display* display_;
    Window root_;
};

Launch launch_until_mapped(MapWatcher& watcher, const std::vector<std::string>& argv) {
    watcher.discard_pending();
    Launch launch;
    Clock::time_point t0 = Clock::now();
    pid_t pid = spawn(argv);
    bool mapped = watcher.wait_for_map(std::chrono::seconds(20));
    launch.map_ms = ms_since(t0);
    // Let the first drawing finish, so the memory is that of a window on screen.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    launch.max_rss_kb = peak_rss_kb(pid);
    kill(pid, SIGKILL);
    wait_child(pid);
    if (!mapped) {
        throw std::runtime_error(argv[0] + " mapped no window");
    }
    return launch;
}

}  // namespace

void figure_startup() {
    ScratchDir scratch;
    const std::string empty_script = scratch / "empty.tcl";
    touch(empty_script);
    const std::vector<std::string> program = {VELQO_CONVERT_PATH};
    const std::vector<std::string> wish = {"wish", empty_script};

    MapWatcher watcher;
    // Warm the caches (fontconfig, shared libraries) for both first.
    launch_until_mapped(watcher, program);
    launch_until_mapped(watcher, wish);

    std::vector<double> program_ms, wish_ms, program_kb, wish_kb;
    const int count = reps(15);
    for (int i = 0; i < count; ++i) {
        // Alternate who goes first, so neither always follows the other.
        for (int turn = 0; turn < 2; ++turn) {
            bool run_program = (i + turn) % 2 == 0;
            Launch launch = launch_until_mapped(watcher, run_program ? program : wish);
            (run_program ? program_ms : wish_ms).push_back(launch.map_ms);
            (run_program ? program_kb : wish_kb).push_back(static_cast<double>(launch.max_rss_kb));
        }
    }
    emit_ratio_row("start-up to the mapped window", program_ms, wish_ms, 1.5);

    double extra_kb = median(program_kb) - median(wish_kb);
    char extra[32];
    std::snprintf(extra, sizeof extra, "%+.1f MB", extra_kb / 1024.0);
    emit({"peak memory after start-up", format_mb(median(program_kb)), format_mb(median(wish_kb)),
          extra, "≤ wish + 15 MB", extra_kb <= 15.0 * 1024.0});
}

}  // namespace velqo::bench
