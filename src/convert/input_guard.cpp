#include "convert/input_guard.h"

#include "platform/utf8.h"

#include <filesystem>
#include <system_error>

namespace velqo {

namespace fs = std::filesystem;

InputGuard::InputGuard(const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(platform::path_from_utf8(input), ec);
        if (!ec) {
            inputs_by_size_[size].push_back(input);
        }
    }
}

std::optional<std::string> InputGuard::overwritten_input(const std::string& output) const {
    const fs::path output_path = platform::path_from_utf8(output);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(output_path, ec);
    if (ec) {
        return std::nullopt;  // nothing there yet (or not a file): no input can be hit
    }
    auto bucket = inputs_by_size_.find(size);
    if (bucket == inputs_by_size_.end()) {
        return std::nullopt;
    }
    for (const std::string& input : bucket->second) {
        if (fs::equivalent(output_path, platform::path_from_utf8(input), ec) && !ec) {
            return input;
        }
    }
    return std::nullopt;
}

}  // namespace velqo
