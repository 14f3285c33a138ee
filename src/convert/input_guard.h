// Keeps a batch from overwriting its own inputs: an output path may name an input
// file through another spelling, a different case on a case-insensitive drive, or a
// link, so outputs are compared with the inputs by file identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velqo {

class InputGuard {
  public:
    InputGuard() = default;
    explicit InputGuard(const std::vector<std::string>& inputs);

    // The input that writing to `output` would overwrite, or nullopt.
    std::optional<std::string> overwritten_input(const std::string& output) const;

  private:
    // Inputs grouped by size, so an output is compared only with inputs of its size.
    std::unordered_map<std::uintmax_t, std::vector<std::string>> inputs_by_size_;
};

}  // namespace velqo
