/*
 * Formats a frame as readable text: the id in hex (three digits, or eight for an extended id),
 * '#', then each data byte in hex, or 'R' and the dlc for a remote frame.
 */
#include "canbus/Frame.h"

#include <cstdio>

namespace canbus {

std::string toString(const Frame& f) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, f.extended ? "%08X#" : "%03X#", f.id);
    std::string s(buf, static_cast<size_t>(n));
    if (f.rtr) {
        s += "R";
        // A remote frame with dlc 0 ends at "R".
        if (f.dlc) s += std::to_string(f.dlc);
        return s;
    }
    for (int i = 0; i < f.dlc && i < 8; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", f.data[i]);
        s += buf;
    }
    return s;
}

}  // namespace canbus
