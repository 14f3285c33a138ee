// An observable value: a global Tcl variable that widgets bind to by name
// (-textvariable, -variable) and that C++ reads, writes and observes.
//
// Observers run from a Tcl write trace, so a user's edit in a bound widget and a
// write from C++ notify alike, and writing the value it already holds notifies too.
#pragma once

#include "tk/interp.h"

#include <functional>
#include <string>
#include <vector>

namespace velqo::tk {

template <typename T>
struct VarTraits;

template <>
struct VarTraits<std::string> {
    static Tcl_Obj* to_obj(const std::string& value) { return to_tcl(value); }
    static std::string from_obj(Tcl_Interp*, Tcl_Obj* obj) { return from_tcl(obj); }
};

template <>
struct VarTraits<bool> {
    static Tcl_Obj* to_obj(bool value) { return Tcl_NewBooleanObj(value ? 1 : 0); }
    static bool from_obj(Tcl_Interp* interp, Tcl_Obj* obj) {
        int value = 0;
        return Tcl_GetBooleanFromObj(interp, obj, &value) == TCL_OK && value != 0;
    }
};

template <>
struct VarTraits<double> {
    static Tcl_Obj* to_obj(double value) { return Tcl_NewDoubleObj(value); }
    static double from_obj(Tcl_Interp* interp, Tcl_Obj* obj) {
        double value = 0.0;
        return Tcl_GetDoubleFromObj(interp, obj, &value) == TCL_OK ? value : 0.0;
    }
};

// Owns the variable's trace, not the variable: the variable stays in the interpreter
// (widgets may still refer to it) when the Var is destroyed.
template <typename T>
class Var {
  public:
    using Observer = std::function<void()>;

    // `name` is a fully qualified Tcl variable name such as "::velqo::status".
    Var(Interp& interp, std::string name, const T& initial)
        : interp_(interp.raw()), name_(std::move(name)) {
        set(initial);
        Tcl_TraceVar2(interp_, name_.c_str(), nullptr, kTraceFlags, &Var::on_write, this);
    }
    ~Var() { Tcl_UntraceVar2(interp_, name_.c_str(), nullptr, kTraceFlags, &Var::on_write, this); }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;

    const std::string& name() const { return name_; }

    T get() const {
        Tcl_Obj* obj = Tcl_GetVar2Ex(interp_, name_.c_str(), nullptr, TCL_GLOBAL_ONLY);
        return obj != nullptr ? VarTraits<T>::from_obj(interp_, obj) : T{};
    }

    void set(const T& value) {
        Tcl_SetVar2Ex(interp_, name_.c_str(), nullptr, VarTraits<T>::to_obj(value),
                      TCL_GLOBAL_ONLY);
    }

    void observe(Observer observer) { observers_.push_back(std::move(observer)); }

  private:
    static constexpr int kTraceFlags = TCL_GLOBAL_ONLY | TCL_TRACE_WRITES;

    static char* on_write(ClientData data, Tcl_Interp*, const char*, const char*, int) {
        auto* self = static_cast<Var*>(data);
        for (const Observer& observer : self->observers_) {
            observer();
        }
        return nullptr;
    }

    Tcl_Interp* interp_;
    std::string name_;
    std::vector<Observer> observers_;
};

}  // namespace velqo::tk
