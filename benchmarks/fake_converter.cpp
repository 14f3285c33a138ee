// Stands in for ffmpeg in the benchmarks (installed as fake-ffmpeg/ffmpeg). What it
// does is chosen by VELQO_BENCH_CONVERTER, since the program under test passes only
// ffmpeg's own arguments:
//   noop (default)  exit 0 at once
//   chatty          write progress lines ending in a bare CR to stderr without pause
//   silent          write nothing and sleep until killed
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main() {
    const char* mode = std::getenv("VELQO_BENCH_CONVERTER");
    if (mode == nullptr || std::strcmp(mode, "noop") == 0) {
        return 0;
    }
    if (std::strcmp(mode, "chatty") == 0) {
        static const char kLine[] =
            "frame=  120 fps= 60 q=28.0 size=     256kB time=00:00:04.00 bitrate= 524.3kbits/s "
            "speed=2.01x    \r";
        for (;;) {
            if (write(2, kLine, sizeof kLine - 1) < 0) {
                return 1;  // the reader went away
            }
        }
    }
    if (std::strcmp(mode, "silent") == 0) {
        for (;;) {
            pause();
        }
    }
    return 2;
}
