// Properties of reading a drop text: the paths the drop handlers take are exactly
// what Tcl's own list split (Tcl_SplitList) gives, or the whole text as one path
// when it is not a list; no part of the text is evaluated, whatever brackets, braces,
// dollars or backslashes it holds; each path enters the list cleaned.
//
// Needs an X display: the interpreter is the program's own, with Tk loaded.
#include "fuzz_support.h"
#include "inputs/input_sources.h"
#include "inputs/path_rules.h"
#include "tk/interp.h"

#include <tcl.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using velqo::fuzz::check;
using velqo::fuzz::escaped;
using Paths = std::vector<std::string>;

std::unique_ptr<velqo::tk::Interp> interp;
int commands_run = 0;

int count_command(ClientData, Tcl_Interp*, int, const char*, Tcl_Command, int, Tcl_Obj* const*) {
    ++commands_run;
    return TCL_OK;
}

// Tcl_SplitList on the text as it stands, each element then in UTF-8 as Tcl itself
// writes its own text out (a "\0" escape is NUL there); nullopt when it is no list.
std::optional<Paths> tcl_split(const std::string& text) {
    int count = 0;
    const char** elements = nullptr;
    if (Tcl_SplitList(nullptr, text.c_str(), &count, &elements) != TCL_OK) {
        return std::nullopt;
    }
    static Tcl_Encoding utf8 = Tcl_GetEncoding(nullptr, "utf-8");
    Paths out;
    for (int i = 0; i < count; ++i) {
        Tcl_DString ds;
        Tcl_UtfToExternalDString(utf8, elements[i], -1, &ds);
        out.emplace_back(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
        Tcl_DStringFree(&ds);
    }
    Tcl_Free(reinterpret_cast<char*>(elements));
    return out;
}

// Everything exists: the cleaning alone decides what enters the list.
class EverythingExists final : public velqo::inputs::FileSystemQuery {
  public:
    bool exists(const std::string&) const override { return true; }
    bool is_file(const std::string&) const override { return true; }
    bool is_folder(const std::string&) const override { return false; }
};

// Text whose bytes Tcl keeps as they are: UTF-8 of the Basic Multilingual Plane
// without NUL (Tcl 8.6 holds other characters in forms of its own).
bool kept_as_is_by_tcl(const std::string& text) {
    if (!velqo::fuzz::is_valid_utf8(text) || text.find('\0') != std::string::npos) {
        return false;
    }
    for (unsigned char c : text) {
        if (c >= 0xF0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    interp = velqo::tk::Interp::create("drop_text_fuzz");
    Tcl_CreateObjTrace(interp->raw(), 0, 0, count_command, nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    commands_run = 0;
    const Paths paths = velqo::inputs::paths_of_drop(*interp, text);
    check(commands_run == 0, "nothing of a drop text is evaluated", escaped(text));

    if (kept_as_is_by_tcl(text)) {
        const std::optional<Paths> split = tcl_split(text);
        check(paths == split.value_or(Paths{text}),
              "the paths are Tcl's list split, or the whole text when it is not a list",
              escaped(text));
    } else {
        check(!paths.empty(), "a drop text that is no list is one path", escaped(text));
    }
    // Tcl's backslash escapes can name lone surrogates ("\uD800"), which come out in
    // their three-byte form, as Tcl writes them; any other valid text stays valid.
    if (kept_as_is_by_tcl(text) && text.find('\\') == std::string::npos) {
        for (const auto& p : paths) {
            check(velqo::fuzz::is_valid_utf8(p), "the paths of valid UTF-8 are valid UTF-8",
                  escaped(text) + ": " + escaped(p));
        }
    }

    std::vector<std::string> cleaned;
    for (const auto& p : paths) {
        if (std::string c = velqo::inputs::clean_path(p); !c.empty()) {
            cleaned.push_back(c);
        }
    }
    check(velqo::inputs::accepted_items(paths, EverythingExists()) == cleaned,
          "each path enters the list cleaned", escaped(text));
    return 0;
}
