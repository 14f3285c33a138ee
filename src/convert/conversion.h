// One conversion: one input file turned into one output file by one ffmpeg child,
// watched for Stop while it runs. Runs on the batch's worker thread.
#pragma once

#include "convert/input_guard.h"
#include "convert/stop_flag.h"
#include "platform/process.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velqo {

// The last component of `path` without its extension. The extension starts at the
// last dot, provided something other than dots comes before it: "a.b.c.mp4" gives
// "a.b.c", "clip" stays "clip" and ".hidden" stays ".hidden".
std::string base_name(std::string_view path);

// out_dir joined with the input's base name, ".", fmt.
std::string output_path_for(std::string_view input, std::string_view fmt, std::string_view out_dir);

// `path` in a form the converter can't mistake for anything but a file. ffmpeg takes
// an argument that starts with "-" for an option (a lone "-" for standard input or
// output) and one whose leading letters, digits, "+", "-" or "." run up to a ":" for a
// protocol URL ("a:b.mp4" is protocol "a"), and so does one that starts with
// "subfile," and holds a ":" further on. Such a relative path, which a typed output
// folder can give, becomes "./" + path: the same file. So does any path that starts
// with "-" (on Windows "-:x" parses as rooted). Anything else is unchanged.
std::string unmistakable_path(const std::string& path);

// The converter's argument vector: ffmpeg -y -i <input> [-vn] <output>, with -vn for
// the audio formats only; both paths unmistakable.
std::vector<std::string> ffmpeg_arguments(const std::string& input, std::string_view fmt,
                                          const std::string& output);

// Writes one line and the newline to standard output at once and flushes it.
void write_stdout_line(const std::string& line);

enum class ConversionOutcome {
    Converted,  // exit status 0
    Failed,     // non-zero exit status without Stop: "ffmpeg 失败：" was reported
    Error,      // not started, not waited for, or refused: "处理出错：" was reported
    Stopped,    // Stop was seen; the child was killed, nothing is reported
};

inline bool is_failure(ConversionOutcome outcome) {
    return outcome == ConversionOutcome::Failed || outcome == ConversionOutcome::Error;
}

class FileConverter {
  public:
    struct Hooks {
        // Shows a status text in the window (the caller hands it to the UI thread).
        std::function<void(const std::string& text)> show_status;
        // Reports a failed file: one line for standard output.
        std::function<void(const std::string& line)> report = write_stdout_line;
        // Starts the converter child; a test may wrap it to see what the job asks of
        // the process layer.
        std::function<std::unique_ptr<platform::ChildProcess>(const std::vector<std::string>& argv,
                                                              platform::ChildOptions options)>
            start_child = platform::ChildProcess::start;
    };

    // The longest a wait on a silent child lasts, and so the longest that Stop can
    // go unanswered.
    static constexpr std::chrono::milliseconds kStopPoll{20};

    FileConverter(std::string fmt, std::string out_dir, const StopFlag& stop_event,
                  const InputGuard& guard, Hooks hooks);

    // Converts one file. Returns when the child has ended, was killed on Stop, or
    // could not be run; every failure has been reported when it returns.
    ConversionOutcome convert(const std::string& input);

  private:
    ConversionOutcome run_child(const std::string& input, const std::string& output);

    std::string fmt_;
    std::string out_dir_;
    const StopFlag& stop_event_;
    const InputGuard& guard_;
    Hooks hooks_;
};

}  // namespace velqo
