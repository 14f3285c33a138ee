/*
 * Chooses the window's font family from a preference list and creates Tk named fonts in it, one
 * per size and weight, reused on later calls.
 */
#include "app/fonts.h"

#include <algorithm>
#include <array>

namespace velqo {

std::string pick_font_family(tk::Interp& interp) {
    static constexpr std::array<const char*, 8> kPreferred = {
        "微软雅黑",           "Microsoft YaHei",   "WenQuanYi Micro Hei", "Noto Sans CJK SC",
        "Source Han Sans SC", "WenQuanYi Zen Hei", "Droid Sans Fallback", "AR PL UMing CN",
    };
    // If the family list cannot be split, nothing is matched and the first preferred name is
    // returned.
    auto families = interp.split_list(interp.call({"font", "families"}));
    if (families) {
        for (const char* wanted : kPreferred) {
            if (std::find(families->begin(), families->end(), wanted) != families->end()) {
                return wanted;
            }
        }
    }
    return kPreferred[0];
}

std::string ui_font(tk::Interp& interp, int points, bool bold) {
    // Listing the installed families goes through fontconfig and is slow; the answer
    // doesn't change while the program runs.
    static const std::string family = pick_font_family(interp);
    std::string name = "velqo_font_" + std::to_string(points) + (bold ? "_bold" : "");
    // A name such as velqo_font_11_bold that Tk doesn't know yet makes font configure fail, so it
    // is created here.
    if (!interp.try_call({"font", "configure", name})) {
        interp.call({"font", "create", name, "-family", family, "-size", std::to_string(points),
                     "-weight", bold ? "bold" : "normal"});
    }
    return name;
}

}  // namespace velqo
