// Batches through the window's own Start, as a user runs them: the worker expands
// the items, converts file after file and posts its progress to a running Tk loop.
//   clips     200 tiny clips with the real ffmpeg vs the same commands from a shell loop
//   overhead  2,000 files with a converter that exits at once vs a plain spawn+wait loop
//   stop      Stop pressed during a chatty and a silent converter, until the child is reaped
#include "bench_util.h"
#include "convert/conversion.h"
#include "convert/input_guard.h"
#include "figures.h"
#include "tk_harness.h"

#include <tcl.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

namespace velqo::bench {
namespace fs = std::filesystem;
namespace {

std::vector<std::string> sorted_files(const fs::path& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string output_path(const std::string& input, const fs::path& out_dir) {
    return (out_dir / fs::path(input).stem()).string() + ".mp3";
}

// A fresh, empty output directory for each run, so no run overwrites another's files.
fs::path fresh_dir(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Half a second of 64x48 video with sound: the smallest clip that is still a clip.
void make_clips(const fs::path& dir, int count) {
    fs::create_directories(dir);
    const fs::path first = dir / "clip 000.mp4";
    ChildExit made = run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                          "testsrc=size=64x48:rate=10:duration=0.5", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=0.5", "-shortest", "-c:v", "mpeg4", "-c:a",
                          "aac", first.string()});
    if (made.status != 0) {
        throw std::runtime_error("ffmpeg could not make the test clip");
    }
    for (int i = 1; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip %03d.mp4", i);
        fs::copy_file(first, dir / name);
    }
}

// The baseline: the batch's own ffmpeg commands from a shell loop. The script is
// fixed text; the output directory and the files reach it as arguments.
double shell_loop_ms(const std::vector<std::string>& files, const fs::path& out_dir) {
    std::vector<std::string> argv = {
        "sh", "-c",
        "out=$1; shift\n"
        "for f do\n"
        "  b=${f##*/}\n"
        "  ffmpeg -y -i \"$f\" -vn \"$out/${b%.*}.mp3\" </dev/null >/dev/null 2>&1\n"
        "done",
        "sh", out_dir.string()};
    argv.insert(argv.end(), files.begin(), files.end());
    Clock::time_point t0 = Clock::now();
    run(argv);
    return ms_since(t0);
}

// The baseline of the per-file overhead: spawn the converter with the same arguments
// and wait for it, nothing else.
double spawn_wait_loop_ms(const std::vector<std::string>& files, const fs::path& out_dir) {
    Clock::time_point t0 = Clock::now();
    for (const std::string& file : files) {
        run({"ffmpeg", "-y", "-i", file, "-vn", output_path(file, out_dir)});
    }
    return ms_since(t0);
}

// The conversion job alone, as the worker runs it, with no window to report to.
double conversion_job_ms(const std::vector<std::string>& files, const fs::path& out_dir) {
    const StopFlag never_set;
    const InputGuard guard(files);
    FileConverter::Hooks hooks;
    hooks.show_status = [](const std::string&) {};
    FileConverter converter("mp3", out_dir.string(), never_set, guard, std::move(hooks));
    Clock::time_point t0 = Clock::now();
    for (const std::string& file : files) {
        converter.convert(file);
    }
    return ms_since(t0);
}

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

size_t count_outputs(const fs::path& dir) {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

void figure_clips() {
    constexpr int kClips = 200;
    ScratchDir scratch;
    const fs::path clips = scratch / "clips";
    make_clips(clips, kClips);
    const std::vector<std::string> files = sorted_files(clips);

    AppWindow window;
    bool valid = true;
    // Warm-up: the first ffmpeg runs load its libraries from disk.
    shell_loop_ms(files, fresh_dir(scratch / "out shell"));
    window.run_batch_ms({clips.string()}, fresh_dir(scratch / "out app").string());

    std::vector<double> program, shell;
    // ffmpeg's own time swings by several per cent from batch to batch here, more than
    // the margin this figure is about; nine pairs keep the median steady.
    const int count = reps(9);
    for (int i = 0; i < count; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((i + turn) % 2 == 0) {
                const fs::path out = fresh_dir(scratch / "out app");
                program.push_back(window.run_batch_ms({clips.string()}, out.string()));
                valid &= count_outputs(out) == files.size();
            } else {
                shell.push_back(shell_loop_ms(files, fresh_dir(scratch / "out shell")));
            }
        }
    }
    if (!valid) {
        note("clips: the batch did not write one output per clip");
    }
    emit_ratio_row(
        std::string("batch of 200 tiny clips (real ffmpeg)") + (valid ? "" : " (outputs missing)"),
        program, shell, 1.03, valid);
}

void figure_overhead() {
    constexpr int kFiles = 2000;
    ScratchDir scratch;
    const fs::path inputs = scratch / "inputs";
    make_files(inputs, kFiles);
    const std::vector<std::string> files = sorted_files(inputs);
    const fs::path out = fresh_dir(scratch / "out");
    prepend_path(helper_dir());
    setenv("VELQO_FAKE_MODE", "noop", 1);

    AppWindow window;
    spawn_wait_loop_ms(files, out);
    window.run_batch_ms({inputs.string()}, out.string());

    // Three runs in turn: the batch from the window, the bare loop, the job alone.
    std::vector<double> program, loop, job, ui_cpu;
    const int count = reps(7);
    for (int i = 0; i < count; ++i) {
        for (int turn = 0; turn < 3; ++turn) {
            switch ((i + turn) % 3) {
                case 0: {
                    double cpu_before = thread_cpu_ms();
                    program.push_back(window.run_batch_ms({inputs.string()}, out.string()));
                    ui_cpu.push_back(thread_cpu_ms() - cpu_before);
                    break;
                }
                case 1:
                    loop.push_back(spawn_wait_loop_ms(files, out));
                    break;
                default:
                    job.push_back(conversion_job_ms(files, out));
                    break;
            }
        }
    }
    note("per file: " + format_ms(median(program) / kFiles) +
         " through the batch (UI thread busy " + format_ms(median(ui_cpu) / kFiles) + "), " +
         format_ms(median(job) / kFiles) + " the job alone, " + format_ms(median(loop) / kFiles) +
         " spawn+wait");
    emit_ratio_row("per-file overhead, 2,000 files, no-op converter", program, loop, 1.2);
    emit_ratio_row("  the same, conversion job alone (no window)", job, loop, 1.2);
}

namespace {

// The one converter child of a running batch; 0 if none appears in time.
pid_t wait_for_converter(AppWindow& window) {
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && window.batch_running()) {
        pump();
        std::vector<pid_t> children = child_pids();
        if (!children.empty()) {
            return children.front();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}

// From pressing Stop to the converter being reaped; negative when it never started.
double stop_to_reaped_ms(AppWindow& window, const std::vector<std::string>& items,
                         const std::string& out_dir) {
    window.set_batch(items, out_dir);
    window.app->start();
    pid_t child = wait_for_converter(window);
    if (child == 0) {
        pump_until([&] { return !window.batch_running(); });
        return -1.0;
    }
    // Let it get going: the chatty one fills its pipe, the silent one sleeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Clock::time_point t0 = Clock::now();
    window.app->stop();
    double elapsed = -1.0;
    while (ms_since(t0) < 10000.0) {
        if (reaped(child)) {
            elapsed = ms_since(t0);
            break;
        }
        pump();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    pump_until([&] { return !window.batch_running(); });
    return elapsed < 0.0 ? 10000.0 : elapsed;
}

}  // namespace

void figure_stop() {
    ScratchDir scratch;
    const fs::path input = scratch / "long clip.mp4";
    touch(input);
    const std::string out = fresh_dir(scratch / "out").string();
    prepend_path(helper_dir());

    AppWindow window;
    // The chatty converter writes progress without pause, as fast as it is read.
    const std::pair<const char*, const char*> converters[] = {{"chatty", "progress-unpaced"},
                                                              {"silent", "silent"}};
    for (const auto& [kind, mode] : converters) {
        setenv("VELQO_FAKE_MODE", mode, 1);
        std::vector<double> times;
        bool valid = true;
        const int count = reps(20);
        for (int i = 0; i < count; ++i) {
            double ms = stop_to_reaped_ms(window, {input.string()}, out);
            if (ms < 0.0) {
                valid = false;
                break;
            }
            times.push_back(ms);
        }
        double med = median(times);
        double worst = max_of(times);
        emit({std::string("Stop to child reaped, ") + kind + " child" +
                  (valid ? "" : " (no converter started)"),
              "median " + format_ms(med) + ", max " + format_ms(worst), "—", "—",
              "median ≤ 50 ms, max ≤ 100 ms", valid && med <= 50.0 && worst <= 100.0});
    }
}

}  // namespace velqo::bench
