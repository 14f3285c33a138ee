// Properties of the converter's argument vector: for any input path, format and
// output folder it is ffmpeg -y -i <input> [-vn] <output> with -vn for the audio
// formats only, the output path ends in "." + fmt, both paths name the files given
// (at most prefixed by "./" when relative), and ffmpeg can read neither as an option
// or a protocol. How ffmpeg reads a file argument is modelled here from its option
// parser and its protocol lookup, not from the code under test.
#include "convert/conversion.h"
#include "convert/formats.h"
#include "fuzz_support.h"
#include "platform/utf8.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using velqo::fuzz::check;
using velqo::fuzz::escaped;

const std::vector<std::string> kPieces = {
    "-",  ":",  "subfile,", "pipe:", "file:", "a",  "Z",     "0",  "+", ".",      "/",
    "\\", "D:", "concat:",  ",",     " ",     "中", "x.mp4", "..", "~", "tcp://", "|",
};

std::string make_path(FuzzedDataProvider& in) {
    std::string path;
    for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n) {
        const size_t pick = in.ConsumeIntegralInRange<size_t>(0, kPieces.size());
        path += pick == kPieces.size()
                    ? std::string(1, static_cast<char>(in.ConsumeIntegral<uint8_t>()))
                    : kPieces[pick];
    }
    return path;
}

#ifdef _WIN32
constexpr char kSeparators[] = "/\\";
#else
constexpr char kSeparators[] = "/";
#endif

// ffmpeg's command line: an argument in a file's place that starts with "-" is an
// option ("-" alone: standard input or output).
bool reads_as_option(const std::string& arg) {
    return !arg.empty() && arg[0] == '-';
}

// ffmpeg's protocol lookup: the leading run of scheme characters followed by ":" names
// a protocol, and so does "subfile," with a ":" anywhere after it; on Windows a
// drive letter and ":" is a file ("is_dos_path").
bool reads_as_protocol(const std::string& arg) {
    static constexpr char kScheme[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
#ifdef _WIN32
    if (arg.size() >= 2 && arg[1] == ':') {
        return false;
    }
#endif
    const size_t scheme = std::strspn(arg.c_str(), kScheme);
    if (scheme < arg.size() && arg[scheme] == ':') {
        return true;
    }
    return arg.rfind("subfile,", 0) == 0 && arg.find(':', scheme + 1) != std::string::npos;
}

void check_file_argument(const std::string& arg, const std::string& path, const char* which) {
    const std::string here =
        std::string(".") + static_cast<char>(std::filesystem::path::preferred_separator);
    // On Windows "-:x" parses as rooted, but no drive is called "-".
    const bool relative =
        !velqo::platform::path_from_utf8(path).has_root_path() || (!path.empty() && path[0] == '-');
    check(arg == path || (relative && arg == here + path), "the argument names the file given",
          std::string(which) + ": " + escaped(path) + " became " + escaped(arg));
    if (!path.empty()) {
        check(!reads_as_option(arg), "no path reads as an option",
              std::string(which) + ": " + escaped(path) + " became " + escaped(arg));
    }
    check(!reads_as_protocol(arg), "no path reads as a protocol",
          std::string(which) + ": " + escaped(path) + " became " + escaped(arg));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string_view fmt = velqo::output_formats[in.ConsumeIntegralInRange<size_t>(0, 11)];
    const std::string input = make_path(in);
    const std::string out_dir = make_path(in);
    if (!velqo::fuzz::holdable_path(input) || !velqo::fuzz::holdable_path(out_dir)) {
        return 0;
    }

    const std::string output = velqo::output_path_for(input, fmt, out_dir);
    const std::string suffix = "." + std::string(fmt);
    check(output.size() > suffix.size() - 1 &&
              output.compare(output.size() - suffix.size(), suffix.size(), suffix) == 0,
          "the output path ends in . + fmt", escaped(output));
    check(velqo::base_name(input).find_first_of(kSeparators) == std::string::npos,
          "the base name is one component", escaped(input));

    const std::vector<std::string> argv = velqo::ffmpeg_arguments(input, fmt, output);
    const bool audio = velqo::is_audio_format(fmt);
    check(argv.size() == (audio ? 6u : 5u), "ffmpeg -y -i input [-vn] output");
    check(argv[0] == "ffmpeg" && argv[1] == "-y" && argv[2] == "-i", "ffmpeg -y -i first");
    check(!audio || argv[4] == "-vn", "-vn for the audio formats");
    check_file_argument(argv[3], input, "input");
    check_file_argument(argv.back(), output, "output");
    return 0;
}
