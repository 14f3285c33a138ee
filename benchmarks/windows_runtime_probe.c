/* What the bundled ffmpeg.exe's encoders lean on, timed one call at a time: the C
   runtime's math functions (LAME's psychoacoustics call powf, pow, exp and log10 for
   every granule) and one thread handing work to another and back, as libvpx's and
   FFmpeg's worker threads do. Built for Linux and, by scripts/bench-ffmpeg-windows.sh,
   for Windows three ways: against msvcrt (as ffmpeg.exe is), against the UCRT, and with
   winpthreads' condition variables in place of Windows' own. Prints one line each: the
   nanoseconds a call, and the microseconds of a hand-off there and back.
     windows_runtime_probe [CALLS] */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#if defined(_WIN32) && !defined(USE_WINPTHREADS)
/* Windows' own locks and condition variables, as FFmpeg's w32threads uses them. */
#include <windows.h>
typedef SRWLOCK lock_t;
typedef CONDITION_VARIABLE cond_t;
static lock_t lock = SRWLOCK_INIT;
static cond_t changed = CONDITION_VARIABLE_INIT;
#define LOCK() AcquireSRWLockExclusive(&lock)
#define UNLOCK() ReleaseSRWLockExclusive(&lock)
#define WAIT() SleepConditionVariableSRW(&changed, &lock, INFINITE, 0)
#define WAKE() WakeConditionVariable(&changed)
#else
#include <pthread.h>
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
#define LOCK() pthread_mutex_lock(&lock)
#define UNLOCK() pthread_mutex_unlock(&lock)
#define WAIT() pthread_cond_wait(&changed, &lock)
#define WAKE() pthread_cond_signal(&changed)
#endif

enum { kHandOffs = 20000 };
static long turn;

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Takes every odd turn: waits for it, passes the next one back. */
static void take_turns(long first) {
    for (long i = first; i < 2 * kHandOffs; i += 2) {
        LOCK();
        while (turn != i)
            WAIT();
        turn++;
        WAKE();
        UNLOCK();
    }
}

#if defined(_WIN32) && !defined(USE_WINPTHREADS)
static DWORD WINAPI other_side(void* unused) {
    (void)unused;
    take_turns(1);
    return 0;
}
#else
static void* other_side(void* unused) {
    (void)unused;
    take_turns(1);
    return NULL;
}
#endif

static double hand_off_microseconds(void) {
    double started = now();
#if defined(_WIN32) && !defined(USE_WINPTHREADS)
    HANDLE other = CreateThread(NULL, 0, other_side, NULL, 0, NULL);
    take_turns(0);
    WaitForSingleObject(other, INFINITE);
#else
    pthread_t other;
    pthread_create(&other, NULL, other_side, NULL);
    take_turns(0);
    pthread_join(other, NULL);
#endif
    return (now() - started) / kHandOffs * 1e6;
}

int main(int argc, char** argv) {
    long n = argc > 1 ? atol(argv[1]) : 2000000;
    volatile double sink = 0;
    double t;
#define TIME(name, expr)         \
    t = now();                   \
    for (long i = 0; i < n; i++) \
        sink += (expr);          \
    printf("%-9s %8.1f ns\n", name, (now() - t) / n * 1e9)
    TIME("pow", pow(1.0 + i * 1e-7, 0.75));
    TIME("powf", powf(1.0f + i * 1e-7f, 0.3f));
    TIME("exp", exp(i * 1e-7));
    TIME("log10", log10(1.0 + i * 1e-7));
    TIME("sin", sin(i * 1e-7));
    TIME("sqrt", sqrt(1.0 + i * 1e-7));
    printf("%-9s %8.1f us\n", "hand-off", hand_off_microseconds());
    return sink < 0;
}
