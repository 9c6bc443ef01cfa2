#pragma once
// Reading the SocketCAN status lines of a log back into counts: how often each kind of news was told at
// once or counted into a line of counts ("since the last report: error-warning (tx) 12 times; ...").

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tk_log/LOG_Helper.h"

namespace vt {

struct StatusCounts {
    size_t lines = 0;                        // the status lines of `name`
    std::map<std::string, uint64_t> byKind;  // kind -> events told or counted
};

// The kind an item names: the bus errors whatever their classes, the rest by name.
inline std::string statusKind(const std::string& item) {
    if (item.rfind("bus errors", 0) == 0) return "bus errors";
    if (item.rfind("the bus take", 0) == 0 || item.rfind("the bus took", 0) == 0)
        return "the bus took frames again";
    return item;
}

// The lines of device `name` ("socketcan:can0") among `records`.
inline StatusCounts statusCounts(const std::vector<tk_log::Record>& records, const std::string& name) {
    static const std::regex counted(R"(^(.*?) (\d+) times?( \(.*\))?$)");
    static const std::regex counters(R"(, error counters tx \d+ rx \d+$)");
    StatusCounts c;
    const std::string prefix = name + ": ";
    for (const auto& r : records) {
        if (r.tag != "veltrona" || r.message.rfind(prefix, 0) != 0) continue;
        ++c.lines;
        const std::string m = r.message.substr(prefix.size());
        auto items = [](std::string s) {
            std::vector<std::string> out;
            for (size_t at = 0;;) {
                const size_t end = s.find("; ", at);
                out.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
                if (end == std::string::npos) return out;
                at = end + 2;
            }
        };
        const std::string summary = "since the last report: ";
        if (m.rfind(summary, 0) == 0) {
            for (const auto& item : items(m.substr(summary.size()))) {
                std::smatch k;
                if (std::regex_match(item, k, counted)) c.byKind[statusKind(k[1])] += std::stoull(k[2]);
            }
        } else if (m.rfind("controller ", 0) == 0) {
            for (const auto& item : items(std::regex_replace(m.substr(11), counters, ""))) ++c.byKind[item];
        } else {
            for (const char* kind :
                 {"bus-off", "restarted", "tx timeout", "bus errors", "the bus takes frames again"})
                if (m.rfind(kind, 0) == 0) ++c.byKind[statusKind(kind)];
        }
    }
    return c;
}

}  // namespace vt
