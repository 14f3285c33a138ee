// The window on the display it is started on, as the program builds it there: its
// size, where every widget stands, and the colours of the buttons under a real
// pointer. Run by dense_display_test.cpp once per density, each time on a private
// Xvfb (the pointer moves), with the figures that density must give in
//   VELQO_EXPECTED_SCALE   the scale of the layout's pixel figures, such as 1.5
//   VELQO_EXPECTED_WINDOW  the window's size in pixels, such as 1140x1050
// and, when it is not empty, the density a desktop's scaling sets in Xft.dpi in
//   VELQO_DESKTOP_XFT_DPI
#include "app/display_scale.h"
#include "app_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <tk.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace velqo::test {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

// Relative luminance and contrast ratio as WCAG defines them.
double luminance(Rgb c) {
    auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double contrast(Rgb a, Rgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The layout's figures at 96 dpi and what each must measure at the scales the
// displays give, written out rather than computed: rounded to the nearest pixel, so at
// 125 % the 6 and the 10 become 8 and 13.
const std::map<std::string, std::map<int, int>> kScaledFigures = {
    {"1", {{0, 0}, {4, 4}, {6, 6}, {8, 8}, {10, 10}, {16, 16}, {20, 20}}},
    {"1.25", {{0, 0}, {4, 5}, {6, 8}, {8, 10}, {10, 13}, {16, 20}, {20, 25}}},
    {"1.5", {{0, 0}, {4, 6}, {6, 9}, {8, 12}, {10, 15}, {16, 24}, {20, 30}}},
    {"2", {{0, 0}, {4, 8}, {6, 12}, {8, 16}, {10, 20}, {16, 32}, {20, 40}}},
};

// What a desktop session does for its scaling: the resource on the root window, where
// Xlib reads it when Tk connects (the display keeps it after this client leaves).
void set_desktop_xft_dpi(const std::string& dpi) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const std::string resources = "Xft.dpi:\t" + dpi + "\n";
    XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XCloseDisplay(display);
}

class OnThisDisplay : public AppTest {
  protected:
    static void SetUpTestSuite() {
        const std::string xft_dpi = env("VELQO_DESKTOP_XFT_DPI");
        if (!xft_dpi.empty())
            set_desktop_xft_dpi(xft_dpi);
    }

    void SetUp() override {
        const std::string expected_scale = env("VELQO_EXPECTED_SCALE");
        ASSERT_FALSE(expected_scale.empty()) << "run by dense_display_test, which sets it";
        expected_scale_ = std::stod(expected_scale);
        ASSERT_TRUE(kScaledFigures.count(expected_scale)) << expected_scale;
        figures_ = &kScaledFigures.at(expected_scale);
        expected_window_ = env("VELQO_EXPECTED_WINDOW");
        // As the program starts: the desktop's density first, then the window.
        follow_desktop_dpi(tcl());
        wrapper_ = mapped_wrapper_window();
        ASSERT_FALSE(wrapper_.empty());
        scale_ = display_scale(tcl(), top->path());
    }

    std::string w() const { return top->path(); }
    // A layout figure as it must measure on this display.
    int px(int pixels) const { return figures_->at(pixels); }
    int number(const std::string& text) const { return std::stoi(text); }
    int winfo(const char* what, const std::string& widget) {
        return number(tcl().call({"winfo", what, widget}));
    }
    // Where a widget is, relative to the window's top left corner.
    Box box(const std::string& widget) {
        return {winfo("rootx", widget) - winfo("rootx", w()),
                winfo("rooty", widget) - winfo("rooty", w()), winfo("width", widget),
                winfo("height", widget)};
    }
    // A widget's border and focus ring, which Tk draws in whole device pixels.
    int frame_of(const std::string& widget) {
        return number(cget(widget, "-borderwidth")) + number(cget(widget, "-highlightthickness"));
    }
    std::vector<std::string> descendants(const std::string& widget) {
        std::vector<std::string> all;
        const auto kids = tcl().split_list(tcl().call({"winfo", "children", widget})).value();
        for (const std::string& kid : kids) {
            if (tcl().call({"winfo", "toplevel", kid}) != w())
                continue;  // a pop-up of its own
            all.push_back(kid);
            for (const std::string& below : descendants(kid))
                all.push_back(below);
        }
        return all;
    }

    Rgb colour(const std::string& name) {
        auto parts = tcl().split_list(tcl().call({"winfo", "rgb", w(), name})).value();
        return {number(parts[0]) >> 8, number(parts[1]) >> 8, number(parts[2]) >> 8};
    }
    // The pixels of a widget as the X server shows them, once Tk has drawn it.
    std::vector<Rgb> pixels(const std::string& widget) {
        pump();
        Display* display = Tk_Display(Tk_MainWindow(tcl().raw()));
        XSync(display, False);
        const Window id = std::stoul(tcl().call({"winfo", "id", widget}), nullptr, 0);
        const int width = winfo("width", widget), height = winfo("height", widget);
        XImage* image = XGetImage(display, id, 0, 0, width, height, AllPlanes, ZPixmap);
        std::vector<Rgb> all;
        if (image == nullptr)
            return all;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                all.push_back({static_cast<int>((p >> 16) & 0xff),
                               static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)});
            }
        }
        XDestroyImage(image);
        return all;
    }
    void pointer(const std::vector<std::string>& words) {
        std::vector<std::string> argv = {"exec", "xdotool"};
        argv.insert(argv.end(), words.begin(), words.end());
        tcl().call(argv);
        pump();
    }

    double expected_scale_ = 0;
    const std::map<int, int>* figures_ = nullptr;
    std::string expected_window_;
    std::string wrapper_;
    double scale_ = 1;
};

TEST_F(OnThisDisplay, TheWindowHasTheDensitysSizeAndCannotBeResized) {
    EXPECT_DOUBLE_EQ(scale_, expected_scale_);
    const std::string size =
        tcl().call({"winfo", "width", w()}) + "x" + tcl().call({"winfo", "height", w()});
    EXPECT_EQ(size, expected_window_);
    EXPECT_EQ(tcl().call({"wm", "resizable", w()}), "0 0");
    const std::string hints = tcl().call({"exec", "xprop", "-id", wrapper_, "WM_NORMAL_HINTS"});
    std::string by = expected_window_;
    by.replace(by.find('x'), 1, " by ");
    EXPECT_NE(hints.find("program specified minimum size: " + by), std::string::npos) << hints;
    EXPECT_NE(hints.find("program specified maximum size: " + by), std::string::npos) << hints;
}

// Nothing cut off: every widget is shown whole, inside the window, at no less than
// the size it asks for (pack squeezes what doesn't fit).
TEST_F(OnThisDisplay, EveryWidgetIsShownWholeInsideTheWindow) {
    const Box window = box(w());
    ASSERT_GE(winfo("width", w()), winfo("reqwidth", w()));
    ASSERT_GE(winfo("height", w()), winfo("reqheight", w()));
    int buttons = 0;
    for (const std::string& widget : descendants(w())) {
        SCOPED_TRACE(widget);
        EXPECT_EQ(tcl().call({"winfo", "ismapped", widget}), "1");
        const Box b = box(widget);
        EXPECT_GE(b.x, 0);
        EXPECT_GE(b.y, 0);
        EXPECT_LE(b.right(), window.width);
        EXPECT_LE(b.bottom(), window.height);
        EXPECT_GE(b.width, winfo("reqwidth", widget));
        EXPECT_GE(b.height, winfo("reqheight", widget));
        buttons += tcl().call({"winfo", "class", widget}) == "Button";
    }
    EXPECT_EQ(buttons, 7);
}

// The rows stand top to bottom in their order, the widgets of a row left to right,
// apart by the layout's paddings at this density.
TEST_F(OnThisDisplay, TheLayoutKeepsItsOrderAndPaddingsScaled) {
    const int width = winfo("width", w());
    struct Row {
        const char* name;
        int above, below;  // outer vertical padding at 96 dpi
        int sides;         // outer horizontal padding of a row that fills the width
        bool fills;        // else centred
    };
    const std::vector<Row> rows = {
        {"banner", 0, 0, 0, true},           {"tip", 8, 8, 0, false},
        {"buttons", 0, 0, 16, true},         {"list_group", 4, 10, 16, true},
        {"output_row", 0, 8, 16, true},      {"options", 0, 10, 16, true},
        {"progress_group", 4, 10, 16, true}, {"controls", 8, 8, 0, false},
        {"footer", 6, 10, 0, false},
    };
    int bottom_of_last = 0, below_last = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Box b = box(w() + "." + row.name);
        EXPECT_EQ(b.y, bottom_of_last + px(below_last) + px(row.above));
        if (row.fills) {
            EXPECT_EQ(b.x, px(row.sides));
            EXPECT_EQ(b.width, width - 2 * px(row.sides));
        } else {
            EXPECT_LE(std::abs(b.x - (width - b.right())), 1) << "centred";
        }
        bottom_of_last = b.bottom();
        below_last = row.below;
    }

    struct InRow {
        const char* name;
        int before, after;  // outer horizontal padding at 96 dpi
    };
    const std::map<std::string, std::vector<InRow>> row_widgets = {
        {"buttons",
         {{"add_file", 6, 6}, {"add_dir", 6, 6}, {"remove_selected", 6, 6}, {"clear_list", 6, 6}}},
        {"output_row", {{"label", 0, 0}, {"hint", 0, 6}, {"entry", 6, 6}, {"change", 0, 0}}},
        {"options", {{"label", 0, 0}, {"format", 6, 20}, {"open_after", 0, 0}}},
        {"controls", {{"start", 8, 8}, {"stop", 8, 8}}},
    };
    for (const auto& [row, widgets] : row_widgets) {
        const std::string row_path = w() + "." + row;
        int right_of_last = box(row_path).x, after_last = 0;
        for (const InRow& in : widgets) {
            SCOPED_TRACE(row + "." + in.name);
            const Box b = box(row_path + "." + in.name);
            EXPECT_EQ(b.x, right_of_last + px(after_last) + px(in.before));
            right_of_last = b.right();
            after_last = in.after;
        }
    }
    // The list buttons' padding on every side: above and below too.
    const Box button_row = box(w() + ".buttons");
    for (const char* name : {"add_file", "add_dir", "remove_selected", "clear_list"}) {
        SCOPED_TRACE(name);
        const Box b = box(w() + ".buttons." + name);
        EXPECT_EQ(b.y - button_row.y, px(6));
        EXPECT_EQ(button_row.bottom() - b.bottom(), px(6));
    }

    // Inner paddings: the banner's, the list group's and the progress bar's.
    const std::string banner = w() + ".banner";
    const int line = number(
        tcl().call({"font", "metrics", cget(banner, "-font"), "-displayof", banner, "-linespace"}));
    EXPECT_EQ(box(banner).height, line + 2 * px(10) + 2 * frame_of(banner));
    // Both axes of each padding in the two groups. Above its content a group has its
    // caption, the same in both; below, left and right only its frame.
    const std::string list_group = w() + ".list_group";
    const Box group = box(list_group), list = box(list_group + ".file_list");
    EXPECT_EQ(list.x - group.x, frame_of(list_group) + px(10));
    EXPECT_EQ(group.right() - list.right(), frame_of(list_group) + px(10));
    EXPECT_EQ(group.bottom() - list.bottom(), frame_of(list_group) + px(10));
    const std::string progress = w() + ".progress_group";
    const Box progress_box = box(progress), bar = box(progress + ".bar"),
              status = box(progress + ".status");
    EXPECT_EQ(bar.x - progress_box.x, frame_of(progress) + px(10));
    EXPECT_EQ(progress_box.right() - bar.right(), frame_of(progress) + px(10));
    EXPECT_EQ(bar.y - progress_box.y, list.y - group.y) << "the caption, then 10 above the bar";
    EXPECT_EQ(status.y - bar.bottom(), px(10) + px(0));
    EXPECT_EQ(status.x - progress_box.x, frame_of(progress) + px(10));
    EXPECT_EQ(progress_box.right() - status.right(), frame_of(progress) + px(10));
    EXPECT_EQ(progress_box.bottom() - status.bottom(), frame_of(progress) + px(10));
}

// Every button shows its own colour with white text, also under the pointer and
// pressed; disabled, it keeps the colour and its text stays readable.
TEST_F(OnThisDisplay, ButtonsKeepTheirColoursInEveryState) {
    struct Button {
        std::string path;
        Rgb background;
    };
    const std::vector<Button> buttons = {
        {w() + ".buttons.add_file", {0x4C, 0xAF, 0x50}},
        {w() + ".buttons.add_dir", {0x4C, 0xAF, 0x50}},
        {w() + ".buttons.remove_selected", {0xFF, 0x98, 0x00}},
        {w() + ".buttons.clear_list", {0xF4, 0x43, 0x36}},
        {w() + ".output_row.change", {0x21, 0x96, 0xF3}},
        {view().btn_start, {0x00, 0x8C, 0xBA}},
        {view().btn_stop, {0x9E, 0x9E, 0x9E}},
    };
    const Rgb white{255, 255, 255};
    // A pixel of the button's face, clear of the text and of the focus ring.
    auto face = [&](const std::string& b) {
        const auto all = pixels(b);
        const int inset = frame_of(b) + 2;
        return all.at(static_cast<size_t>(inset * winfo("width", b) + inset));
    };
    // Its text is drawn in `wanted`: some pixel is at least three quarters of the way
    // from the face's colour to it (small glyphs are anti-aliased).
    auto shows = [&](const std::string& b, Rgb wanted, Rgb face_colour) {
        auto distance = [](Rgb a, Rgb b) { return std::hypot(a.r - b.r, a.g - b.g, a.b - b.b); };
        double closest = distance(face_colour, wanted);
        for (const Rgb& p : pixels(b))
            closest = std::min(closest, distance(p, wanted));
        return closest <= 0.25 * distance(face_colour, wanted);
    };
    double hover_shade = 0;
    for (const Button& button : buttons) {
        const std::string& b = button.path;
        SCOPED_TRACE(b);
        const bool starts_disabled = cget(b, "-state") == "disabled";
        tcl().call({b, "configure", "-state", "normal"});
        EXPECT_EQ(face(b), button.background);
        EXPECT_TRUE(shows(b, white, button.background));

        // Hovered: Tk's bindings make it active.
        const Box at = box(b);
        const int x = winfo("rootx", b) + at.width / 2, y = winfo("rooty", b) + at.height / 2;
        pointer({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        ASSERT_TRUE(pump_until([&] { return cget(b, "-state") == "active"; }));
        const Rgb hovered = face(b);
        EXPECT_EQ(hovered, colour(cget(b, "-activebackground")));
        EXPECT_EQ(colour(cget(b, "-activeforeground")), white);
        EXPECT_TRUE(shows(b, white, hovered));
        // Its own colour, a little darker, by the same shade on every button.
        for (auto [shaded, own] : {std::pair{hovered.r, button.background.r},
                                   {hovered.g, button.background.g},
                                   {hovered.b, button.background.b}}) {
            if (own < 64)
                continue;  // too dark a channel to tell a shade by
            const double shade = static_cast<double>(shaded) / own;
            if (hover_shade == 0)
                hover_shade = shade;
            EXPECT_LT(shade, 1.0);
            EXPECT_NEAR(shade, hover_shade, 0.02);
        }

        // Pressed, then let go outside so that nothing runs.
        pointer({"mousedown", "1"});
        ASSERT_TRUE(pump_until([&] { return cget(b, "-relief") == "sunken"; }));
        EXPECT_EQ(face(b), hovered);
        pointer({"mousemove", "--sync", std::to_string(winfo("rootx", w()) + 1),
                 std::to_string(winfo("rooty", w()) + winfo("height", w()) - 2)});
        pointer({"mouseup", "1"});
        ASSERT_TRUE(pump_until([&] { return cget(b, "-state") == "normal"; }));
        pump();

        // Disabled: its own colour, and text that can be read on it.
        tcl().call({b, "configure", "-state", "disabled"});
        EXPECT_EQ(face(b), button.background);
        const Rgb text = colour(cget(b, "-disabledforeground"));
        EXPECT_GE(contrast(text, button.background), 3.0) << text;
        EXPECT_TRUE(shows(b, text, button.background)) << text;
        tcl().call({b, "configure", "-state", starts_disabled ? "disabled" : "normal"});
    }
}

}  // namespace
}  // namespace velqo::test
