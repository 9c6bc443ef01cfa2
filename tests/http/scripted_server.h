#pragma once
// A peer for HTTP clients under test: a raw TCP server on 127.0.0.1 that reads one request and answers
// it byte for byte as a script says, whatever HTTP makes of it (a status line that never ends, header
// lines without end, a body far longer than announced, pauses between bytes).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One piece of an answer: `bytes` sent `repeat` times, after a pause.
struct Piece {
    std::chrono::milliseconds pause;
    std::string bytes;
    size_t repeat = 1;
};

class ScriptedServer {
public:
    // Listens on `port` of 127.0.0.1 (0: a free port). A failure to listen fails the test.
    explicit ScriptedServer(int port = 0);
    // Ends a script under way and closes the listener.
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return m_port; }

    // Serves the next connection with `script`, on a thread of its own.
    void serve(std::vector<Piece> script);
    // Waits for the connection served last to end; true when its whole script went out. Sending stops
    // when the client has gone.
    bool wholeScriptSent();
    // Bytes of the script the client took before it went (after wholeScriptSent()).
    size_t bytesSent() const { return m_sent; }

    // The bytes of `text` sent one at a time, each after `pause`.
    static std::vector<Piece> trickled(const std::string& text, std::chrono::milliseconds pause);
    // `size` bytes of zeros, gzip-compressed: a small body that unpacks to a large one.
    static std::string gzipOfZeros(size_t size);

private:
    void run(const std::vector<Piece>& script);
    bool ending();
    // The head up to its blank line, then as many body bytes as its Content-Length says.
    static void readRequest(int connection);

    int m_listener = -1;
    int m_port = 0;
    std::mutex m_lock;  // guards m_ending
    std::condition_variable m_wake;
    bool m_ending = false;
    std::atomic<bool> m_whole{false};
    std::atomic<size_t> m_sent{0};
    std::thread m_thread;
};
