// Writes argument vectors read from command_line_fuzz's corpus as a text file for the
// Windows suite, which passes each to a real child (tests/core/windows_quoting_corpus_test).
// Windows arguments are UTF-16, so ill-formed UTF-8 is replaced by "中" and NUL by
// "N"; what the quoting is about (blanks, tabs, quotes, backslashes) stays.
//   write_quoting_vectors MAX FILE... > tests/core/quoting_vectors.txt
// Format: one vector per line, each argument written as "=" and its bytes, with "%XX"
// for bytes up to the blank, "%" and DEL; the program name is left out.
#include "argument_vectors.h"
#include "fuzz_support.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

std::string well_formed(const std::string& arg) {
    std::string out;
    size_t i = 0;
    while (i < arg.size()) {
        const auto lead = static_cast<unsigned char>(arg[i]);
        size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (i + n <= arg.size() && velqo::fuzz::is_valid_utf8(arg.substr(i, n))) {
            out += lead == 0 ? std::string("N") : arg.substr(i, n);
        } else {
            out += "中";
            n = 1;
        }
        i += n;
    }
    return out;
}

std::string encoded(const std::string& arg) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "=";
    for (unsigned char c : arg) {
        if (c <= 0x20 || c == '%' || c == 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: write_quoting_vectors MAX FILE...\n");
        return 2;
    }
    const size_t max = std::stoul(argv[1]);
    std::set<std::string> lines;  // sorted and without repeats: a stable file
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const auto args = velqo::fuzz::argument_vector(
            reinterpret_cast<const uint8_t*>(data.data()), data.size());
        std::string line;
        for (size_t k = 1; k < args.size(); ++k) {
            line += (k > 1 ? " " : "") + encoded(well_formed(args[k]));
        }
        if (!line.empty() && line.size() < 4000) {
            lines.insert(line);
        }
    }
    std::printf(
        "# Argument vectors from the quoting fuzzer's corpus (scripts/fuzz.sh, "
        "write_quoting_vectors).\n");
    // An even spread over the sorted lines, so that long and short vectors both come.
    const double step = lines.size() > max ? static_cast<double>(lines.size()) / max : 1.0;
    double next = 0;
    size_t at = 0;
    for (const auto& line : lines) {
        if (at++ >= static_cast<size_t>(next)) {
            std::printf("%s\n", line.c_str());
            next += step;
        }
    }
    return 0;
}
