// Property: any argument vector without NUL, joined into a Windows command line,
// splits back into the same vector by the Microsoft C runtime's rules; a vector with
// a NUL is refused. The splitter here is written from the runtime's documented rules,
// not from the joining code.
#include "argument_vectors.h"
#include "fuzz_support.h"
#include "platform/command_line.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using velqo::fuzz::check;
using velqo::fuzz::escaped;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The program name: up to the first blank outside quotes, quotes dropped, no escapes.
size_t split_program(const std::string& line, std::string& program) {
    bool in_quotes = false;
    size_t i = 0;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            in_quotes = !in_quotes;
            continue;
        }
        if (is_blank(c) && !in_quotes) {
            break;
        }
        program += c;
    }
    return i;
}

// The universal C runtime's rules for the arguments after the program name:
// 2n backslashes before a quote give n backslashes and the quote opens or closes a
// quoted part; 2n+1 give n backslashes and a literal quote; inside a quoted part ""
// gives a literal quote; backslashes elsewhere are literal; blanks outside quotes
// separate arguments.
std::vector<std::string> split_like_the_c_runtime(const std::string& line) {
    std::vector<std::string> argv(1);
    size_t i = split_program(line, argv[0]);
    for (;;) {
        while (i < line.size() && is_blank(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            return argv;
        }
        std::string arg;
        bool in_quotes = false;
        while (i < line.size()) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg += '"';
                } else if (in_quotes && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    in_quotes = !in_quotes;
                }
                ++i;
                continue;
            }
            arg.append(backslashes, '\\');
            if (i == line.size() || (is_blank(line[i]) && !in_quotes)) {
                break;
            }
            arg += line[i++];
        }
        argv.push_back(std::move(arg));
    }
}

std::string describe(const std::vector<std::string>& argv) {
    std::string out;
    for (const auto& a : argv) {
        out += escaped(a) + " ";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> argv = velqo::fuzz::argument_vector(data, size);
    bool has_nul = false;
    for (const auto& a : argv) {
        has_nul = has_nul || a.find('\0') != std::string::npos;
    }
    const std::string& program = argv.front();
    const bool bad_program = program.empty() || program.find('"') != std::string::npos;

    std::string line;
    try {
        line = velqo::platform::windows_command_line(argv);
    } catch (const std::invalid_argument&) {
        check(has_nul || bad_program, "only NUL, an empty program or a quote in it is refused",
              describe(argv));
        return 0;
    }
    check(!has_nul && !bad_program, "a vector with NUL or a bad program name is refused",
          describe(argv));
    check(line.find('\0') == std::string::npos, "the line holds no NUL");
    const std::vector<std::string> back = split_like_the_c_runtime(line);
    check(back == argv, "the C runtime splits the line into the same vector",
          "vector: " + describe(argv) + "\n  line: " + escaped(line) +
              "\n  split: " + describe(back));
    return 0;
}
