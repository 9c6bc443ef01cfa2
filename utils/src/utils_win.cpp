#include "utils_win.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "os_files.h"
#include "periodic_timer.h"
#include "tk_log/LOG_Helper.h"
#include "utf16codec.h"

namespace {

// The running timers of the process. Stops every timer still running when the library unloads.
struct TimerTable {
    std::mutex timerRegistryMutex;  // guards timerRegistry, retired, lastId, closed
    std::map<unsigned int, std::unique_ptr<PeriodicTimer>> timerRegistry;
    // Timers stopped from inside their own function: their threads are joined later, by the next start
    // or stop, or at unload.
    std::vector<std::unique_ptr<PeriodicTimer>> retired;
    unsigned int lastId = 0;
    bool closed = false;

    ~TimerTable() {
        std::map<unsigned int, std::unique_ptr<PeriodicTimer>> running;
        std::vector<std::unique_ptr<PeriodicTimer>> stopped;
        {
            std::lock_guard<std::mutex> guard(timerRegistryMutex);
            closed = true;
            running.swap(timerRegistry);
            stopped.swap(retired);
        }
        for (auto& t : running) t.second->requestStop();
        // Destroying a timer waits for its thread (or detaches it when that is this very thread).
        running.clear();
        stopped.clear();
    }

    // Joins the threads of timers that stopped themselves and whose function has returned since.
    void reapRetired() {
        std::vector<std::unique_ptr<PeriodicTimer>> done;
        {
            std::lock_guard<std::mutex> guard(timerRegistryMutex);
            for (auto& t : retired) {
                if (t->finished() && !t->onOwnThread()) done.push_back(std::move(t));
            }
            retired.erase(std::remove(retired.begin(), retired.end(), nullptr), retired.end());
        }
        done.clear();
    }
};

TimerTable timers;

}  // namespace

std::string utils_applicationPath() {
    std::string path = os_files::executablePath();
#if defined(_WIN32)
    for (char& c : path)
        if (c == '\\') c = '/';
#endif
    return path;
}

std::string utils_applicationDirPath() {
    const std::string path = utils_applicationPath();
    const auto cut = path.find_last_of(os_files::pathSeparators());
    if (cut == std::string::npos) return path;
    if (cut == 0) return path.substr(0, 1);  // a program in the root directory
    return path.substr(0, cut);
}

std::vector<std::string> utils_listFiles(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> result;
    if (dir.empty()) {
        LOG_Helper("utils", 4, __FILE__, __LINE__).getSS()
            << "Failed to open directory: " << dir << std::endl;
        return result;
    }
    // Create the chain: "a/b" gives the prefixes "a/" and "a/b/".
    std::string prefix;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = dir.find('/', start);
        prefix += dir.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        prefix += '/';
        if (!os_files::isDirectory(prefix)) {
            const int error = os_files::createDirectory(prefix);
            if (error != 0) {
                LOG_Helper("utils", 4, __FILE__, __LINE__).getSS()
                    << "Failed to create directory: " << prefix << " Error code: " << error << std::endl;
                return result;
            }
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }

    std::vector<std::string> names;
    int error = 0;
    if (!os_files::listNonDirectories(dir, names, error)) {
        LOG_Helper("utils", 4, __FILE__, __LINE__).getSS()
            << "Failed to open directory: " << dir << std::endl;
        return result;
    }
    result.reserve(names.size());
    for (auto& name : names) {
        const auto at = name.rfind(suffix);
        if (at != std::string::npos && at + suffix.size() == name.size()) name.resize(at);
        result.push_back(std::move(name));
    }
    return result;
}

unsigned int utils_startTimer(unsigned int periodMs, std::function<void()> fn) {
    timers.reapRetired();
    unsigned int id = 0;
    if (periodMs > 0) {
        std::lock_guard<std::mutex> guard(timers.timerRegistryMutex);
        if (!timers.closed && timers.lastId < std::numeric_limits<unsigned int>::max()) {
            try {
                // The function is in place before the first tick can come.
                auto timer = std::make_unique<PeriodicTimer>(timers.lastId + 1, periodMs, std::move(fn));
                id = ++timers.lastId;
                timers.timerRegistry.emplace(id, std::move(timer));
            } catch (const std::exception&) {
                id = 0;
            }
        }
    }
    if (id == 0) LOG_Helper("robot", 4, __FILE__, __LINE__).getSS() << "failed to create timer";
    return id;
}

void utils_stopTimer(unsigned int timerId) {
    std::unique_ptr<PeriodicTimer> timer;
    {
        std::lock_guard<std::mutex> guard(timers.timerRegistryMutex);
        auto it = timers.timerRegistry.find(timerId);
        if (it != timers.timerRegistry.end()) {
            timer = std::move(it->second);
            timers.timerRegistry.erase(it);
        }
    }
    if (!timer) {
        LOG_Helper("utils", 2, __FILE__, __LINE__).getSS() << "timer not exist!timerId:" << timerId;
        return;
    }
    timer->requestStop();
    if (timer->onOwnThread()) {
        // Called from the timer's own function: no further call begins; the thread ends when the
        // function returns and is joined later.
        std::lock_guard<std::mutex> guard(timers.timerRegistryMutex);
        timers.retired.push_back(std::move(timer));
        return;
    }
    timer->join();
    if (const auto missed = timer->missedTicks()) {
        LOG_Helper("utils", 3, __FILE__, __LINE__).getSS()
            << "timer fell behind and skipped " << missed << " ticks, timerId:" << timerId;
    }
    timer.reset();
    timers.reapRetired();
}

std::string utils_utf16ToUtf8(const std::wstring& text) {
    return utf16codec::toUtf8(text);
}

std::wstring utils_utf8ToUtf16(const std::string& text) {
    return utf16codec::fromUtf8(text);
}
