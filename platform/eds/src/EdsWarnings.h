#pragma once
// The remarks one EDS text gives while it is read: the first few of each log level are logged, the rest
// only counted, so that a text repeating one fault a million times writes a handful of lines.

#include <array>
#include <cstddef>
#include <ostream>

#include "tk_log/LOG_Helper.h"

namespace tk_eds {

class EdsWarnings {
public:
    // Records logged per level before the rest are only counted.
    static constexpr size_t kShownPerLevel = 20;

    EdsWarnings() = default;
    EdsWarnings(const EdsWarnings&) = delete;
    EdsWarnings& operator=(const EdsWarnings&) = delete;
    // Logs the count of the remarks left out (see summarise).
    ~EdsWarnings() { summarise(); }

    // Logs the remark `write` puts into the stream (tag "eds", `level` 0..5) while the text has given
    // fewer than kShownPerLevel remarks of that level; a later one is counted and `write` not called.
    template <typename Write>
    void log(int level, const char* file, unsigned int line, Write&& write) {
        const size_t slot = level < 0 ? 0 : level >= int(kLevels) ? kLevels - 1 : size_t(level);
        if (m_count[slot]++ >= kShownPerLevel) return;
        LOG_Helper record("eds", level, file, line);
        write(record.getSS());
    }

    // One record for each level that had remarks left out, saying how many; then starts counting anew.
    void summarise();

    // Remarks of `level` given so far, logged or not.
    size_t count(int level) const;

private:
    static constexpr size_t kLevels = 6;
    std::array<size_t, kLevels> m_count{};
};

}  // namespace tk_eds
