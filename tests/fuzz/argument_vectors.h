// How command_line_fuzz reads its input as an argument vector; shared with the tool
// that writes a sample of the corpus for the Windows suite (write_quoting_vectors).
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velqo::fuzz {

inline std::vector<std::string> argument_vector(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<std::string> argv;
    // The program as the converter names it, or a path of blanks and backslashes.
    argv.push_back(in.ConsumeBool() ? "ffmpeg" : in.ConsumeRandomLengthString(64));
    while (in.remaining_bytes() > 0 && argv.size() < 64) {
        argv.push_back(in.ConsumeRandomLengthString(256));
    }
    return argv;
}

}  // namespace velqo::fuzz
