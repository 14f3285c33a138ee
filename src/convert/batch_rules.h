// Small rules of the batch run that need no window.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velqo {

// Lower-case ASCII letters; everything else unchanged.
std::string ascii_lower(std::string_view text);

// The progress after `processed` of `total` files, 0 to 100.
double progress_percent(std::size_t processed, std::size_t total);

// The status of a batch that ran to its end: "所有文件已处理完成！", followed by the
// number of failed files when there are any.
std::string completion_message(std::size_t failed);

}  // namespace velqo
