/*
 * Indexes the inputs by size once, then answers each output query by asking file identity only of
 * inputs whose size matches the existing output, since a file of another size cannot be the same
 * file.
 */
#include "convert/input_guard.h"

#include "platform/files.h"

namespace velqo {

InputGuard::InputGuard(const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        // Inputs whose size cannot be read are left out and are never reported as overwritten.
        if (const std::optional<std::uintmax_t> size = platform::file_size(input)) {
            inputs_by_size_[*size].push_back(input);
        }
    }
}

std::optional<std::string> InputGuard::overwritten_input(const std::string& output) const {
    const std::optional<std::uintmax_t> size = platform::file_size(output);
    if (!size) {
        return std::nullopt;  // nothing there yet (or not a file): no input can be hit
    }
    auto bucket = inputs_by_size_.find(*size);
    if (bucket == inputs_by_size_.end()) {
        return std::nullopt;
    }
    for (const std::string& input : bucket->second) {
        if (platform::same_file(output, input)) {
            return input;
        }
    }
    return std::nullopt;
}

}  // namespace velqo
