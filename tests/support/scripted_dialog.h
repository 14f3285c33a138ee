// Stands in for a native dialog command (tk_getOpenFile, tk_chooseDirectory): the real
// handler calls it as it would call the dialog, and gets the answer the test set.
#pragma once

#include "tk/interp.h"

#include <string>
#include <vector>

namespace velqo::test {

class ScriptedDialog {
  public:
    ScriptedDialog(tk::Interp& tcl, std::string command) : tcl_(tcl), command_(std::move(command)) {
        tcl_.define(command_, [this](const tk::Args& args) {
            calls.emplace_back(args.begin() + 1, args.end());
            return answer;
        });
    }
    ~ScriptedDialog() { tcl_.try_call({"rename", command_, ""}); }
    ScriptedDialog(const ScriptedDialog&) = delete;
    ScriptedDialog& operator=(const ScriptedDialog&) = delete;

    // What the dialog returns; "" is a cancel.
    std::string answer;
    // The options of every call, in order.
    std::vector<std::vector<std::string>> calls;

  private:
    tk::Interp& tcl_;
    std::string command_;
};

}  // namespace velqo::test
