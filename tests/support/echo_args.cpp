// Test child: writes back the arguments it was started with, once as the C runtime
// split them for wmain and once as CommandLineToArgvW splits the raw command line,
// as records on standard error: "crt", the count, the arguments, "shell32", ...
#include "child_io.h"

#include <shellapi.h>

namespace {

void send(const std::string& text) {
    velqo::test::write_all(GetStdHandle(STD_ERROR_HANDLE), velqo::test::record(text));
}

void send_arguments(const char* parser, int argc, wchar_t** argv) {
    send(parser);
    send(std::to_string(argc));
    for (int i = 0; i < argc; ++i) {
        send(velqo::test::to_utf8(argv[i]));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    send_arguments("crt", argc, argv);
    int shell_argc = 0;
    wchar_t** shell_argv = CommandLineToArgvW(GetCommandLineW(), &shell_argc);
    if (shell_argv == nullptr) {
        return 2;
    }
    send_arguments("shell32", shell_argc, shell_argv);
    LocalFree(shell_argv);
    return 0;
}
