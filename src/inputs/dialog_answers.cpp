/*
 * Turns dialog and portal answers into paths: path_of_file_uri checks the scheme and host, then
 * percent-decodes the path part byte by byte, and in_native_spelling rewrites separators the
 * platform's way.
 */
#include "inputs/dialog_answers.h"

#include "platform/utf8.h"

namespace velqo::inputs {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must lie inside the text: for "a%2" the guard i + 2 < size fails at the
        // "%", which is copied as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            // For "%20": 2 * 16 + 0 = 32, a space.
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<std::string> path_of_file_uri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size())
        return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i) {
        // The scheme is case-insensitive; "//" is not.
        const char c = uri[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i])
            return std::nullopt;
    }
    const std::string_view rest = uri.substr(scheme.size());
    const size_t path_start = rest.find('/');
    if (path_start == std::string_view::npos)
        return std::nullopt;
    const std::string_view host = rest.substr(0, path_start);
    if (!host.empty() && host != "localhost")
        return std::nullopt;
    return percent_decoded(rest.substr(path_start));
}

std::string in_native_spelling(std::string_view path) {
    return platform::path_to_utf8(platform::path_from_utf8(path).make_preferred());
}

}  // namespace velqo::inputs
