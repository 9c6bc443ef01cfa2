/*
 * Implements the serial line with POSIX calls. It uses a non-blocking tty descriptor for the data
 * and an eventfd that interrupt() writes to wake the reader. openLine stores the two descriptors
 * only once both exist. close() shuts them and sets them to -1, so running it twice is harmless.
 * read() polls both descriptors with no time-out, while write() retries in short polls until its
 * deadline.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "SerialPort.h"

namespace veltrona {

struct SerialPort::Handles {
    int fd = -1;
    int stopFd = -1;  // eventfd that wakes the reader
};

namespace {

// These errno values mean the device itself went away, so callers get Io::Gone rather than
// Io::Failed.
bool isGone(int err) {
    return err == EIO || err == ENXIO || err == ENODEV;
}

}  // namespace

SerialPort::HandlesPtr SerialPort::makeHandles() {
    return HandlesPtr(new Handles, [](Handles* h) { delete h; });
}

bool SerialPort::openLine(const std::string& name, std::string& error) {
    // O_NONBLOCK lets write() get EAGAIN instead of stalling, so its deadline holds. O_NOCTTY
    // keeps the line from becoming the process's controlling terminal.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open tty '" + name + "': " + std::strerror(errno);
        return false;
    }
    if (!::isatty(fd)) {
        error = "'" + name + "' is not a tty";
        ::close(fd);
        return false;
    }
    termios tio;
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        // With VMIN and VTIME at zero, a read returns at once with whatever is there; all waiting
        // is left to poll.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // One read of the eventfd resets its counter to zero, so several interrupt() calls made before
    // the reader wakes make one read() return 0.
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_handles->fd = fd;
    m_handles->stopFd = stopFd;
    return true;
}

void SerialPort::close() {
    if (m_handles->fd >= 0) ::close(m_handles->fd);
    if (m_handles->stopFd >= 0) ::close(m_handles->stopFd);
    m_handles->fd = -1;
    m_handles->stopFd = -1;
}

bool SerialPort::isOpen() const {
    return m_handles->fd >= 0;
}

SerialPort::Io SerialPort::write(const char* data, std::size_t size, int timeoutMs, std::string& error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_handles->fd, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int err = errno;
            error = std::strerror(err);
            return isGone(err) ? Io::Gone : Io::Failed;
        }
        // Nothing was written (n is 0 or the call gave EAGAIN), so the line's buffer is full. Wait
        // up to 5 ms for room and retry until the deadline.
        if (std::chrono::steady_clock::now() >= deadline) return Io::TimedOut;
        pollfd p{m_handles->fd, POLLOUT, 0};
        ::poll(&p, 1, 5);
    }
    return Io::Ok;
}

long SerialPort::read(char* buffer, std::size_t size, Io& why, std::string& error) {
    for (;;) {
        pollfd fds[2] = {{m_handles->fd, POLLIN, 0}, {m_handles->stopFd, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            error = std::string("poll failed: ") + std::strerror(errno);
            why = Io::Failed;
            return -1;
        }
        // The stop descriptor is checked first, so an interrupt wins even when data is waiting.
        if (fds[1].revents) {
            uint64_t count = 0;
            if (::read(m_handles->stopFd, &count, sizeof count) < 0) { /* already drained */
            }
            return 0;
        }
        const ssize_t n = ::read(m_handles->fd, buffer, size);
        // A read of 0 bytes after POLLIN means end of file, which is treated as the device gone.
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        // EIO on a tty whose far end closed (a pty without master, an unplugged USB adapter).
        error = n < 0 ? std::strerror(errno) : "end of file";
        why = Io::Gone;
        return -1;
    }
}

void SerialPort::interrupt() {
    const uint64_t one = 1;
    if (m_handles->stopFd >= 0 && ::write(m_handles->stopFd, &one, sizeof one) < 0) { /* already woken */
    }
}

}  // namespace veltrona
