// Stand-ins for ffmpeg used by the fault and load tests, installed as <root>/bin/ffmpeg.
// Each logs every call it receives ("<pid> <input>" to <root>/log/calls) and then
// behaves as its kind and the input's base name say:
//
//   PassThrough  runs the real ffmpeg with the arguments it was given (exec, so the
//                logged pid is the real converter). *hold* first prints progress until
//                release() is called; *slow* reads its input at native speed (-re), so a
//                clip of a few seconds is still converting when a test strikes.
//   Exclusive    logs every call that finds the conversion started before it still
//                running: two conversions at once. *slow* prints progress for about
//                50 ms; then it writes an empty output file and exits 0. It also logs
//                the wall-clock time at which each conversion started.
//   Instant      writes an empty output file and exits 0, for batches of thousands.
#pragma once

#include "posix_helpers.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace velqo::test {

class StandInFfmpeg {
  public:
    enum class Kind { PassThrough, Exclusive, Instant };

    struct Call {
        pid_t pid;
        std::string input;
    };

    // Finds the real ffmpeg on the current PATH before anything is put in front of it.
    StandInFfmpeg(const std::string& root, Kind kind);

    // Every call so far, in the order the conversions started.
    std::vector<Call> calls() const;
    // Lets the *hold* conversions go on (PassThrough).
    void release() const;
    // When each conversion started, in order (Exclusive); a stand-in killed at once
    // may have left no entry.
    std::vector<std::chrono::system_clock::time_point> start_times() const;
    // Inputs whose conversion started while another one was still running (Exclusive).
    std::vector<std::string> overlaps() const;

    const std::string bin_dir;
    const std::string log_dir;

  private:
    ScopedEnv log_env_;
    ScopedEnv real_env_;
};

// A clip of `seconds` with a test picture and a tone, made by the real ffmpeg.
void make_clip_lasting(const std::string& path, double seconds);

}  // namespace velqo::test
