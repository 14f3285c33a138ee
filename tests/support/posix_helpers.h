// Helpers for tests that work with real files and processes on POSIX: files and
// executable scripts, running a program and capturing what it prints, and the short
// clips the conversion tests feed to the real ffmpeg.
#pragma once

#include "files.h"
#include "process_state.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "waits.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velqo::test {

// Writes a /bin/sh script and makes it executable.
void write_script(const std::string& path, const std::string& body);

struct RunResult {
    int status = -1;
    std::string out;
};
// Runs argv (searched on PATH) with standard output captured; standard error is
// dropped. No shell is involved.
RunResult run(const std::vector<std::string>& argv);

// A clip with a test picture and a sine tone, made by the real ffmpeg.
void make_clip(const std::string& path, double seconds = 0.3);
// The stream types ("video", "audio") of a media file, as ffprobe reports them.
std::vector<std::string> stream_types(const std::string& path);

}  // namespace velqo::test
