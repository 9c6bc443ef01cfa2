/*
 * Builds one process-wide spdlog logger on first use. It has a stderr sink from warning up and a
 * rotating file sink for every level. A LOG_Helper only gathers text; its destructor forms a
 * Record and hands it to Backend::emit, which logs it and then copies it into each Capture in the
 * shared registry. Captures add themselves to the registry when built and remove themselves when
 * destroyed, and each guards its records with its own lock. Records below warning reach the file
 * through a PeriodicFlusher that flushes the logger every second.
 */
#include "tk_log/LOG_Helper.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "PeriodicFlusher.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

namespace {

std::string programDirectory() {
#if defined(_WIN32)
    std::vector<char> buf(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return ".";
        // A count that fills the buffer means the path was cut, so the buffer doubles and the call
        // is retried.
        if (n < buf.size()) {
            std::string path(buf.data(), n);
            auto cut = path.find_last_of("/\\");
            return cut == std::string::npos ? "." : path.substr(0, cut);
        }
        // Growth stops at 32768 characters, and "." is returned instead.
        if (buf.size() >= 32768) return ".";
        buf.resize(buf.size() * 2);
    }
#else
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return ".";
        // readlink does not report truncation, so a result as long as the buffer is retried with a
        // doubled buffer.
        if (static_cast<size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<size_t>(n));
            auto slash = path.find_last_of('/');
            return slash == std::string::npos ? "." : path.substr(0, slash);
        }
        buf.resize(buf.size() * 2);
    }
#endif
}

// Keeps the part after the last slash or backslash, e.g. "src/a/b.cpp" gives "b.cpp"; a path
// without either comes back whole.
std::string baseName(const std::string& path) {
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct CaptureRegistry {
    std::mutex lock;  // guards captures
    // Each entry pairs a capture's lock with its record list, both owned by that capture's Impl.
    std::vector<std::pair<std::mutex*, std::vector<tk_log::Record>*>> captures;
};

CaptureRegistry& registry() {
    static CaptureRegistry r;
    return r;
}

// The process-wide sink set; built on first use.
class Backend {
public:
    static Backend& instance() {
        static Backend b;
        return b;
    }

    void emit(const tk_log::Record& rec) {
        // Levels outside 0..5 are clamped, e.g. 9 logs as critical and -1 as trace; 0..5 line up
        // with spdlog's trace to critical.
        auto lvl = static_cast<spdlog::level::level_enum>(std::clamp(rec.level, 0, 5));
        if (m_logger) {
            m_logger->log(spdlog::source_loc{rec.file.c_str(), static_cast<int>(rec.line), ""}, lvl,
                          "[{}] {}", rec.tag, rec.message);
        }
        // The registry lock is taken before each capture's own lock, and Capture's methods take
        // only one of the two, so no thread takes them in the opposite order.
        std::lock_guard<std::mutex> g(registry().lock);
        for (auto& c : registry().captures) {
            std::lock_guard<std::mutex> cg(*c.first);
            c.second->push_back(rec);
        }
    }

    const std::string& directory() const { return m_dir; }

private:
    Backend() {
        const char* env = std::getenv("TK_LOG_DIR");
        // An empty TK_LOG_DIR counts as unset.
        m_dir = (env && *env) ? std::string(env) : programDirectory() + "/log";
        std::vector<spdlog::sink_ptr> sinks;
        // Each sink is built in its own try, so one failing leaves the other in place; with
        // neither, records reach only the captures.
        try {
            auto err = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
            err->set_level(spdlog::level::warn);
            sinks.push_back(err);
        } catch (...) {
        }
        try {
            std::error_code ec;
            auto file =
                std::make_shared<spdlog::sinks::rotating_file_sink_mt>(m_dir + "/tk.log", 5 * 1024 * 1024, 3);
            file->set_level(spdlog::level::trace);
            sinks.push_back(file);
        } catch (...) {
            // No writable program directory: stderr only.
        }
        m_logger = std::make_shared<spdlog::logger>("tk", sinks.begin(), sinks.end());
        m_logger->set_level(spdlog::level::trace);
        m_logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ %t %s:%# %v");
        m_logger->flush_on(spdlog::level::warn);
        // Records below warning stay in the file's buffer until something writes it out: a thread of
        // the logger's own writes it every second, so a reader of the file is at most that far behind
        // and the caller never waits for the disk.
        std::shared_ptr<spdlog::logger> logger = m_logger;
        m_flusher = std::make_unique<PeriodicFlusher>([logger] { logger->flush(); }, kFlushInterval);
    }

    static constexpr std::chrono::seconds kFlushInterval{1};

    std::string m_dir;
    std::shared_ptr<spdlog::logger> m_logger;
    std::unique_ptr<PeriodicFlusher> m_flusher;  // last: stops before the logger goes
};

}  // namespace

// Only the base name of the source file goes into the record.
LOG_Helper::LOG_Helper(std::string tag, int level, const std::string& sourceFile, unsigned int line)
    : m_tag(std::move(tag)), m_level(level), m_file(baseName(sourceFile)), m_line(line) {}

LOG_Helper::~LOG_Helper() {
    try {
        // Built at scope exit, so the record carries everything streamed into getSS().
        tk_log::Record rec{m_tag, m_level, m_file, m_line, m_ss.str()};
        Backend::instance().emit(rec);
    } catch (...) {
        // A logger never takes the caller down.
    }
}

namespace tk_log {

struct Capture::Impl {
    mutable std::mutex lock;  // guards records
    std::vector<Record> records;
};

// From the moment it is registered, every record emitted by any thread is appended to this
// capture.
Capture::Capture() : m_impl(new Impl) {
    std::lock_guard<std::mutex> g(registry().lock);
    registry().captures.emplace_back(&m_impl->lock, &m_impl->records);
}

Capture::~Capture() {
    {
        std::lock_guard<std::mutex> g(registry().lock);
        auto& v = registry().captures;
        // Found by the address of its record list, which is unique to each capture; once it is
        // removed no emit can reach the Impl, so it can be deleted next.
        v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.second == &m_impl->records; }),
                v.end());
    }
    delete m_impl;
}

std::vector<Record> Capture::records() const {
    std::lock_guard<std::mutex> g(m_impl->lock);
    // Returns a copy taken under the lock, so the caller can read it while other threads go on
    // logging.
    return m_impl->records;
}

bool Capture::contains(const std::string& tag, int level, const std::string& text) const {
    std::lock_guard<std::mutex> g(m_impl->lock);
    return std::any_of(m_impl->records.begin(), m_impl->records.end(), [&](const Record& r) {
        return r.tag == tag && r.level == level && r.message.find(text) != std::string::npos;
    });
}

bool Capture::containsText(const std::string& text) const {
    std::lock_guard<std::mutex> g(m_impl->lock);
    return std::any_of(m_impl->records.begin(), m_impl->records.end(),
                       [&](const Record& r) { return r.message.find(text) != std::string::npos; });
}

void Capture::clear() {
    std::lock_guard<std::mutex> g(m_impl->lock);
    m_impl->records.clear();
}

std::string logDirectory() {
    // Asking for the directory builds the backend, sinks included, when nothing has been logged
    // yet.
    return Backend::instance().directory();
}

}  // namespace tk_log
