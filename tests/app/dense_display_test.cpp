// The window at the densities of today's displays, from 96 to 192 dpi, and where a
// desktop's scaling says its density in Xft.dpi rather than in the screen's size (as
// GNOME and KDE do). Each case starts an Xvfb of its own at that density and runs the
// checks of window_on_display.cpp there, in a fresh process as the program starts.
#include "posix_helpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace velqo::test {
namespace {

// A private Xvfb at `dpi`; it picks a free display number itself (-displayfd). It
// keeps its root window's properties when a client leaves (-noreset), so a resource
// set before the program starts is still there for it.
class PrivateXvfb {
  public:
    explicit PrivateXvfb(int dpi) {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const std::string dpi_text = std::to_string(dpi);
        const char* argv[] = {"Xvfb",           "-displayfd", "3",       "-dpi",
                              dpi_text.c_str(), "-noreset",   "-screen", "0",
                              "1920x1600x24",   "-nolisten",  "tcp",     nullptr};
        if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) !=
            0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        // Xvfb writes the display's number once it accepts connections.
        std::string number;
        pollfd ready{ends[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && ::poll(&ready, 1, 10000) == 1 && ::read(ends[0], &c, 1) == 1 &&
               c != '\n')
            number += c;
        ::close(ends[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~PrivateXvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    // ":N", or empty when Xvfb did not start.
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Density {
    const char* name;
    int screen_dpi;      // what the X server reports (Xvfb -dpi)
    int xft_dpi;         // the desktop's Xft.dpi resource; 0: not set
    const char* scale;   // of the layout's pixel figures
    const char* window;  // the window's size
    bool colours;        // also the buttons' colours under the pointer (some seconds)
};

void PrintTo(const Density& d, std::ostream* out) {
    *out << d.name;
}

class AtDensity : public ::testing::TestWithParam<Density> {};

TEST_P(AtDensity, TheWholeWindowFitsInItsScaledSize) {
    const Density& d = GetParam();
    PrivateXvfb xvfb(d.screen_dpi);
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    ScopedEnv display("DISPLAY", xvfb.display());
    if (d.xft_dpi > 0) {
        // What a desktop session does: the resource on the root window.
        const RunResult set =
            run({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                 "Xft.dpi:\t" + std::to_string(d.xft_dpi) + "\n"});
        ASSERT_EQ(set.status, 0);
    }
    ScopedEnv scale("VELQO_EXPECTED_SCALE", d.scale);
    ScopedEnv window("VELQO_EXPECTED_WINDOW", d.window);
    const RunResult checks = run(
        {VELQO_WINDOW_ON_DISPLAY, d.colours ? "--gtest_filter=*" : "--gtest_filter=-*Colours*"});
    EXPECT_EQ(checks.status, 0) << checks.out;
    const std::string passed = d.colours ? "[  PASSED  ] 4 tests" : "[  PASSED  ] 3 tests";
    EXPECT_NE(checks.out.find(passed), std::string::npos) << checks.out;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, AtDensity,
    ::testing::Values(
        // The layout's own density, and below it: the figures as they are.
        Density{"dpi96", 96, 0, "1", "760x700", true},
        Density{"dpi72", 72, 0, "1", "760x700", false},
        // 125 %, 150 % and 200 %.
        Density{"dpi120", 120, 0, "1.25", "950x875", false},
        Density{"dpi144", 144, 0, "1.5", "1140x1050", false},
        Density{"dpi192", 192, 0, "2", "1520x1400", true},
        // A desktop scaled to 150 % on a screen that reports 96 dpi, and one at 100 % on
        // a screen that reports 144: the window follows Xft.dpi, as the fonts do.
        Density{"xft144_on_dpi96", 96, 144, "1.5", "1140x1050", false},
        Density{"xft96_on_dpi144", 144, 96, "1", "760x700", false}),
    [](const ::testing::TestParamInfo<Density>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velqo::test
