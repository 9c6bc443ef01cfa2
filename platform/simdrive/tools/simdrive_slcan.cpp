// Runs simulated drives behind a serial-line (slcan) pseudo-terminal and prints the tty's name, so that a
// program in another process reaches them as it would a serial CAN adapter:
//     simdrive_slcan 1,2,5      -> prints "/dev/pts/7"; then VELTRONA_BUS=slcan:/dev/pts/7 ...
// Runs until interrupted (SIGINT or SIGTERM).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "canbus/SimBus.h"
#include "simdrive/SimDrive.h"
#include "simdrive/SlcanBridge.h"

namespace {

bool parseNodes(const std::string& text, std::vector<uint8_t>& nodes, std::string& error) {
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        char* end = nullptr;
        const long id = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || id < 1 || id > 127) {
            error = "node id \"" + item + "\" is not a number from 1 to 127";
            return false;
        }
        for (uint8_t n : nodes)
            if (n == id) {
                error = "node id " + item + " given twice";
                return false;
            }
        nodes.push_back(uint8_t(id));
    }
    if (nodes.empty()) {
        error = "no node id given";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
        std::fprintf(stderr, "usage: %s [node ids, e.g. 1,2,5 (default 1)]\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> nodes;
    std::string error;
    if (!parseNodes(argc == 2 ? argv[1] : "1", nodes, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 2;
    }

    // Block the stop signals before any thread starts, then wait for them here.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    auto bus = canbus::SimBus::get("slcan-sim");
    simdrive::SlcanBridge bridge(bus);
    if (!bridge.open(error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    std::vector<std::unique_ptr<simdrive::SimDrive>> drives;
    for (uint8_t n : nodes) drives.push_back(std::make_unique<simdrive::SimDrive>(bus, n));

    std::printf("%s\n", bridge.ttyName().c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop, &sig);
    drives.clear();
    bridge.close();
    return 0;
}
