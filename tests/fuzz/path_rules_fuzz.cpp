// Properties of the path rules over paths in POSIX and Windows forms, with the
// file-system query answering at random (but the same for the same path within one
// input):
// - cleaning trims exactly what the rule says (white space, then double quotes, from
//   both ends; malformed UTF-8 is never white space), so it never adds characters and
//   gives back its own result for any result without white space at its ends;
// - normalising is idempotent, leaves no "." or empty component and no trailing
//   separator below the root;
// - the common path is a whole-component prefix of every input, spelled as in the
//   first, and the longest one; it fails only for mixed roots or no paths;
// - the proposal never throws, is empty only for an empty list and names FMT_新建 or
//   转换输出_fmt as its last component;
// - the accepted items and a dropped output folder follow from cleaning and the answers.
#include "convert/formats.h"
#include "fuzz_support.h"
#include "inputs/path_rules.h"
#include "platform/utf8.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using velqo::fuzz::check;
using velqo::fuzz::escaped;
using velqo::inputs::FileSystemQuery;

// Pieces that paths are made of: separators of both kinds, dots, drives, UNC roots,
// quotes and white space (ASCII, no-break, ideographic), Chinese, letters in both cases.
const std::vector<std::string> kPieces = {
    "/",        "\\",
    ".",        "..",
    "a",        "A",
    "clips",    "Clips",
    "D:",       "d:",
    "C:",       "\\\\",
    "//",       "server",
    "share",    " ",
    "\t",       "\"",
    "\n",       "中",
    "x.mp4",    "\xE3\x80\x80",
    "\xC2\xA0", "\xE2\x80\x83",
    "\xC2",     "\x80",
    "\xE3\x80", "\xFF",
    "?",        ":",
    "\\\\?\\",  "~",
};

std::string make_path(FuzzedDataProvider& in) {
    std::string path;
    for (int n = in.ConsumeIntegralInRange(0, 12); n > 0; --n) {
        const size_t pick = in.ConsumeIntegralInRange<size_t>(0, kPieces.size());
        if (pick == kPieces.size()) {
            path += static_cast<char>(in.ConsumeIntegral<uint8_t>());  // any byte
        } else {
            path += kPieces[pick];
        }
    }
    return path;
}

enum class Kind { None, File, Folder };

// Random answers, fixed per path for one input.
class RandomFileSystem final : public FileSystemQuery {
  public:
    explicit RandomFileSystem(uint64_t seed) : seed_(seed) {}
    bool exists(const std::string& path) const override { return kind(path) != Kind::None; }
    bool is_file(const std::string& path) const override { return kind(path) == Kind::File; }
    bool is_folder(const std::string& path) const override { return kind(path) == Kind::Folder; }
    Kind kind(const std::string& path) const {
        if (!velqo::fuzz::holdable_path(path)) {
            return Kind::None;  // as the machine's own answers go
        }
        return static_cast<Kind>((std::hash<std::string>{}(path) ^ seed_) % 3);
    }

  private:
    uint64_t seed_;
};

// --- Cleaning, written here from the rule -------------------------------------

// The white space that trimming removes: the Unicode White_Space characters that are
// also what Python's str.strip() removes, and the separators \x1c-\x1f.
bool is_white_space(char32_t c) {
    static const char32_t kSpaces[] = {
        0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,
        0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
        0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    return std::find(std::begin(kSpaces), std::end(kSpaces), c) != std::end(kSpaces);
}

// The text as units: a well-formed character, or one byte that starts none.
struct Unit {
    size_t begin, length;
    bool space;
};

char32_t code_point(std::string_view seq) {
    const auto b0 = static_cast<unsigned char>(seq[0]);
    char32_t c = seq.size() == 1   ? b0
                 : seq.size() == 2 ? (b0 & 0x1F)
                 : seq.size() == 3 ? (b0 & 0x0F)
                                   : (b0 & 0x07);
    for (size_t k = 1; k < seq.size(); ++k) {
        c = (c << 6) | (static_cast<unsigned char>(seq[k]) & 0x3F);
    }
    return c;
}

std::vector<Unit> units(std::string_view text) {
    std::vector<Unit> out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const bool valid = i + n <= text.size() && velqo::fuzz::is_valid_utf8(text.substr(i, n));
        if (!valid) {
            n = 1;
        }
        out.push_back({i, n, valid && is_white_space(code_point(text.substr(i, n)))});
        i += n;
    }
    return out;
}

std::string expected_clean(std::string_view text) {
    const std::vector<Unit> u = units(text);
    size_t first = 0, last = u.size();
    while (first < last && u[first].space) {
        ++first;
    }
    while (last > first && u[last - 1].space) {
        --last;
    }
    std::string_view rest =
        first == last
            ? std::string_view()
            : text.substr(u[first].begin, u[last - 1].begin + u[last - 1].length - u[first].begin);
    while (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && rest.back() == '"') {
        rest.remove_suffix(1);
    }
    return std::string(rest);
}

void check_cleaning(const std::string& text) {
    const std::string cleaned = velqo::inputs::clean_path(text);
    check(cleaned == expected_clean(text), "cleaning trims white space, then quotes",
          escaped(text) + " gave " + escaped(cleaned) + ", expected " +
              escaped(expected_clean(text)));
    check(text.find(cleaned) != std::string::npos, "cleaning never adds characters");
    const std::vector<Unit> u = units(cleaned);
    if (u.empty() || (!u.front().space && !u.back().space)) {
        check(velqo::inputs::clean_path(cleaned) == cleaned,
              "cleaning gives back a result without white space at its ends", escaped(text));
    }
}

// --- Components, split here: separators of the platform, empty and "." skipped ---

bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_separator(path[i])) {
            if (!part.empty() && part != ".") {
                out.push_back(part);
            }
            part.clear();
        } else {
            part += path[i];
        }
    }
    return out;
}

#ifdef _WIN32
// A drive ("D:") or UNC root ("\\server\share"), as its length; these two forms only.
// To the standard library any one UTF-16 unit before ":" makes a drive, not only a letter.
size_t root_length(const std::string& p) {
    const auto lead = p.empty() ? 0 : static_cast<unsigned char>(p[0]);
    const size_t unit = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 0;
    if (unit != 0 && p.size() > unit && p[unit] == ':' && !is_separator(p[0])) {
        return unit + 1;
    }
    if (p.size() >= 5 && is_separator(p[0]) && is_separator(p[1]) && !is_separator(p[2])) {
        size_t share = p.find_first_of("\\/", 2);
        if (share != std::string::npos && share + 1 < p.size() && !is_separator(p[share + 1])) {
            return std::min(p.find_first_of("\\/", share + 1), p.size());
        }
    }
    return 0;
}
bool same_name(std::string a, std::string b) {
    const auto fold = [](std::string s) {
        for (char& c : s) {
            c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    };
    return fold(std::move(a)) == fold(std::move(b));
}
#else
size_t root_length(const std::string&) {
    return 0;
}
bool same_name(const std::string& a, const std::string& b) {
    return a == b;
}
#endif

bool is_rooted(const std::string& p) {
    const size_t root = root_length(p);
    const bool unc = root != 0 && is_separator(p[0]);
    return unc || (root < p.size() && is_separator(p[root]));
}

std::string u8(const fs::path& p) {
    return velqo::platform::path_to_utf8(p);
}

// No Windows name holds a ":", and the standard library reads one past the root as a
// drive ("x/D:" as drive D, ".\\D:." as "D:" once the "." is gone): such texts name
// nothing on Windows, so the rules' results for them are not judged there.
bool names_nothing_on_windows(const std::string& text) {
#ifdef _WIN32
    return text.find(':', root_length(text)) != std::string::npos;
#else
    (void)text;
    return false;
#endif
}

void check_normalising(const std::string& text) {
    if (names_nothing_on_windows(text)) {
        return;
    }
    const fs::path once = velqo::inputs::normalised(velqo::platform::path_from_utf8(text));
    const fs::path twice = velqo::inputs::normalised(once);
    check(once == twice && u8(once) == u8(twice), "normalising is idempotent",
          escaped(text) + " gave " + escaped(u8(once)) + " then " + escaped(u8(twice)));
    const std::string s = u8(once);
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const bool in_root = i < std::max<size_t>(root_length(s), 1);
        check(in_root || !(is_separator(s[i]) && is_separator(s[i + 1])),
              "normalising collapses repeated separators", escaped(text) + " gave " + escaped(s));
    }
}

void check_common_path(const std::vector<std::string>& texts) {
    std::vector<fs::path> paths;
    for (const auto& t : texts) {
        paths.push_back(velqo::platform::path_from_utf8(t));
    }
    const std::optional<fs::path> common = velqo::inputs::common_path(paths);
    std::string all;
    for (const auto& t : texts) {
        all += escaped(t) + " ";
    }
    if (texts.empty()) {
        check(!common, "no paths have no common path");
        return;
    }
    for (const auto& t : texts) {
        if (names_nothing_on_windows(t)) {
            return;
        }
    }
    bool same_roots = true;
    for (const auto& t : texts) {
        same_roots = same_roots && is_rooted(t) == is_rooted(texts.front()) &&
                     same_name(t.substr(0, root_length(t)),
                               texts.front().substr(0, root_length(texts.front())));
    }
    check(common.has_value() == same_roots, "the common path fails exactly for mixed roots", all);
    if (!common) {
        return;
    }
    const std::string c = u8(*common);
    check(is_rooted(c) == is_rooted(texts.front()), "the common path is rooted as the first",
          all + "gave " + escaped(c));
    const std::vector<std::string> shared = components(c.substr(root_length(c)));
    const std::vector<std::string> first =
        components(texts.front().substr(root_length(texts.front())));
    check(shared.size() <= first.size() && std::equal(shared.begin(), shared.end(), first.begin()),
          "the common path is spelled as the first", all + "gave " + escaped(c));
    bool longer_shared = shared.size() < first.size();
    for (const auto& t : texts) {
        const std::vector<std::string> parts = components(t.substr(root_length(t)));
        check(shared.size() <= parts.size() &&
                  std::equal(shared.begin(), shared.end(), parts.begin(), same_name),
              "the common path is a whole-component prefix of every path",
              all + "gave " + escaped(c));
        longer_shared = longer_shared && parts.size() > shared.size() &&
                        same_name(parts[shared.size()], first[shared.size()]);
    }
    check(!longer_shared, "the common path is the longest shared one", all + "gave " + escaped(c));
}

void check_proposal(const std::vector<std::string>& items, std::string_view fmt,
                    const RandomFileSystem& fs) {
    std::string proposal;
    try {
        proposal = velqo::inputs::propose_output_dir(items, fmt, fs);
    } catch (...) {
        velqo::fuzz::fail("the proposal never throws");
    }
    check(proposal.empty() == items.empty(), "the proposal is empty only for no items");
    if (items.empty()) {
        return;
    }
    std::string upper(fmt);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::string name = items.size() == 1 && fs.is_folder(items.front())
                                 ? upper + "_新建"
                                 : "转换输出_" + std::string(fmt);
    const bool ends_in_name =
        proposal == name ||
        (proposal.size() > name.size() &&
         proposal.compare(proposal.size() - name.size(), name.size(), name) == 0 &&
         (is_separator(proposal[proposal.size() - name.size() - 1]) ||
          proposal.size() - name.size() == root_length(proposal)));
    check(ends_in_name, "the proposal's last component is FMT_新建 or 转换输出_fmt",
          escaped(items.front()) + " gave " + escaped(proposal));
}

void check_intake(const std::vector<std::string>& texts, const RandomFileSystem& fs) {
    std::vector<std::string> expected;
    for (const auto& t : texts) {
        const std::string c = expected_clean(t);
        if (!c.empty() && fs.exists(c)) {
            expected.push_back(c);
        }
    }
    check(velqo::inputs::accepted_items(texts, fs) == expected,
          "the accepted items are the cleaned paths that exist");
    // The machine's own answers, for paths of any bytes: a name the file system can't
    // hold is nothing there, not an error.
    try {
        velqo::inputs::accepted_items(texts, velqo::inputs::real_file_system());
    } catch (const std::exception& e) {
        velqo::fuzz::fail("asking the real file system never throws", e.what());
    }
    if (texts.empty()) {
        return;
    }
    const std::optional<std::string> dir = velqo::inputs::dropped_output_dir(texts.front(), fs);
    const std::string c = expected_clean(texts.front());
    if (dir) {
        check(fs.is_folder(*dir), "a dropped output folder is an existing folder");
        check(*dir == c ||
                  (fs.is_file(c) && *dir == u8(velqo::platform::path_from_utf8(c).parent_path())),
              "a dropped output folder is the path or the folder of the file");
    } else {
        check(c.empty() || !(fs.is_folder(c) ||
                             (fs.is_file(c) &&
                              fs.is_folder(u8(velqo::platform::path_from_utf8(c).parent_path())))),
              "a dropped existing folder, or a file in one, is taken");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const RandomFileSystem fs(in.ConsumeIntegral<uint64_t>());
    const std::string_view fmt = velqo::output_formats[in.ConsumeIntegralInRange<size_t>(0, 11)];
    std::vector<std::string> texts;
    for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) {
        texts.push_back(make_path(in));
    }
    bool all_holdable = true;
    for (const auto& t : texts) {
        check_cleaning(t);
        all_holdable = all_holdable && velqo::fuzz::holdable_path(t);
    }
    check_intake(texts, fs);
    if (!all_holdable) {
        return 0;  // only the intake meets such text, and lets none of it in
    }
    for (const auto& t : texts) {
        check_normalising(t);
    }
    check_common_path(texts);
    check_proposal(texts, fmt, fs);
    return 0;
}
