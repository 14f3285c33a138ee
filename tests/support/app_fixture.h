// A fresh ConverterApp in its own toplevel for each test, on the shared interpreter.
#pragma once

#include "app/converter_app.h"
#include "tk_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velqo::test {

class AppTest : public ::testing::Test {
  protected:
    // Builds the app; dnd says whether tkdnd counts as loaded (it is loaded for real
    // when true).
    void make_app(bool dnd = true);
    void TearDown() override;
    // Makes the app, maps its window and returns the X window that Tk puts around
    // it, where the window manager reads its properties; empty if that fails.
    std::string mapped_wrapper_window();

    tk::Interp& tcl() { return tk_interp(); }
    // The rows of file_list, as shown.
    std::vector<std::string> rows();
    std::string cget(const std::string& widget, const std::string& option);

    std::unique_ptr<ScratchToplevel> top;
    std::unique_ptr<ConverterApp> app;
};

}  // namespace velqo::test
