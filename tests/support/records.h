// The record format the test children write back through a file or their standard
// error: the text's length in bytes, a colon, then the text, so any bytes survive.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velqo::test {

inline std::string record(std::string_view text) {
    return std::to_string(text.size()) + ":" + std::string(text);
}

// Splits what record() produced, in order. Throws on a malformed stream.
inline std::vector<std::string> parse_records(std::string_view stream) {
    std::vector<std::string> out;
    while (!stream.empty()) {
        const size_t colon = stream.find(':');
        if (colon == std::string_view::npos) {
            throw std::runtime_error("malformed record stream");
        }
        const size_t len = std::stoul(std::string(stream.substr(0, colon)));
        if (colon + 1 + len > stream.size()) {
            throw std::runtime_error("truncated record stream");
        }
        out.emplace_back(stream.substr(colon + 1, len));
        stream.remove_prefix(colon + 1 + len);
    }
    return out;
}

}  // namespace velqo::test
