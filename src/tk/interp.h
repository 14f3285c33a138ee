// The one Tcl interpreter of the program, with Tk loaded, driven from C++.
//
// Every call into Tcl goes through an argument vector (Tcl_EvalObjv): no script is
// ever assembled from data, so a file name such as "[exec rm x].mp4" stays a string.
// Text crosses the boundary as real UTF-8 in C++ and is converted in exactly one
// place (to_tcl / from_tcl), because Tcl 8.6 keeps characters outside the BMP as
// surrogate pairs internally.
#pragma once

#include <tcl.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velqo::tk {

// A Tcl command failed; what() carries the interpreter's result text.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Arguments of a command registered from C++, already converted to UTF-8;
// args[0] is the command name.
using Args = std::vector<std::string>;
// A C++ command: returns the Tcl result; throwing makes the Tcl command fail.
using Command = std::function<std::string(const Args& args)>;

// Real UTF-8 to a new Tcl_Obj (refcount 0) and back.
Tcl_Obj* to_tcl(std::string_view utf8);
std::string from_tcl(Tcl_Obj* obj);

class Interp {
  public:
    // Creates the interpreter on the calling thread, which becomes the UI thread,
    // and loads Tcl's and Tk's start-up scripts. Throws Error when Tk cannot start
    // (no display, for instance).
    static std::unique_ptr<Interp> create(const char* argv0);
    ~Interp();
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    Tcl_Interp* raw() const { return interp_; }

    // Runs one command given as words; returns its result. Throws Error on failure.
    std::string call(std::initializer_list<std::string_view> words);
    std::string call(const std::vector<std::string>& words);
    // The same, but a failure yields nullopt instead of an exception.
    std::optional<std::string> try_call(std::initializer_list<std::string_view> words) noexcept;
    // Runs `command` with one argument: `elements` as one Tcl list, built element by
    // element, so any text arrives whole. Throws Error on failure.
    std::string call_with_list(std::string_view command, const std::vector<std::string>& elements);

    // Registers (or replaces) a Tcl command backed by a C++ function.
    void define(const std::string& name, Command fn);

    // Splits text by the Tcl list rules; nullopt when it is not a valid list.
    std::optional<std::vector<std::string>> split_list(std::string_view text) const;

    // Carries out pending redraws now ("update idletasks").
    void redraw_now();

    // Runs the Tk event loop until the last main window is destroyed.
    void main_loop();

  private:
    explicit Interp(Tcl_Interp* interp) : interp_(interp) {}
    std::string call_words(const std::string_view* words, size_t count);
    std::string eval(int objc, Tcl_Obj* const objv[]);

    Tcl_Interp* interp_;
};

}  // namespace velqo::tk
