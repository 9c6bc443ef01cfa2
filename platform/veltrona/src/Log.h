#pragma once
// One log record of this library: VLOG(4) << "text"; (tag "veltrona"), and how its lines name objects and
// codes.

#include <cstdint>
#include <cstdio>
#include <string>

#include "tk_log/LOG_Helper.h"

#define VLOG(level) LOG_Helper("veltrona", (level), __FILE__, __LINE__).getSS()

namespace veltrona {

// "0x6041 sub 0"
inline std::string hexObject(uint16_t index, uint8_t sub) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%04X sub %u", index, sub);
    return buf;
}

// "0x05040000"
inline std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

}  // namespace veltrona
