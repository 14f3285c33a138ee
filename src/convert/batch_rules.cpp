#include "convert/batch_rules.h"

#include <algorithm>

namespace velqo {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The code point of a well-formed UTF-8 sequence, or a value that is no white space.
char32_t decode(std::string_view seq) {
    const auto lead = static_cast<unsigned char>(seq[0]);
    if (seq.size() == 1) {
        return lead;
    }
    char32_t value = seq.size() == 2   ? (lead & 0x1F)
                     : seq.size() == 3 ? (lead & 0x0F)
                                       : (lead & 0x07);
    for (size_t i = 1; i < seq.size(); ++i) {
        value = (value << 6) | (static_cast<unsigned char>(seq[i]) & 0x3F);
    }
    return value;
}

size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 0;
}

// Length of the white-space character that starts `text`, or 0.
size_t leading_space(std::string_view text) {
    size_t length = sequence_length(static_cast<unsigned char>(text[0]));
    if (length == 0 || length > text.size()) {
        return 0;
    }
    return is_white_space(decode(text.substr(0, length))) ? length : 0;
}

// Length of the white-space character that ends `text`, or 0.
size_t trailing_space(std::string_view text) {
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    const size_t length = text.size() - start;
    if (sequence_length(static_cast<unsigned char>(text[start])) != length) {
        return 0;
    }
    return is_white_space(decode(text.substr(start))) ? length : 0;
}

}  // namespace

std::string trim_white_space(std::string_view text) {
    while (!text.empty()) {
        size_t n = leading_space(text);
        if (n == 0) {
            break;
        }
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        size_t n = trailing_space(text);
        if (n == 0) {
            break;
        }
        text.remove_suffix(n);
    }
    return std::string(text);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

double progress_percent(std::size_t processed, std::size_t total) {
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
