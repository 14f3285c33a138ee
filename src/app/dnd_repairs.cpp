// Work-arounds for three faults of tkdnd 2.6 on X11 (the version Debian ships). Each one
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
//
// - ::tkdnd::xdnd::_GetDroppedData reads the drop through tkdnd's own selection call
//   with the XdndDrop message's time, which a GTK 4 source (a Gdk.FileList) refuses
//   about every second drop; its error then goes up through the drop handler to the
//   event loop, which opens Tk's background-error box. The replacement reads each
//   offered type that carries files through Tk's `selection get`, takes the first
//   one that can be read, and makes a drop that can't be read an empty one.
#include "app/dnd.h"
#include "inputs/dialog_answers.h"

#include <algorithm>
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
constexpr char kGetDroppedData[] = "::tkdnd::xdnd::_GetDroppedData";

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

// The selection as Tk hands over a type it has no text form for: "0x66 0x69 ...", one
// number per byte; text as it stands for a source that answered with a text type.
std::string selection_bytes(tk::Interp& tcl, const std::string& answer) {
    const std::optional<std::vector<std::string>> items = tcl.split_list(answer);
    if (!items || items->empty() || items->front().rfind("0x", 0) != 0)
        return answer;
    std::string bytes;
    bytes.reserve(items->size());
    for (const std::string& item : *items) {
        unsigned value = 0;
        const char* first = item.data() + 2;
        const char* last = item.data() + item.size();
        auto [end, error] = std::from_chars(first, last, value, 16);
        if (item.rfind("0x", 0) != 0 || error != std::errc() || end != last || value > 0xFF)
            return answer;
        if (value != 0)
            bytes += static_cast<char>(value);
    }
    return bytes;
}

// The local files a text/uri-list names, in its order; comments and other URIs are
// left out.
std::vector<std::string> files_of_uri_list(std::string_view list) {
    std::vector<std::string> files;
    while (!list.empty()) {
        const size_t end = std::min(list.find('\n'), list.size());
        std::string_view line = list.substr(0, end);
        list.remove_prefix(std::min(end + 1, list.size()));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        if (std::optional<std::string> file = inputs::path_of_file_uri(line))
            files.push_back(std::move(*file));
    }
    return files;
}

bool carries_files(std::string_view type) {
    return type.rfind("text/uri-list", 0) == 0;
}

// The files of the drop in progress, as a Tcl list: from the first offered type that
// carries files and can be read; an empty list when none can.
std::string dropped_files(tk::Interp& tcl) {
    const std::string target = tcl.call({"set", "::tkdnd::xdnd::_drop_target"});
    const auto types =
        tcl.split_list(tcl.call({"set", "::tkdnd::xdnd::_common_drag_source_types"}));
    for (const std::string& type : types.value_or(std::vector<std::string>{})) {
        if (!carries_files(type))
            continue;
        const std::optional<std::string> answer =
            tcl.try_call({"selection", "get", "-displayof", target, "-selection", "XdndSelection",
                          "-type", type});
        if (answer) {
            std::vector<std::string> words = {"list"};
            for (std::string& file : files_of_uri_list(selection_bytes(tcl, *answer)))
                words.push_back(std::move(file));
            return tcl.call(words);
        }
    }
    return "";
}

bool repair_unread_drops(tk::Interp& tcl) {
    const bool has_reader = !tcl.call({"info", "procs", kGetDroppedData}).empty() &&
                            tcl.call({"info", "args", kGetDroppedData}) == "time";
    if (!has_reader)
        return false;  // another tkdnd, or already repaired
    tcl.define(kGetDroppedData, [&tcl](const tk::Args&) {
        try {
            return dropped_files(tcl);
        } catch (const tk::Error&) {
            return std::string();  // the drop state tkdnd keeps is not there
        }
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
    try {
        found.unread_drops = repair_unread_drops(interp);
    } catch (const tk::Error&) {
    }
    return found;
}

}  // namespace velqo
