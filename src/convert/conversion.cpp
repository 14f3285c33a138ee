#include "convert/conversion.h"

#include "convert/diagnostic_lines.h"
#include "convert/formats.h"
#include "platform/process.h"
#include "platform/utf8.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

namespace velqo {
namespace {

std::string error_line(const std::string& input, const std::string& reason) {
    return "处理出错：" + input + " -> " + reason;
}

}  // namespace

std::string base_name(std::string_view path) {
    std::string name = platform::path_to_utf8(platform::path_from_utf8(path).filename());
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find_first_not_of('.') >= dot) {
        return name;
    }
    return name.substr(0, dot);
}

std::string output_path_for(std::string_view input, std::string_view fmt,
                            std::string_view out_dir) {
    const std::string file_name = base_name(input) + "." + std::string(fmt);
    return platform::path_to_utf8(platform::path_from_utf8(out_dir) /
                                  platform::path_from_utf8(file_name));
}

std::string unmistakable_path(const std::string& path) {
    if (path.empty()) {
        return path;
    }
    // Tested before the root: on Windows "-:x" has the root name "-:".
    const bool reads_as_option = path.front() == '-';
    if (!reads_as_option && platform::path_from_utf8(path).has_root_path()) {
        return path;
    }
    // The characters ffmpeg allows in a protocol name.
    static constexpr char kProtocolChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
    const size_t protocol_end = path.find_first_not_of(kProtocolChars);
    // ffmpeg also takes "subfile," for its protocol when a ":" follows anywhere.
    const bool reads_as_subfile =
        path.starts_with("subfile,") && path.find(':', protocol_end) != std::string::npos;
    const bool reads_as_protocol =
        (protocol_end != std::string::npos && path[protocol_end] == ':') || reads_as_subfile;
    if (!reads_as_option && !reads_as_protocol) {
        return path;
    }
    return std::string(".") + static_cast<char>(std::filesystem::path::preferred_separator) + path;
}

std::vector<std::string> ffmpeg_arguments(const std::string& input, std::string_view fmt,
                                          const std::string& output) {
    std::vector<std::string> argv = {"ffmpeg", "-y", "-i", unmistakable_path(input)};
    if (is_audio_format(fmt)) {
        argv.emplace_back("-vn");
    }
    argv.push_back(unmistakable_path(output));
    return argv;
}

void write_stdout_line(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

FileConverter::FileConverter(std::string fmt, std::string out_dir, const StopFlag& stop_event,
                             const InputGuard& guard, Hooks hooks)
    : fmt_(std::move(fmt)),
      out_dir_(std::move(out_dir)),
      stop_event_(stop_event),
      guard_(guard),
      hooks_(std::move(hooks)) {}

ConversionOutcome FileConverter::convert(const std::string& input) {
    const std::string output = output_path_for(input, fmt_, out_dir_);
    hooks_.show_status("转换中：" + input);
    try {
        // ffmpeg -y would overwrite it and then read from what it is writing.
        if (std::optional<std::string> victim = guard_.overwritten_input(output)) {
            hooks_.report(error_line(
                input, "输出文件 " + output + " 会覆盖输入文件 " + *victim + "，未转换"));
            return ConversionOutcome::Error;
        }
        return run_child(input, output);
    } catch (const std::exception& e) {
        hooks_.report(error_line(input, e.what()));
        return ConversionOutcome::Error;
    }
}

ConversionOutcome FileConverter::run_child(const std::string& input, const std::string& output) {
    std::unique_ptr<platform::ChildProcess> child = hooks_.start_child(
        ffmpeg_arguments(input, fmt_, output), platform::ChildOptions{.hide_console = true});

    // The content is not used; reading it keeps the child from blocking on a full pipe,
    // and each chunk that arrives is a moment to look at Stop again.
    DiagnosticLines lines([](const std::string& /*line*/) {});
    std::string chunk;
    bool stream_open = true;
    for (;;) {
        if (stop_event_.is_set()) {
            child->kill();
            break;
        }
        if (stream_open) {
            chunk.clear();
            // Bounded, so that Stop is seen even while the child prints nothing.
            switch (child->read_diagnostics(chunk, kStopPoll)) {
                case platform::ChildProcess::ReadResult::Data:
                    lines.feed(chunk);
                    continue;
                case platform::ChildProcess::ReadResult::Timeout:
                    continue;
                case platform::ChildProcess::ReadResult::End:
                    lines.finish();
                    stream_open = false;
                    break;
            }
        }
        // The stream has ended; the exit follows at once, unless the child goes on
        // without it, which Stop must still be able to cut short.
        if (child->wait_for_exit(kStopPoll)) {
            break;
        }
    }

    // A ProcessError from here on abandons the child: the caller reports it, and the
    // pipe closes with `child`, which neither kills nor waits for it.
    const int status = child->wait();
    if (stop_event_.is_set()) {
        return ConversionOutcome::Stopped;
    }
    if (status != 0) {
        hooks_.report("ffmpeg 失败：" + input);
        return ConversionOutcome::Failed;
    }
    return ConversionOutcome::Converted;
}

}  // namespace velqo
