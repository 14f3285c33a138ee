#include "tk/interp.h"

#include "platform/bundled_tcl.h"

#include <tk.h>

#include <cstring>

namespace velqo::tk {
namespace {

Tcl_Encoding utf8_encoding() {
    // Looked up once and kept for the life of the process.
    static Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
    return encoding;
}

// Keeps a Tcl_Obj alive for the duration of a call.
class ObjRef {
  public:
    explicit ObjRef(Tcl_Obj* obj) : obj_(obj) { Tcl_IncrRefCount(obj_); }
    ~ObjRef() { Tcl_DecrRefCount(obj_); }
    ObjRef(const ObjRef&) = delete;
    ObjRef& operator=(const ObjRef&) = delete;
    ObjRef(ObjRef&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
    ObjRef& operator=(ObjRef&&) = delete;
    Tcl_Obj* get() const { return obj_; }

  private:
    Tcl_Obj* obj_;
};

int run_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto& fn = *static_cast<Command*>(data);
    try {
        Args args;
        args.reserve(static_cast<size_t>(objc));
        for (int i = 0; i < objc; ++i) {
            args.push_back(from_tcl(objv[i]));
        }
        Tcl_SetObjResult(interp, to_tcl(fn(args)));
        return TCL_OK;
    } catch (const std::exception& e) {
        Tcl_SetObjResult(interp, to_tcl(e.what()));
    } catch (...) {
        Tcl_SetObjResult(interp, to_tcl("unknown C++ exception"));
    }
    return TCL_ERROR;
}

void delete_command(ClientData data) {
    delete static_cast<Command*>(data);
}

// File names are UTF-8 in this program whatever the locale. Tcl reads and writes them
// (its file dialogs, glob, every file command) in its system encoding, which it takes
// from the locale: iso8859-1 in the C locale, where a Chinese name then comes back as
// mojibake. So where the locale's codeset is not UTF-8, Tcl is told to use UTF-8 too,
// before its start-up scripts touch the first file. Windows keeps Tcl's own Unicode
// file calls, which do not go through the system encoding.
void use_utf8_file_names() {
#ifndef _WIN32
    if (std::strcmp(Tcl_GetEncodingName(nullptr), "utf-8") != 0) {
        Tcl_SetSystemEncoding(nullptr, "utf-8");
    }
#endif
}

}  // namespace

Tcl_Obj* to_tcl(std::string_view utf8) {
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(utf8_encoding(), utf8.data(), static_cast<int>(utf8.size()), &ds);
    Tcl_Obj* obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

std::string from_tcl(Tcl_Obj* obj) {
    int length = 0;
    const char* internal = Tcl_GetStringFromObj(obj, &length);
    Tcl_DString ds;
    Tcl_UtfToExternalDString(utf8_encoding(), internal, length, &ds);
    std::string out(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return out;
}

std::unique_ptr<Interp> Interp::create(const char* argv0) {
    Tcl_FindExecutable(argv0);  // also sets the system encoding from the locale
    use_utf8_file_names();
    Tcl_Interp* raw = Tcl_CreateInterp();
    std::unique_ptr<Interp> interp(new Interp(raw));
    // Tk names the application and the main window's class after argv0's last
    // component; unset, every window is class "Tk" and a desktop cannot match the
    // window to its launcher entry.
    Tcl_SetVar2Ex(raw, "argv0", nullptr, to_tcl(argv0), TCL_GLOBAL_ONLY);
    // Tcl_Init takes a tcl_library that is already set, ahead of its own search.
    if (const auto library = platform::bundled_tcl_library()) {
        Tcl_SetVar2Ex(raw, "tcl_library", nullptr, to_tcl(*library), TCL_GLOBAL_ONLY);
    }
    if (Tcl_Init(raw) != TCL_OK || Tk_Init(raw) != TCL_OK) {
        throw Error(Tcl_GetStringResult(raw));
    }
    return interp;
}

Interp::~Interp() {
    Tcl_DeleteInterp(interp_);
}

std::string Interp::eval(int objc, Tcl_Obj* const objv[]) {
    int code = Tcl_EvalObjv(interp_, objc, objv, TCL_EVAL_GLOBAL);
    std::string result = from_tcl(Tcl_GetObjResult(interp_));
    if (code != TCL_OK) {
        throw Error(result);
    }
    return result;
}

std::string Interp::call(std::initializer_list<std::string_view> words) {
    return call_words(words.begin(), words.size());
}

std::string Interp::call(const std::vector<std::string>& words) {
    const std::vector<std::string_view> views(words.begin(), words.end());
    return call_words(views.data(), views.size());
}

std::string Interp::call_words(const std::string_view* words, size_t count) {
    std::vector<ObjRef> refs;
    std::vector<Tcl_Obj*> objv;
    refs.reserve(count);
    objv.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        refs.emplace_back(to_tcl(words[i]));
        objv.push_back(refs.back().get());
    }
    return eval(static_cast<int>(objv.size()), objv.data());
}

std::optional<std::string> Interp::try_call(
    std::initializer_list<std::string_view> words) noexcept {
    try {
        return call(words);
    } catch (...) {
        return std::nullopt;
    }
}

std::string Interp::call_with_list(std::string_view command,
                                   const std::vector<std::string>& elements) {
    ObjRef list(Tcl_NewListObj(0, nullptr));
    for (const std::string& element : elements) {
        Tcl_ListObjAppendElement(nullptr, list.get(), to_tcl(element));
    }
    ObjRef name(to_tcl(command));
    Tcl_Obj* objv[] = {name.get(), list.get()};
    return eval(2, objv);
}

void Interp::define(const std::string& name, Command fn) {
    Tcl_CreateObjCommand(interp_, name.c_str(), run_command, new Command(std::move(fn)),
                         delete_command);
}

std::optional<std::vector<std::string>> Interp::split_list(std::string_view text) const {
    ObjRef list(to_tcl(text));
    int count = 0;
    const char** elements = nullptr;
    if (Tcl_SplitList(nullptr, Tcl_GetString(list.get()), &count, &elements) != TCL_OK) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        ObjRef element(Tcl_NewStringObj(elements[i], -1));
        out.push_back(from_tcl(element.get()));
    }
    Tcl_Free(reinterpret_cast<char*>(elements));
    return out;
}

void Interp::redraw_now() {
    try_call({"update", "idletasks"});
}

void Interp::main_loop() {
    Tk_MainLoop();
}

}  // namespace velqo::tk
