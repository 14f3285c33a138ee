// Work-arounds for two faults of tkdnd 2.6 on X11 (the version Debian ships). Each one
// is put in place only when the loaded tkdnd shows the fault, and each replaces the
// tkdnd procedure where the fault lies by a C++ command of the same name:
//
// - ::tkdnd::xdnd::_HandleXdndPosition is called by tkdnd's C code with the
//   toplevel's child under the pointer instead of the widget there. A drop target
//   inside a frame (the list in its group, the entry in its row) is never asked and
//   every drop is refused. The replacement looks below the widget it is given for the
//   registered target under the pointer and hands that one to the original procedure.
//   With a tkdnd that names the right widget it changes nothing.
//
// - ::tkdnd::urn_unquote turns each %XX escape of a file URI into the character with
//   that code, so the UTF-8 bytes of 中文 become six Latin-1 characters. The
//   replacement collects the escaped bytes and reads them as UTF-8.
#include "app/dnd.h"
#include "inputs/dialog_answers.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace velqo {
namespace {

constexpr char kPositionHandler[] = "::tkdnd::xdnd::_HandleXdndPosition";
// The original procedure, kept in its own namespace, where its body resolves its
// variables and helpers.
constexpr char kOriginalPositionHandler[] = "::tkdnd::xdnd::_HandleXdndPosition_tkdnd";
constexpr char kUnquote[] = "::tkdnd::urn_unquote";

std::optional<int> to_int(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int int_of(tk::Interp& tcl, std::initializer_list<std::string_view> words) {
    return to_int(tcl.call(words)).value_or(0);
}

bool is_drop_target(tk::Interp& tcl, const std::string& widget) {
    return !tcl.call({"bind", widget, "<<DropTargetTypes>>"}).empty();
}

bool contains_point(tk::Interp& tcl, const std::string& widget, int x, int y) {
    if (tcl.call({"winfo", "ismapped", widget}) != "1")
        return false;
    const int left = int_of(tcl, {"winfo", "rootx", widget});
    const int top = int_of(tcl, {"winfo", "rooty", widget});
    return x >= left && y >= top && x < left + int_of(tcl, {"winfo", "width", widget}) &&
           y < top + int_of(tcl, {"winfo", "height", widget});
}

// The child of `widget` in the same toplevel that lies under the point; the last
// one created is the one on top.
std::optional<std::string> child_at(tk::Interp& tcl, const std::string& widget, int x, int y) {
    const auto children = tcl.split_list(tcl.call({"winfo", "children", widget}));
    if (!children)
        return std::nullopt;
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
        if (tcl.call({"winfo", "toplevel", *it}) == *it)
            continue;
        if (contains_point(tcl, *it, x, y))
            return *it;
    }
    return std::nullopt;
}

// The innermost registered drop target under the point, from `given` down; `given`
// itself when none lies below it.
std::string drop_target_at(tk::Interp& tcl, const std::string& given, int x, int y) {
    std::vector<std::string> path_down = {given};
    while (auto child = child_at(tcl, path_down.back(), x, y)) {
        path_down.push_back(*child);
    }
    for (auto it = path_down.rbegin(); it != path_down.rend(); ++it) {
        if (is_drop_target(tcl, *it))
            return *it;
    }
    return given;
}

// Arguments: drop_target rootX rootY ?drag_source?, as tkdnd's C code passes them.
std::string handle_position(tk::Interp& tcl, const tk::Args& args) {
    std::vector<std::string> words(args.begin(), args.end());
    words[0] = kOriginalPositionHandler;
    if (args.size() >= 4 && tcl.call({"winfo", "exists", args[1]}) == "1") {
        const auto x = to_int(args[2]);
        const auto y = to_int(args[3]);
        if (x && y)
            words[1] = drop_target_at(tcl, args[1], *x, *y);
    }
    return tcl.call(words);
}

bool repair_nested_targets(tk::Interp& tcl) {
    const bool has_handler =
        !tcl.call({"info", "procs", kPositionHandler}).empty() &&
        tcl.call({"info", "args", kPositionHandler}) == "drop_target rootX rootY drag_source";
    if (!has_handler)
        return false;  // another tkdnd, or already repaired
    tcl.call({"rename", kPositionHandler, kOriginalPositionHandler});
    tcl.define(kPositionHandler,
               [&tcl](const tk::Args& args) { return handle_position(tcl, args); });
    return true;
}

bool repair_utf8_names(tk::Interp& tcl) {
    const std::optional<std::string> decoded = tcl.try_call({kUnquote, "%E4%B8%AD"});
    if (!decoded || *decoded == "中")
        return false;
    tcl.define(kUnquote, [](const tk::Args& args) {
        if (args.size() != 2)
            throw tk::Error("wrong # args: should be \"urn_unquote url\"");
        return inputs::percent_decoded(args[1]);
    });
    return true;
}

}  // namespace

DndRepairs repair_tkdnd(tk::Interp& interp) noexcept {
    DndRepairs found;
    try {
        found.nested_targets = repair_nested_targets(interp);
    } catch (const tk::Error&) {
    }
    try {
        found.utf8_names = repair_utf8_names(interp);
    } catch (const tk::Error&) {
    }
    return found;
}

}  // namespace velqo
