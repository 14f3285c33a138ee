#include "app/dnd.h"

#include "app/dnd_native.h"

namespace velqo {

bool DND_AVAILABLE = false;
DropMechanism DROP_MECHANISM = DropMechanism::tkdnd;

namespace {

// What a drop handler answers: tkdnd hands it to the drag source as the action
// carried out, and "copy" tells a file manager that its files stay where they are.
constexpr char DROP_ACTION[] = "copy";
// tkdnd's answer for a drop not taken. The native drop target ignores the answer.
constexpr char DROP_REFUSED[] = "refuse_drop";

// Sources one pkgIndex.tcl as Tcl's package search does: with `dir` set to its folder.
constexpr char kSourcePackageIndex[] = "file {set dir [file dirname $file]; source $file}";

// `package require` alone starts with Tcl's package search, which reads every
// pkgIndex.tcl in every folder on auto_path and in their subfolders: 2 to 3 ms of the
// start-up. tkdnd puts its index in a folder named after it (tkdnd2.6), so those are
// read first; if none of them provides tkdnd, the require still searches everywhere.
void read_tkdnd_indexes(tk::Interp& interp) {
    if (!interp.call({"package", "versions", "tkdnd"}).empty()) {
        return;
    }
    auto folders = interp.split_list(interp.call({"set", "::auto_path"}));
    for (const std::string& folder : folders.value_or(std::vector<std::string>{})) {
        auto indexes = interp.try_call(
            {"glob", "-nocomplain", "-types", "f", "-directory", folder, "tkdnd*/pkgIndex.tcl"});
        for (const std::string& index :
             interp.split_list(indexes.value_or("")).value_or(std::vector<std::string>{})) {
            interp.try_call({"apply", kSourcePackageIndex, index});
        }
    }
}

}  // namespace

bool probe_dnd(tk::Interp& interp) noexcept {
    try {
        read_tkdnd_indexes(interp);
    } catch (...) {
        // The full search of the require below still has its chance.
    }
    if (interp.try_call({"package", "require", "tkdnd"})) {
        DROP_MECHANISM = DropMechanism::tkdnd;
        repair_tkdnd(interp);
        return true;
    }
    DROP_MECHANISM = DropMechanism::native;
    return native_file_drop_exists();
}

namespace {

// tkdnd registers the widget for lists of files and raises <<Drop>> on it, whose
// binding passes the drop text (%D, quoted as one word) to `command`.
void register_tkdnd_target(tk::Interp& interp, const std::string& widget,
                           const std::string& command) {
    interp.call({"tkdnd::drop_target", "register", widget, "DND_Files"});
    interp.call({"bind", widget, "<<Drop>>", command + " %D"});
}

}  // namespace

bool accept_file_drops(tk::Interp& interp, const std::string& widget, const std::string& command,
                       DropHandler handler) noexcept {
    try {
        // A drop that fails adds what it could, and nothing reaches the event loop: an
        // error there would open Tk's background-error box. Drops whose data can't be
        // read end the same way (dnd_repairs.cpp; on Windows, dnd_windows.cpp).
        interp.define(command, [handler = std::move(handler)](const tk::Args& args) {
            try {
                handler(args.size() > 1 ? args[1] : "");
                return std::string(DROP_ACTION);
            } catch (...) {
                return std::string(DROP_REFUSED);
            }
        });
        switch (DROP_MECHANISM) {
            case DropMechanism::tkdnd:
                register_tkdnd_target(interp, widget, command);
                return true;
            case DropMechanism::native:
                register_native_file_drop(interp, widget, command);
                return true;
        }
    } catch (...) {
        // A refused registration (or a command that could not be made) leaves the
        // widget without drops; the caller decides what the user is told.
    }
    return false;
}

}  // namespace velqo
