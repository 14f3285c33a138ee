// Properties of reading the converter's diagnostic stream: any bytes in any chunking
// give the same lines as the whole stream split at once (CR, LF and CRLF each end a
// line, also across chunk borders); every line is valid UTF-8 and holds no more
// characters than the bytes it was made of; a stream without line ends is handed on
// in bounded pieces, so memory stays bounded.
#include "convert/diagnostic_lines.h"
#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

namespace {

using velqo::DiagnosticLines;
using velqo::fuzz::check;
using velqo::fuzz::escaped;
using Lines = std::vector<std::string>;

// The raw lines of a whole stream: CR, LF or CRLF end one; a line reaching the
// bound is handed on at the bound; an unterminated last line counts when not empty.
Lines raw_lines(const std::string& stream) {
    Lines lines;
    std::string line;
    for (size_t i = 0; i < stream.size(); ++i) {
        const char c = stream[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < stream.size() && stream[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        line += c;
        if (line.size() == DiagnosticLines::kMaxLine) {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

Lines split(const std::vector<std::string>& chunks) {
    Lines lines;
    DiagnosticLines splitter([&lines](const std::string& line) { lines.push_back(line); });
    for (const auto& chunk : chunks) {
        splitter.feed(chunk);
    }
    splitter.finish();
    return lines;
}

void check_lines(const std::string& stream, const std::vector<std::string>& chunks) {
    const Lines whole = split({stream});
    const Lines chunked = split(chunks);
    check(chunked == whole, "any chunking gives the lines of the whole stream",
          "stream: " + escaped(stream.substr(0, 200)));

    const Lines raw = raw_lines(stream);
    check(whole.size() == raw.size(), "one line for each line end (and the unterminated rest)",
          "stream: " + escaped(stream.substr(0, 200)));
    for (size_t i = 0; i < raw.size(); ++i) {
        size_t characters = 0;
        check(velqo::fuzz::is_valid_utf8(whole[i], &characters), "every line is valid UTF-8",
              escaped(whole[i].substr(0, 200)));
        check(characters <= raw[i].size(), "no line holds more characters than was fed");
        check(whole[i].find_first_of("\r\n") == std::string::npos, "no line holds a line end");
        if (velqo::fuzz::is_valid_utf8(raw[i])) {
            check(whole[i] == raw[i], "valid UTF-8 passes unchanged", escaped(raw[i]));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // One input in 64 is a long stream: slow to check, so not the common case.
    const bool endless = in.ConsumeIntegralInRange(0, 63) == 37;  // not 0, as exhausted data gives
    std::vector<size_t> cuts;
    for (int i = in.ConsumeIntegralInRange(0, 16); i > 0; --i) {
        const size_t cut = in.ConsumeIntegralInRange<size_t>(1, 64);
        cuts.push_back(endless ? cut * 1031 : cut);
    }
    std::string stream = in.ConsumeRemainingBytesAsString();
    if (endless && !stream.empty()) {
        // Repeated past the bound, so that the pieces and their borders get fuzzed too.
        std::string longer;
        longer.reserve(DiagnosticLines::kMaxLine + 2 * stream.size());
        while (longer.size() < DiagnosticLines::kMaxLine + stream.size()) {
            longer += stream;
        }
        stream = std::move(longer);
    }

    // Chunks of the sizes drawn, in turn, and an empty one at each turn's end.
    std::vector<std::string> chunks;
    size_t at = 0;
    for (size_t k = 0; at < stream.size(); ++k) {
        const size_t n = cuts.empty() ? stream.size() : cuts[k % cuts.size()];
        chunks.push_back(stream.substr(at, n));
        at += n;
        if (!cuts.empty() && k % cuts.size() == cuts.size() - 1) {
            chunks.emplace_back();
        }
    }
    check_lines(stream, chunks);

    if (endless) {
        // Without line ends at all: pieces of the bound, whatever the chunking.
        std::string no_ends;
        for (char c : stream) {
            if (c != '\r' && c != '\n') {
                no_ends += c;
            }
        }
        size_t pieces = 0, longest = 0;
        DiagnosticLines splitter([&](const std::string& line) {
            ++pieces;
            size_t characters = 0;
            velqo::fuzz::is_valid_utf8(line, &characters);
            longest = std::max(longest, characters);
        });
        for (size_t i = 0; i < no_ends.size(); i += 4096) {
            splitter.feed(std::string_view(no_ends).substr(i, 4096));
        }
        splitter.finish();
        const size_t bound = DiagnosticLines::kMaxLine;
        check(longest <= bound, "a piece holds at most the bound's characters");
        check(pieces == (no_ends.size() + bound - 1) / bound, "pieces of the bound, in order");
    }
    return 0;
}
