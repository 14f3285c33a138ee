// The output directory: the proposal that follows the list and the format, and the
// user's own choice by dialog or drop.
#include "app/converter_app.h"

namespace velqo {

// Filled in with the output directory rules.
void ConverterApp::_refresh_default_output() {}
void ConverterApp::pick_output_dir() {}
void ConverterApp::_init_dnd_output_entry(const std::string&) {}
void ConverterApp::_on_drop_output_entry(const std::string&) {}

}  // namespace velqo
