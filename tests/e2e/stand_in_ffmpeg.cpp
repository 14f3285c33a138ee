#include "stand_in_ffmpeg.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace velqo::test {
namespace {

// clang-format off
constexpr char kLogCall[] = R"sh(log="$VELQO_E2E_LOG"
printf '%s %s\n' "$$" "$3" >> "$log/calls"
)sh";

// Matches on the base name of the third argument, the same argument logged as the input; hold
// keeps printing progress until the go file exists.
constexpr char kPassThrough[] = R"sh(case "${3##*/}" in
  *hold*) while [ ! -e "$log/go" ]; do printf 'frame=   1\r' >&2; sleep 0.02; done ;;
esac
case "${3##*/}" in
  *slow*) exec "$VELQO_REAL_FFMPEG" -re "$@" ;;
  *) exec "$VELQO_REAL_FFMPEG" "$@" ;;
esac
)sh";

// The pid of the stand-in that started last is kept in <log>/running; finding that
// one still alive means two conversions at once. (A lock file held with flock(1)
// would also report the stand-ins' own helpers, which outlive a killed stand-in
// for a moment.)
constexpr char kCheckAlone[] = R"sh(if read -r prev < "$log/running" && kill -0 "$prev" 2>/dev/null; then
  printf '%s\n' "$3" >> "$log/overlaps"
fi
printf '%s\n' "$$" > "$log/running"
printf '%s\n' "$(date +%s%N)" >> "$log/starts"
)sh";

// The empty loop leaves out set to the last argument, which is then truncated into an empty output
// file.
constexpr char kExclusive[] = R"sh(case "${3##*/}" in
  *slow*) for n in 1 2 3 4 5; do printf 'frame=%s\r' "$n" >&2; sleep 0.01; done ;;
esac
for out; do :; done
: > "$out"
)sh";

constexpr char kInstant[] = R"sh(for out; do :; done
: > "$out"
)sh";
// clang-format on

std::string real_ffmpeg_on_path() {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to /usr/bin:/bin.
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry stands for the current directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/ffmpeg";
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error("ffmpeg is not on PATH");
}

std::string script_for(StandInFfmpeg::Kind kind) {
    switch (kind) {
        case StandInFfmpeg::Kind::PassThrough:
            return std::string(kLogCall) + kPassThrough;
        case StandInFfmpeg::Kind::Exclusive:
            return std::string(kLogCall) + kCheckAlone + kExclusive;
        case StandInFfmpeg::Kind::Instant:
            return std::string(kLogCall) + kInstant;
    }
    // Reached only for a value outside the enum, giving an empty script.
    return {};
}

}  // namespace

// Members are built in declaration order, so log_env_ already sees the finished log_dir.
StandInFfmpeg::StandInFfmpeg(const std::string& root, Kind kind)
    : bin_dir(root + "/bin"),
      log_dir(root + "/log"),
      log_env_("VELQO_E2E_LOG", log_dir),
      real_env_("VELQO_REAL_FFMPEG", real_ffmpeg_on_path()) {
    make_dirs(bin_dir);
    make_dirs(log_dir);
    write_script(bin_dir + "/ffmpeg", script_for(kind));
}

std::vector<StandInFfmpeg::Call> StandInFfmpeg::calls() const {
    std::vector<Call> calls;
    for (const std::string& line : read_lines(log_dir + "/calls")) {
        // Split at the first blank only, since inputs hold blanks: "123 /a b.mp4" gives pid 123
        // and input "/a b.mp4".
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) {
            continue;  // a line still being written
        }
        calls.push_back(
            {static_cast<pid_t>(std::stol(line.substr(0, blank))), line.substr(blank + 1)});
    }
    return calls;
}

void StandInFfmpeg::release() const {
    write_file(log_dir + "/go", "");
}

std::vector<std::chrono::system_clock::time_point> StandInFfmpeg::start_times() const {
    std::vector<std::chrono::system_clock::time_point> times;
    for (const std::string& line : read_lines(log_dir + "/starts")) {
        if (!line.empty()) {
            // Each line is nanoseconds since the epoch from date +%s%N, read back as a
            // system_clock time.
            times.emplace_back(std::chrono::nanoseconds(std::stoll(line)));
        }
    }
    return times;
}

std::vector<std::string> StandInFfmpeg::overlaps() const {
    return read_lines(log_dir + "/overlaps");
}

void make_clip_lasting(const std::string& path, double seconds) {
    const RunResult made =
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-f",
             "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", std::to_string(seconds),
             path});
    if (made.status != 0) {
        throw std::runtime_error("ffmpeg could not make the clip " + path);
    }
}

}  // namespace velqo::test
