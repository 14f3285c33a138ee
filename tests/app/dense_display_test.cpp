// The window at the densities of today's displays, from 96 to 192 dpi, and where a
// desktop's scaling says its density in Xft.dpi rather than in the screen's size (as
// GNOME and KDE do). Each case runs the checks of window_on_display.cpp in a fresh
// process, as the program starts, on an Xvfb of its own at that density.
#include "posix_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace velqo::test {
namespace {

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
    ScopedEnv xft("VELQO_DESKTOP_XFT_DPI", d.xft_dpi > 0 ? std::to_string(d.xft_dpi) : "");
    ScopedEnv scale("VELQO_EXPECTED_SCALE", d.scale);
    ScopedEnv window("VELQO_EXPECTED_WINDOW", d.window);
    const RunResult checks = run({VELQO_WITH_DISPLAY, "--dpi", std::to_string(d.screen_dpi),
                                  "--screen", "1920x1600x24", VELQO_WINDOW_ON_DISPLAY,
                                  d.colours ? "--gtest_filter=*" : "--gtest_filter=-*Colours*"});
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
