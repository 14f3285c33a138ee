// Idle: how often the program's threads wake up while its window sits there, on a
// session bus with the accessibility bus (registered with AT-SPI), and with a client
// on it listening to every event (its widgets watched), against the same bus without
// it (the program as it was).
#include "bench_util.h"
#include "figures.h"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace velqo::bench {
namespace {

namespace fs = std::filesystem;

// Context switches of all the process's threads so far: each is a wake-up or a
// preemption of a thread that had work.
long context_switches(pid_t pid) {
    long total = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream status(task.path() / "status");
        std::string key;
        long value = 0;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
                status >> value;
                total += value;
            }
        }
    }
    return total;
}

void wait_for_file(const std::string& path) {
    for (int i = 0; i < 2000 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!fs::exists(path))
        throw std::runtime_error(path + " never came");
}

// Wake-ups a second of the program left alone for `seconds`, once it has settled.
double idle_wakeups(double seconds) {
    const pid_t pid = spawn({VELQO_CONVERT_PATH});
    // Settled: mapped, drawn, registered where there is a bus (a wait, not a verdict).
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long before = context_switches(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long after = context_switches(pid);
    kill(pid, SIGKILL);
    wait_child(pid);
    return static_cast<double>(after - before) / seconds;
}

std::string per_second(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f/s", value);
    return text;
}

}  // namespace

void figure_idle() {
    ScratchDir scratch;
    const std::string socket = scratch / "bus";
    const pid_t bus =
        spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket});
    wait_for_file(socket);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
    unsetenv("AT_SPI_BUS_ADDRESS");

    const double seconds = 5.0 * reps(2) / 2;
    const double without = idle_wakeups(seconds);
    setenv("GSETTINGS_BACKEND", "memory", 1);  // org.a11y.Status off until the client
    const pid_t launcher = spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double with = idle_wakeups(seconds);
    const std::string ready = scratch / "listener.out";
    const pid_t listener = spawn({"/usr/bin/python3", VELQO_ATSPI_LISTENER, ready});
    wait_for_file(ready);
    const double listened = idle_wakeups(seconds);
    for (pid_t pid : {listener, launcher}) {
        kill(pid, SIGTERM);
        wait_child(pid);
    }
    kill(bus, SIGTERM);
    wait_child(bus);

    char extra[32];
    std::snprintf(extra, sizeof extra, "%+.1f/s", with - without);
    emit({"idle wake-ups, accessibility bus vs none", per_second(with), per_second(without), extra,
          "≤ none + 1/s", with <= without + 1.0});
    std::snprintf(extra, sizeof extra, "%+.1f/s", listened - without);
    emit({"idle wake-ups, a client listening to every event vs none", per_second(listened),
          per_second(without), extra, "≤ none + 1/s", listened <= without + 1.0});
}

}  // namespace velqo::bench
