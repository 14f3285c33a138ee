#include "inputs/path_rules.h"

#include "platform/utf8.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velqo::inputs {
namespace fs = std::filesystem;

namespace {

// The white space that trimming removes: ASCII's and Unicode's, the ideographic
// space U+3000 included (it is easy to type by mistake with a Chinese input method).
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

size_t sequence_length(unsigned char lead) {
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

// The code point encoded by `bytes`, which should be one whole UTF-8 sequence, or
// U+FFFD when it is not; malformed text is never white space, so it is kept.
char32_t decode(std::string_view bytes) {
    constexpr char32_t kMalformed = 0xFFFD;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (bytes.size() == 1)
        return lead < 0x80 ? lead : kMalformed;
    if (sequence_length(lead) != bytes.size())
        return kMalformed;
    char32_t c = lead & (0x7F >> bytes.size());
    for (size_t i = 1; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!is_continuation(byte))
            return kMalformed;
        c = (c << 6) | (byte & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return c < kSmallest[bytes.size()] ? kMalformed : c;  // overlong forms too
}

void trim_white_space(std::string_view& text) {
    while (!text.empty()) {
        const size_t n =
            std::min(sequence_length(static_cast<unsigned char>(text.front())), text.size());
        if (!is_white_space(decode(text.substr(0, n))))
            break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 &&
               is_continuation(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        if (!is_white_space(decode(text.substr(start))))
            break;
        text.remove_suffix(text.size() - start);
    }
}

class RealFileSystem final : public FileSystemQuery {
  public:
    bool exists(const std::string& path) const override {
        std::error_code ec;
        return fs::exists(platform::path_from_utf8(path), ec);
    }
    bool is_file(const std::string& path) const override {
        std::error_code ec;
        return fs::is_regular_file(platform::path_from_utf8(path), ec);
    }
    bool is_folder(const std::string& path) const override {
        std::error_code ec;
        return fs::is_directory(platform::path_from_utf8(path), ec);
    }
};

#ifdef _WIN32
// Windows compares names without regard to case, and its drives with either slash.
bool same_name(const fs::path& a, const fs::path& b) {
    std::wstring x = a.native(), y = b.native();
    std::replace(x.begin(), x.end(), L'/', L'\\');
    std::replace(y.begin(), y.end(), L'/', L'\\');
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}
fs::path spelled_root_name(const fs::path& p) {
    std::wstring name = p.root_name().native();
    std::replace(name.begin(), name.end(), L'/', L'\\');
    return fs::path(name);
}
#else
bool same_name(const fs::path& a, const fs::path& b) {
    return a.native() == b.native();
}
fs::path spelled_root_name(const fs::path& p) {
    return p.root_name();
}
#endif

// The components after the root, without the empty and "." ones.
std::vector<fs::path> components(const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& part : p.relative_path()) {
        if (!part.empty() && part != ".")
            out.push_back(part);
    }
    return out;
}

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

fs::path joined(const fs::path& dir, const std::string& name) {
    return dir / platform::path_from_utf8(name);
}

}  // namespace

std::string clean_path(std::string_view text) {
    trim_white_space(text);
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);
    return std::string(text);
}

std::vector<std::string> accepted_items(const std::vector<std::string>& paths,
                                        const FileSystemQuery& fs) {
    std::vector<std::string> accepted;
    accepted.reserve(paths.size());
    for (const std::string& path : paths) {
        std::string cleaned = clean_path(path);
        if (!cleaned.empty() && fs.exists(cleaned))
            accepted.push_back(std::move(cleaned));
    }
    return accepted;
}

std::optional<std::string> dropped_output_dir(std::string_view path, const FileSystemQuery& fs) {
    std::string dir = clean_path(path);
    if (dir.empty())
        return std::nullopt;
    if (fs.is_file(dir)) {
        dir = platform::path_to_utf8(platform::path_from_utf8(dir).parent_path());
    }
    if (!fs.is_folder(dir))
        return std::nullopt;
    return dir;
}

const FileSystemQuery& real_file_system() {
    static const RealFileSystem real;
    return real;
}

fs::path normalised(const fs::path& path) {
    fs::path out = path.lexically_normal();
    if (out.has_relative_path() && out.filename().empty()) {
        out = out.parent_path();
    }
    return out;
}

std::optional<fs::path> common_path(const std::vector<fs::path>& paths) {
    if (paths.empty())
        return std::nullopt;
    const fs::path& first = paths.front();
    std::vector<fs::path> common = components(first);
    for (const fs::path& p : paths) {
        if (p.has_root_directory() != first.has_root_directory() ||
            !same_name(p.root_name(), first.root_name())) {
            return std::nullopt;
        }
        const std::vector<fs::path> parts = components(p);
        size_t shared = 0;
        while (shared < common.size() && shared < parts.size() &&
               same_name(common[shared], parts[shared])) {
            ++shared;
        }
        common.resize(shared);
    }
    fs::path out = spelled_root_name(first);
    if (first.has_root_directory())
        out += fs::path::preferred_separator;
    for (const fs::path& part : common)
        out /= part;
    return out;
}

std::string propose_output_dir(const std::vector<std::string>& items, std::string_view fmt,
                               const FileSystemQuery& fs) {
    if (items.empty())
        return "";
    const std::string converted = "转换输出_" + std::string(fmt);
    if (items.size() == 1) {
        const fs::path item = platform::path_from_utf8(items.front());
        if (fs.is_folder(items.front())) {
            // A sibling of the folder, not a folder inside it.
            return platform::path_to_utf8(
                joined(normalised(item).parent_path(), upper_ascii(fmt) + "_新建"));
        }
        return platform::path_to_utf8(joined(item.parent_path(), converted));
    }
    // A file contributes its folder, a folder the folder that contains it.
    std::vector<fs::path> parents;
    parents.reserve(items.size());
    for (const std::string& text : items) {
        const fs::path item = platform::path_from_utf8(text);
        parents.push_back(fs.is_file(text) ? item.parent_path() : normalised(item).parent_path());
    }
    const fs::path base = common_path(parents).value_or(parents.front());
    return platform::path_to_utf8(joined(base, converted));
}

}  // namespace velqo::inputs
