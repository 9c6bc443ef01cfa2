/*
 * Linux body of PeriodicWake: a nonblocking CLOCK_MONOTONIC timerfd armed on absolute deadlines.
 * An event loop watches its descriptor, and takeExpirations reads from it how many deadlines have
 * passed. The deadlines and nowNs use the same clock, so their values compare directly.
 */
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ctlmode/src/mode/periodicwake.h"

namespace {

// For example, 2500000000 ns gives 2 s and 500000000 ns.
timespec toTimespec(int64_t ns) {
    timespec ts{};
    ts.tv_sec = time_t(ns / 1000000000LL);
    ts.tv_nsec = long(ns % 1000000000LL);
    return ts;
}

}  // namespace

PeriodicWake::~PeriodicWake() {
    stop();
}

int64_t PeriodicWake::nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// stop() first closes any timer already armed, so start can be called again on the same object.
bool PeriodicWake::start(int64_t startNs, int64_t periodNs, std::string& error) {
    stop();
    // The kernel may defer a wake-up of this thread by its timer slack (50 us by default); a 1 ms
    // schedule wants it small. Affects only the calling thread.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        error = std::string("failed to timerfd_create: ") + std::strerror(errno);
        return false;
    }
    itimerspec spec{};
    // The first expiry is one period after startNs, which is deadline k = 1. Being absolute, a
    // deadline already past fires at once.
    spec.it_value = toTimespec(startNs + periodNs);
    spec.it_interval = toTimespec(periodNs);
    if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
        error = std::string("failed to timerfd_settime: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_handle = fd;
    m_startNs = startNs;
    m_periodNs = periodNs;
    m_taken = 0;
    return true;
}

void PeriodicWake::stop() {
    if (m_handle != kNone) ::close(int(m_handle));
    m_handle = kNone;
}

// On the nonblocking descriptor a read with no deadline passed fails, and that or any short read
// gives 0. A successful 8-byte read also resets the kernel's count.
uint64_t PeriodicWake::takeExpirations() {
    if (m_handle == kNone) return 0;
    uint64_t count = 0;
    if (::read(int(m_handle), &count, sizeof count) != ssize_t(sizeof count)) return 0;
    m_taken += count;
    return count;
}
