/*
 * Builds a Windows command line from an argument vector: windows_command_line quotes argv[0] by
 * the program-name rules and every later argument by the runtime's backslash-and-quote rules, then
 * joins them with single blanks. A NUL anywhere throws.
 */
#include "platform/command_line.h"

#include <stdexcept>

namespace velqo::platform {
namespace {

// Only blanks and tabs split arguments, so only they call for quotes; an empty argument is quoted
// so that it still counts as one.
bool needs_quotes(std::string_view text) {
    return text.empty() || text.find_first_of(" \t") != std::string_view::npos;
}

void reject_nul(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        throw std::invalid_argument("a command-line argument contains a NUL character");
    }
}

}  // namespace

std::string quote_windows_argument(std::string_view arg) {
    reject_nul(arg);
    const bool quoted = needs_quotes(arg);
    std::string out;
    out.reserve(arg.size() + 2);
    if (quoted) {
        out += '"';
    }
    // Backslashes only mean something right before a quote, so they are held back
    // until the next character shows whether they must be doubled.
    size_t pending_backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++pending_backslashes;
            continue;
        }
        if (c == '"') {
            // Two backslashes before a quote become five: each backslash is doubled, plus one more
            // that escapes the quote.
            out.append(2 * pending_backslashes + 1, '\\');
        } else {
            out.append(pending_backslashes, '\\');
        }
        pending_backslashes = 0;
        out += c;
    }
    if (quoted) {
        out.append(2 * pending_backslashes, '\\');
        out += '"';
    } else {
        out.append(pending_backslashes, '\\');
    }
    return out;
}

std::string quote_windows_program(std::string_view program) {
    reject_nul(program);
    if (program.empty()) {
        throw std::invalid_argument("the program name is empty");
    }
    if (program.find('"') != std::string_view::npos) {
        throw std::invalid_argument("the program name contains a double quote");
    }
    if (!needs_quotes(program)) {
        return std::string(program);
    }
    return '"' + std::string(program) + '"';
}

std::string windows_command_line(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        throw std::invalid_argument("no program to start");
    }
    // The program name cannot hold a quote, so wrapping it is enough; only the later arguments
    // need escaping.
    std::string line = quote_windows_program(argv.front());
    for (size_t i = 1; i < argv.size(); ++i) {
        line += ' ';
        line += quote_windows_argument(argv[i]);
    }
    return line;
}

}  // namespace velqo::platform
