// The far end of an slcan line for the master's tests: a pseudo-terminal whose slave side the master opens
// as its tty, an slcan adapter emulation on the master side, and simulated drives on a bus behind it.
//
// Usage: veltrona_slcan_peer <node id>...   Prints the tty name on one line, then serves until its standard
// input closes (the test ends) or it is killed.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "canbus/SimBus.h"
#include "canbus/Slcan.h"
#include "simdrive/SimDrive.h"

namespace {

std::mutex g_writeLock;  // guards writes to the pty master
int g_master = -1;

void writeAll(const std::string& s) {
    std::lock_guard<std::mutex> g(g_writeLock);
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(g_master, s.data() + done, s.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            pollfd p{g_master, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) return;  // nobody reads: drop
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    g_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (g_master < 0 || ::grantpt(g_master) != 0 || ::unlockpt(g_master) != 0) return 2;
    const std::string slave = ::ptsname(g_master);
    // Raw mode on the line before anyone opens it, so nothing is echoed or translated.
    int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios tio;
    if (s >= 0 && ::tcgetattr(s, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(s, TCSANOW, &tio);
    }
    ::fcntl(g_master, F_SETFL, O_NONBLOCK);

    auto bus = canbus::SimBus::get("slcan-peer");
    canbus::slcan::SlcanAdapter adapter;
    std::mutex adapterLock;  // guards adapter
    const auto port = bus->attach("slcan", [&](const canbus::Frame& f) {
        {
            std::lock_guard<std::mutex> g(adapterLock);
            if (!adapter.isOpen()) return;
        }
        writeAll(canbus::slcan::encode(f));
    });
    std::vector<std::unique_ptr<simdrive::SimDrive>> drives;
    for (int i = 1; i < argc; ++i)
        drives.push_back(std::make_unique<simdrive::SimDrive>(bus, static_cast<uint8_t>(std::atoi(argv[i]))));

    std::printf("%s\n", slave.c_str());
    std::fflush(stdout);
    if (s >= 0) ::close(s);

    canbus::slcan::Parser parser;
    std::vector<canbus::slcan::Event> events;
    char buf[512];
    for (;;) {
        pollfd fds[2] = {{g_master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (fds[1].revents) {
            char c;
            if (::read(STDIN_FILENO, &c, 1) <= 0) break;
        }
        if (!(fds[0].revents & POLLIN)) {
            if (fds[0].revents & POLLHUP) ::usleep(10000);  // no one has the tty open
            continue;
        }
        ssize_t n = ::read(g_master, buf, sizeof buf);
        if (n <= 0) continue;
        events.clear();
        parser.feed(buf, static_cast<size_t>(n), events);
        for (auto& e : events) {
            std::string reply;
            if (e.kind == canbus::slcan::Event::Error || e.kind == canbus::slcan::Event::Invalid) {
                reply = "\a";
            } else {
                std::lock_guard<std::mutex> g(adapterLock);
                auto a = adapter.handle(e.kind == canbus::slcan::Event::Ok ? std::string() : e.text);
                reply = a.reply;
                if (a.transmit) bus->send(port, a.frame);
            }
            writeAll(reply);
        }
    }
    drives.clear();
    bus->detach(port);
    return 0;
}
