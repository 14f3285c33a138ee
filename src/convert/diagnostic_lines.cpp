#include "convert/diagnostic_lines.h"

namespace velqo {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed sequence starting at text[i], or 0 when there is none;
// `valid_prefix` receives how many bytes form the start of one (at least 1), which is
// what a replacement character stands for.
size_t sequence_length(std::string_view text, size_t i, size_t& valid_prefix) {
    const auto lead = static_cast<unsigned char>(text[i]);
    valid_prefix = 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= text.size()) {
            return 0;
        }
        const auto c = static_cast<unsigned char>(text[i + k]);
        const bool fits = k == 1 ? (c >= low && c <= high) : is_continuation(c);
        if (!fits) {
            return 0;
        }
        valid_prefix = k + 1;
    }
    return length;
}

}  // namespace

std::string decode_lenient_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t valid_prefix = 1;
        size_t length = sequence_length(bytes, i, valid_prefix);
        if (length == 0) {
            out += kReplacement;
            i += valid_prefix;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

void DiagnosticLines::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (after_cr_) {
            after_cr_ = false;
            if (c == '\n') {
                continue;  // the LF of a CRLF pair, possibly in the next chunk
            }
        }
        if (c == '\r' || c == '\n') {
            after_cr_ = c == '\r';
            emit();
        } else {
            partial_ += c;
            if (partial_.size() >= kMaxLine) {
                emit();
            }
        }
    }
}

void DiagnosticLines::finish() {
    if (!partial_.empty()) {
        emit();
    }
    after_cr_ = false;
}

void DiagnosticLines::emit() {
    sink_(decode_lenient_utf8(partial_));
    partial_.clear();
}

}  // namespace velqo
