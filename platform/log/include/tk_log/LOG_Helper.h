#pragma once
// Diagnostic logger shared by the program, the platform libraries and the shared libraries.
//
// Usage: construct a local object, stream one message into getSS(), let it go out of scope:
//     LOG_Helper("app", 4, __FILE__, __LINE__).getSS() << "failed to veltrona_initDLL";
// The destructor emits exactly one record carrying the tag, the level, the source file and line.
//
// Levels follow the usual scale: 0 trace, 1 debug, 2 info, 3 warning, 4 error, 5 critical.
// Records go to a rotating file below the program directory ("<program dir>/log/tk.log", or the
// directory named by TK_LOG_DIR) and, from warning up, to stderr. A record reaches the file within about a
// second (at once from warning up); the caller does not wait for the disk.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#define TK_LOG_API __declspec(dllexport)
#else
#define TK_LOG_API __attribute__((visibility("default")))
#endif

class TK_LOG_API LOG_Helper {
public:
    LOG_Helper(std::string tag, int level, const std::string& sourceFile, unsigned int line);
    ~LOG_Helper();
    LOG_Helper(const LOG_Helper&) = delete;
    LOG_Helper& operator=(const LOG_Helper&) = delete;

    std::stringstream& getSS() { return m_ss; }

private:
    std::string m_tag;
    int m_level;
    std::string m_file;
    unsigned int m_line;
    std::stringstream m_ss;
};

namespace tk_log {

// One emitted record, as a capture sees it.
struct Record {
    std::string tag;
    int level = 0;
    std::string file;
    unsigned int line = 0;
    std::string message;
};

// Collects every record emitted while it lives (any thread). Meant for tests.
class TK_LOG_API Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Record> records() const;
    // True when a record with this tag and level contains `text`.
    bool contains(const std::string& tag, int level, const std::string& text) const;
    bool containsText(const std::string& text) const;
    void clear();

private:
    struct Impl;
    Impl* m_impl;
};

// Directory the log file goes to (created on first record).
TK_LOG_API std::string logDirectory();

}  // namespace tk_log
