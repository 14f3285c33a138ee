// Properties of the converter search (find_program) over names, own folders and PATH
// values made of the pieces Windows paths are made of, with the file query answering
// at random (but the same for the same candidate within one input):
// - a name with "\", "/" or ":" in it comes back as given, and nothing is asked;
// - otherwise the candidates asked are the own folder (when there is one), then the
//   absolute PATH entries with their quotes removed, in their order, each joined to
//   the name (".exe" added when it has no dot) by exactly one separator; a relative
//   entry, which would lead to the current folder, is never asked about;
// - the search stops at the first candidate the query confirms and returns it, and
//   returns "" only when it has asked about them all.
// Which entries are absolute is spelled out here on its own, not taken from the path
// grammar that the search itself uses.
#include "fuzz_support.h"
#include "platform/program_search.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velqo::fuzz::check;

bool one_of(const wchar_t* set, wchar_t c) {
    return c != L'\0' && std::wstring_view(set).find(c) != std::wstring_view::npos;
}

bool separator(wchar_t c) {
    return one_of(L"\\/", c);
}

// Absolute as Windows reads a folder: a drive (an ASCII letter of either case and a
// colon) followed by a separator, or two separators (a UNC or device path). "C:bin" is
// relative to the drive's current folder, "1:\" names no drive.
bool absolute_folder(const std::wstring& folder) {
    const wchar_t* letters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const bool drive_root = folder.size() >= 3 && one_of(letters, folder[0]) && folder[1] == L':' &&
                            separator(folder[2]);
    const bool two_separators = folder.size() >= 2 && separator(folder[0]) && separator(folder[1]);
    return drive_root || two_separators;
}

const std::vector<std::wstring> kPieces = {
    L"C:",
    L"d:",
    L"\\",
    L"/",
    L"\"",
    L";",
    L".",
    L"..",
    L"ffmpeg",
    L".exe",
    L"bin",
    L"\\\\",
    L"?",
    L"server",
    L":",
    L" ",
    L"中",
    L"Program Files",
    L"\\\\server\\share",
    L"x.com",
    L"1:",
};

std::wstring make_text(FuzzedDataProvider& in, int most) {
    std::wstring text;
    for (int n = in.ConsumeIntegralInRange(0, most); n > 0; --n) {
        const size_t pick = in.ConsumeIntegralInRange<size_t>(0, kPieces.size());
        if (pick == kPieces.size()) {
            text += static_cast<wchar_t>(in.ConsumeIntegral<uint16_t>());  // any UTF-16 unit
        } else {
            text += kPieces[pick];
        }
    }
    return text;
}

// Bytes of wide text, for failure messages.
std::string shown(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else {
            bytes += "\\u" + std::to_string(static_cast<unsigned>(c));
        }
    }
    return velqo::fuzz::escaped(bytes);
}

// The folders the rule names, split here with a stream rather than by hand.
std::vector<std::wstring> expected_folders(const std::wstring& own, const std::wstring& path) {
    std::vector<std::wstring> folders;
    if (!own.empty()) {
        folders.push_back(own);
    }
    std::wistringstream entries(path);
    std::wstring entry;
    while (std::getline(entries, entry, L';')) {
        std::wstring unquoted;
        for (wchar_t c : entry) {
            if (c != L'"') {
                unquoted += c;
            }
        }
        if (absolute_folder(unquoted)) {
            folders.push_back(unquoted);
        }
    }
    return folders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint64_t seed = in.ConsumeIntegral<uint64_t>();
    const std::wstring name = make_text(in, 4);
    const std::wstring own = make_text(in, 6);
    const std::wstring path = make_text(in, 24);
    const std::string story =
        "name " + shown(name) + ", own " + shown(own) + ", PATH " + shown(path);

    std::vector<std::wstring> asked;
    std::vector<bool> answers;
    const std::wstring found =
        velqo::platform::find_program(name, own, path, [&](const std::wstring& candidate) {
            const bool there = (std::hash<std::wstring>{}(candidate) ^ seed) % 4 == 0;
            asked.push_back(candidate);
            answers.push_back(there);
            return there;
        });

    if (name.find_first_of(L"\\/:") != std::wstring::npos) {
        check(found == name, "a name with a folder in it comes back as given", story);
        check(asked.empty(), "a name with a folder in it is not looked for", story);
        return 0;
    }
    const std::wstring file = name.find(L'.') == std::wstring::npos ? name + L".exe" : name;
    const std::vector<std::wstring> folders = expected_folders(own, path);
    check(asked.size() <= folders.size(), "only the own folder and absolute entries are asked",
          story);
    for (size_t i = 0; i < asked.size(); ++i) {
        const std::wstring& folder = folders[i];
        const std::wstring joined =
            separator(folder.back()) ? folder + file : folder + L"\\" + file;
        check(asked[i] == joined, "the candidates are the folders in order, joined to the name",
              story + ": asked " + shown(asked[i]) + ", expected " + shown(joined));
        check(i + 1 == asked.size() || !answers[i], "the search stops at the first file found",
              story);
    }
    if (found.empty()) {
        check(asked.size() == folders.size(), "nothing found means every folder was asked", story);
        check(answers.empty() || !answers.back(), "a file found is returned", story);
    } else {
        check(!asked.empty() && answers.back() && found == asked.back(),
              "the program found is the candidate confirmed", story);
    }
    return 0;
}
