/*
 * Decodes UTF-8 one character at a time in decode_utf8_char, which trimming, replacement and the
 * UTF-8-to-UTF-16 conversion all build on. Trimming walks white space in from both ends.
 * Replacement swaps each invalid run for U+FFFD. The UTF-16 conversions split or pair surrogates
 * and throw on invalid input. On Windows the wide-string forms copy through char16_t.
 */
#include "platform/utf8.h"

#include <stdexcept>

namespace velqo::platform {
namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The bytes a character of `lead` takes and the range its second byte must lie in,
// which rules out overlong forms, surrogates and code points above U+10FFFF.
struct LeadByte {
    size_t length = 0;  // 0: never starts a sequence
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

// Leads from 0x80 to 0xC1 and above 0xF4 give length 0. The second byte is narrowed after four
// leads: after E0 only A0 to BF is allowed (E0 80 80 would be overlong), after ED only 80 to 9F
// (ED A0 80 would be a surrogate), after F0 only 90 to BF, and after F4 only 80 to 8F (anything
// higher is above U+10FFFF).
LeadByte lead_byte(unsigned char lead) {
    if (lead < 0x80)
        return {1};
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2};
    if (lead >= 0xE0 && lead <= 0xEF)
        return {3, static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF)};
    if (lead >= 0xF0 && lead <= 0xF4)
        return {4, static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF)};
    return {};
}

// The character that ends `text` (not empty), decoded by the same rule.
Utf8Char decode_last_char(std::string_view text) {
    // Backs up over at most three continuation bytes, the most one character can have, and
    // requires the decode to end exactly at the end of the text. For "a" C3 A9 it starts at C3 and
    // gets a two-byte character. For "a" A9 it lands on "a", which decodes to length 1 instead of
    // 2, so the last byte becomes a one-byte invalid run.
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start]))) {
        --start;
    }
    Utf8Char c = decode_utf8_char(text.substr(start));
    if (!c.valid || c.length != text.size() - start)
        return {0, 1, false};  // the last byte ends no valid character
    return c;
}

// Writes a code point as 1 to 4 bytes according to its range; for example, 0xE9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_high_surrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

Utf8Char decode_utf8_char(std::string_view text) {
    if (text.empty())
        return {};
    const auto lead = static_cast<unsigned char>(text[0]);
    const LeadByte form = lead_byte(lead);
    if (form.length == 0)
        return {0, 1, false};
    // Keeps only the lead's payload bits: the mask is 0x1F for two bytes, 0x0F for three and 0x07
    // for four. For C3 A9 this gives 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t code_point = form.length == 1 ? lead : lead & (0x7F >> form.length);
    for (size_t k = 1; k < form.length; ++k) {
        // A run that is cut short, either by the end of the text or by a byte that doesn't fit,
        // has length k, the number of bytes that still formed a valid prefix. E2 82 followed by
        // "A" is a run of 2, and "A" is decoded next.
        if (k >= text.size())
            return {0, k, false};
        const auto byte = static_cast<unsigned char>(text[k]);
        const bool fits = k == 1 ? byte >= form.low && byte <= form.high : is_continuation(byte);
        if (!fits)
            return {0, k, false};
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return {code_point, form.length, true};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const Utf8Char c = decode_utf8_char(text);
        if (!c.valid || !is_white_space(c.code_point))
            break;
        text.remove_prefix(c.length);
    }
    while (!text.empty()) {
        const Utf8Char c = decode_last_char(text);
        if (!c.valid || !is_white_space(c.code_point))
            break;
        text.remove_suffix(c.length);
    }
    return text;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Utf8Char c = decode_utf8_char(text);
        if (c.valid) {
            out.append(text.substr(0, c.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        // The loop always makes progress: for non-empty text, every result, valid or not, has a
        // length of at least 1.
        text.remove_prefix(c.length);
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const Utf8Char c = decode_utf8_char(utf8);
        if (!c.valid)
            throw std::runtime_error("text is not valid UTF-8");
        if (c.code_point < 0x10000) {
            out += static_cast<char16_t>(c.code_point);
        } else {
            // For U+1F600, subtracting 0x10000 gives 0xF600. Its top ten bits, 0x3D, give D83D,
            // and its low ten bits, 0x200, give DE00.
            out += static_cast<char16_t>(0xD800 + ((c.code_point - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c.code_point - 0x10000) & 0x3FF));
        }
        utf8.remove_prefix(c.length);
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        char32_t code_point = unit;
        if (is_high_surrogate(unit) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
            // The ++i consumes the low half of the pair. A surrogate that is not part of such a
            // pair falls to the next branch and throws.
            code_point = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            throw std::runtime_error("text is not valid UTF-16");
        }
        append_utf8(out, code_point);
    }
    return out;
}

#ifdef _WIN32
std::wstring utf8_to_wide(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string wide_to_utf8(std::wstring_view wide) {
    return utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
}
#endif

}  // namespace velqo::platform
