// Properties of the file URL that opens the output folder: for any path the URL is
// ASCII only, made of unreserved characters, "/" and %XX escapes, starts with
// "file:///" (on Windows "file://server/" for a UNC share), and percent-decodes back
// to the absolute, normalised path.
#include "fuzz_support.h"
#include "platform/open_location.h"
#include "platform/utf8.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <filesystem>
#include <string>

namespace {

using velqo::fuzz::check;
using velqo::fuzz::escaped;

bool is_unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;  // lower case is not what the URL uses
}

// The URL's path part decoded; fails the property on a character a URL can't hold.
std::string decoded(std::string_view encoded, const std::string& path) {
    std::string out;
    for (size_t i = 0; i < encoded.size(); ++i) {
        const auto c = static_cast<unsigned char>(encoded[i]);
        if (c == '%') {
            check(i + 2 < encoded.size(), "an escape has two digits", escaped(path));
            const int hi = hex_value(encoded[i + 1]), lo = hex_value(encoded[i + 2]);
            check(hi >= 0 && lo >= 0, "an escape is %XX in upper-case hex", escaped(path));
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            const bool drive_colon = c == ':' && i == 2 && encoded[0] == '/';  // "/D:/..."
            check(is_unreserved(c) || c == '/' || drive_colon,
                  "only unreserved characters, / and escapes", escaped(path));
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    if (path.empty() || path.find('\0') != std::string::npos || !velqo::fuzz::holdable_path(path)) {
        return 0;  // no path is empty or holds a NUL
    }
    const std::string url = velqo::platform::file_url(path);
    for (unsigned char c : url) {
        check(c >= 0x21 && c < 0x7F, "the URL is printable ASCII", escaped(path));
    }
    namespace fs = std::filesystem;
    const fs::path as_path = velqo::platform::path_from_utf8(path);
    std::error_code ec;
    const fs::path absolute = fs::absolute(as_path, ec);
    if (ec) {
        return 0;  // the system can't make it absolute (Windows: " "); no folder is there
    }
    const std::u8string generic = absolute.lexically_normal().generic_u8string();
    const std::string expected(generic.begin(), generic.end());
#ifdef _WIN32
    // A UNC path: two separators, then the server (not "?" or "." of a device path).
    const auto sep = [](char c) { return c == '/' || c == '\\'; };
    const bool unc = path.size() > 2 && sep(path[0]) && sep(path[1]) && !sep(path[2]) &&
                     path[2] != '?' && path[2] != '.';
    if (unc) {
        check(url.rfind("file://", 0) == 0 && url.size() > 7 && url[7] != '/',
              "a UNC path's server is the URL's host", escaped(path) + " gave " + url);
        // The server comes back as it was spelled.
        std::string head = "//";
        for (size_t i = 2; i < path.size() && !sep(path[i]); ++i) {
            head += path[i];
        }
        const std::string back = decoded(std::string_view(url).substr(5), path);
        check(back.rfind(head, 0) == 0, "the URL decodes back to the server",
              escaped(path) + " gave " + url);
        return 0;
    }
#endif
    check(url.rfind("file:///", 0) == 0, "the URL starts with file:///",
          escaped(path) + " gave " + url);
    std::string back = decoded(std::string_view(url).substr(7), path);
    // A drive path's URL is file:///D:/..., whose path part is "/D:/...".
    // (To the standard library any one character and ":" is a drive, not only a letter.)
    const auto lead = expected.empty() ? 0 : static_cast<unsigned char>(expected[0]);
    const size_t unit = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const bool drive = expected.size() > unit && lead != '/' && expected[unit] == ':';
    if (drive && back.size() >= 3 && back[0] == '/') {
        back.erase(0, 1);
    }
    check(back == expected, "the URL decodes back to the absolute path",
          escaped(path) + " gave " + url + ", expected " + escaped(expected));
    check(!expected.empty() && (expected[0] == '/' || drive), "the path in the URL is absolute",
          escaped(path) + " gave " + url);
    return 0;
}
