#include "simdrive/SlcanBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace simdrive {

SlcanBridge::SlcanBridge(std::shared_ptr<canbus::SimBus> bus) : m_bus(std::move(bus)) {}

SlcanBridge::~SlcanBridge() {
    close();
}

bool SlcanBridge::open(std::string& error) {
    if (m_fd >= 0) return true;
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    if (grantpt(fd) != 0 || unlockpt(fd) != 0) {
        error = std::string("unlockpt: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    char name[128];
    if (ptsname_r(fd, name, sizeof name) != 0) {
        error = std::string("ptsname: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
    termios t;
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    m_fd = fd;
    m_tty = name;
    m_running = true;
    m_port = m_bus->attach("slcan", [this](const canbus::Frame& f) { onBusFrame(f); });
    m_reader = std::thread([this] { readLoop(); });
    return true;
}

void SlcanBridge::close() {
    if (m_port) {
        m_bus->detach(m_port);
        m_port = 0;
    }
    m_running = false;
    if (m_reader.joinable()) m_reader.join();
    std::lock_guard<std::mutex> g(m_lock);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void SlcanBridge::writeOut(const std::string& bytes) {
    size_t done = 0;
    int waits = 0;
    while (done < bytes.size() && m_fd >= 0) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && waits++ < 10) {
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 1);
            continue;
        }
        return;  // nobody reads the tty (closed or stalled): the bytes are dropped, as a full adapter would
    }
}

void SlcanBridge::onBusFrame(const canbus::Frame& f) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_adapter.isOpen()) return;
    writeOut(canbus::slcan::encode(f));
}

void SlcanBridge::readLoop() {
    std::vector<canbus::slcan::Event> events;
    char buf[256];
    while (m_running) {
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r <= 0) continue;
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0) {
            // EIO while no client holds the tty open: wait for one.
            if (n < 0 && errno != EAGAIN && errno != EINTR) ::usleep(20000);
            continue;
        }
        events.clear();
        m_parser.feed(buf, size_t(n), events);
        for (const auto& e : events) {
            if (e.kind != canbus::slcan::Event::FrameLine && e.kind != canbus::slcan::Event::Text &&
                e.kind != canbus::slcan::Event::Ok && e.kind != canbus::slcan::Event::Invalid)
                continue;
            canbus::slcan::SlcanAdapter::Answer a;
            {
                std::lock_guard<std::mutex> g(m_lock);
                a = m_adapter.handle(e.kind == canbus::slcan::Event::Ok ? std::string() : e.text);
                writeOut(a.reply);
            }
            if (a.transmit && m_port) m_bus->send(m_port, a.frame);
        }
    }
}

}  // namespace simdrive
