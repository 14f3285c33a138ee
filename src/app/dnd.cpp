#include "app/dnd.h"

#include "app/dnd_native.h"

namespace velqo {

bool DND_AVAILABLE = false;

namespace {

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
    if (!interp.try_call({"package", "require", "tkdnd"}))
        return native_file_drop_exists();
    repair_tkdnd(interp);
    return true;
}

void register_file_drop(tk::Interp& interp, const std::string& widget, const std::string& handler) {
    if (interp.try_call({"package", "provide", "tkdnd"}).value_or("").empty()) {
        register_native_file_drop(interp, widget, handler);
        return;
    }
    interp.call({"tkdnd::drop_target", "register", widget, "DND_Files"});
    // tkdnd substitutes %D with the drop text quoted as one list element.
    interp.call({"bind", widget, "<<Drop>>", handler + " %D"});
}

}  // namespace velqo
