/*
 * Window-free helpers of the batch run: lower-casing, the progress percent and the final status
 * text.
 */
#include "convert/batch_rules.h"

#include <algorithm>

namespace velqo {
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

double progress_percent(std::size_t processed, std::size_t total) {
    // A total of 0 counts as 1, which avoids dividing by zero, so 0 of 0 gives 0. The result is
    // capped at 100 should processed exceed total.
    const double percent = static_cast<double>(processed) /
                           static_cast<double>(std::max<std::size_t>(total, 1)) * 100.0;
    return std::min(percent, 100.0);
}

std::string completion_message(std::size_t failed) {
    std::string message = "所有文件已处理完成！";
    if (failed > 0) {
        message += "（" + std::to_string(failed) + " 个文件失败）";
    }
    return message;
}

}  // namespace velqo
