/*
 * Helpers for tests that run outside tools. run starts a Program with standard output piped and
 * standard error sent to the null device, reads the pipe to its end, and then waits for the exit.
 * make_clip and stream_types build on run to call ffmpeg and ffprobe. write_script writes a file
 * with a shell header and sets mode 0755.
 */
#include "posix_helpers.h"

#include "program.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velqo::test {

namespace fs = std::filesystem;

void write_script(const std::string& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

RunResult run(const std::vector<std::string>& argv) {
    Program child(argv, Program::Output{.stdout_file = "", .stderr_file = "/dev/null"});
    RunResult result;
    // If the spawn failed, status stays -1 and out stays empty.
    if (!child.started()) {
        return result;
    }
    result.out = child.read_to_end();
    // The pipe is read to its end before waiting, so a child that fills the pipe cannot block. If
    // the hour runs out, the status is -1.
    result.status = child.wait_exit(std::chrono::hours(1)).value_or(-1);
    return result;
}

void make_clip(const std::string& path, double seconds) {
    const RunResult made =
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f",
             "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", std::to_string(seconds),
             path});
    if (made.status != 0) {
        throw std::runtime_error("ffmpeg could not make the clip " + path);
    }
}

std::vector<std::string> stream_types(const std::string& path) {
    RunResult probe = run(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", path});
    std::vector<std::string> types;
    std::istringstream lines(probe.out);
    // ffprobe prints one line per stream, so "video\naudio\n" gives {"video", "audio"}. Blank
    // lines are skipped.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            types.push_back(line);
        }
    }
    return types;
}

}  // namespace velqo::test
