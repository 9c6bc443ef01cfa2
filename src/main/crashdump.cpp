#include "main/crashdump.h"

#if defined(_WIN32)

#include <windows.h>
// clang-format off
#include <dbghelp.h>
// clang-format on
#include <cstdio>

namespace {

LONG WINAPI crashFilter(EXCEPTION_POINTERS* pointers) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char name[260];
    std::snprintf(name, sizeof name, "CrashDump_%04d%02d%02d_%02d%02d%02d.dmp", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    // CREATE_NEW: a name that is there already (an earlier dump, a planted link) is neither followed nor
    // overwritten; that crash leaves no dump.
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return EXCEPTION_EXECUTE_HANDLER;
    MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), pointers, FALSE};
    MiniDumpWriteDump(
        GetCurrentProcess(), GetCurrentProcessId(), file,
        static_cast<MINIDUMP_TYPE>(MiniDumpWithDataSegs | MiniDumpWithHandleData | MiniDumpWithThreadInfo),
        &info, nullptr, nullptr);
    CloseHandle(file);
    std::printf("Dump file: %s\n", name);
    std::fflush(stdout);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

namespace CrashDump {
bool install() {
    SetUnhandledExceptionFilter(crashFilter);
    return true;
}
}  // namespace CrashDump

#else

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

namespace {

// Offset of local time from UTC, taken at install time: localtime_r is not safe inside a signal handler.
long g_utcOffsetSeconds = 0;
std::atomic<bool> g_installed{false};
std::atomic<bool> g_inHandler{false};
char g_altStack[64 * 1024];

void put2(char* p, int v) {
    p[0] = static_cast<char>('0' + (v / 10) % 10);
    p[1] = static_cast<char>('0' + v % 10);
}

void put4(char* p, int v) {
    for (int i = 3; i >= 0; --i) {
        p[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long z, int& y, int& m, int& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long yy = yoe + era * 400;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2 ? 1 : 0));
}

size_t appendText(char* buf, size_t at, size_t cap, const char* s) {
    while (*s && at + 1 < cap) buf[at++] = *s++;
    buf[at] = 0;
    return at;
}

void writeAll(int fd, const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void onFatalSignal(int sig, siginfo_t*, void*) {
    if (g_inHandler.exchange(true)) {
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    long local = static_cast<long>(now.tv_sec) + g_utcOffsetSeconds;
    long days = local / 86400;
    long secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        days -= 1;
    }
    int y, mo, d;
    civilFromDays(days, y, mo, d);
    // "CrashDump_%04d%02d%02d_%02d%02d%02d.dmp"
    char name[260] = "CrashDump_00000000_000000.dmp";
    put4(name + 10, y);
    put2(name + 14, mo);
    put2(name + 16, d);
    put2(name + 19, static_cast<int>(secs / 3600));
    put2(name + 21, static_cast<int>((secs / 60) % 60));
    put2(name + 23, static_cast<int>(secs % 60));

    // Only a file of our own making: a name that is there already (an earlier dump, a link planted in the
    // working directory) is neither followed nor truncated, and that crash leaves no dump.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[128];
        size_t n = appendText(line, 0, sizeof line, "Fatal signal ");
        char num[16];
        int v = sig, k = 0;
        char rev[16];
        do {
            rev[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && k < 15);
        for (int i = 0; i < k; ++i) num[i] = rev[k - 1 - i];
        num[k] = 0;
        n = appendText(line, n, sizeof line, num);
        n = appendText(line, n, sizeof line, " (");
        n = appendText(line, n, sizeof line, sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
        n = appendText(line, n, sizeof line, ")\nBacktrace:\n");
        writeAll(fd, line, n);
        void* frames[128];
        int count = backtrace(frames, 128);
        backtrace_symbols_fd(frames, count, fd);
        ::close(fd);

        char msg[300];
        size_t m = appendText(msg, 0, sizeof msg, "Dump file: ");
        m = appendText(msg, m, sizeof msg, name);
        m = appendText(msg, m, sizeof msg, "\n");
        writeAll(STDOUT_FILENO, msg, m);
    }
    // Let the process end the way it would have without us.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

namespace CrashDump {

bool install() {
    if (g_installed.exchange(true)) return true;
    time_t t = time(nullptr);
    struct tm lt;
    if (localtime_r(&t, &lt)) g_utcOffsetSeconds = lt.tm_gmtoff;
    // backtrace() loads its unwinder on first use; do that now, not inside the handler.
    void* warm[2];
    backtrace(warm, 2);

    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
    return true;
}

}  // namespace CrashDump

#endif
