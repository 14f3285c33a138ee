// The batch run: Start, Stop, and the worker thread that converts file after file.
#include "app/converter_app.h"

namespace velqo {

// Filled in with the batch run.
void ConverterApp::start() {}
void ConverterApp::stop() {}
void ConverterApp::_run_convert(BatchSpec) {}
void ConverterApp::_on_finish(const std::string&) {}

}  // namespace velqo
