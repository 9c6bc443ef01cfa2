#pragma once
// A stream in front of an HTTP client's connection that lets through a bounded answer only.
//
// The client reads the answer's head (status line and header lines, interim "100 Continue" heads
// included) through it, then the rest (the body with its framing). A read that would take any part
// past its bound fails, as a broken connection would, and the stream remembers which bound it was.
// Writes and everything else go straight to the connection.

#include <httplib.h>

#include <cstddef>
#include <string>

namespace tk_http {

class BoundedStream : public httplib::Stream {
public:
    enum class Overrun {
        None,
        StatusLine,  // a status line longer than Limits::statusLine
        Head,        // status and header lines together longer than Limits::head
        Body,        // more than Limits::afterHead after the head
    };

    struct Limits {
        size_t statusLine;
        size_t head;
        size_t afterHead;
    };

    BoundedStream(httplib::Stream& connection, Limits limits);

    bool is_readable() const override { return m_connection.is_readable(); }
    bool is_writable() const override { return m_connection.is_writable(); }
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override { return m_connection.write(ptr, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        m_connection.get_remote_ip_and_port(ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        m_connection.get_local_ip_and_port(ip, port);
    }
    socket_t socket() const override { return m_connection.socket(); }

    Overrun overrun() const { return m_overrun; }

private:
    // Takes one byte of the head; false when it passes a bound.
    bool takeHeadByte(char c);
    // Ends the line just taken (its last byte was '\n').
    void endHeadLine();

    httplib::Stream& m_connection;
    const Limits m_limits;
    Overrun m_overrun = Overrun::None;
    bool m_inHead = true;
    size_t m_headBytes = 0;   // all head bytes so far, interim heads included
    size_t m_afterHead = 0;   // bytes after the final head
    size_t m_lineBytes = 0;   // of the line being read
    size_t m_lineOfHead = 0;  // 0 for the status line
    bool m_lineStartsCr = false;
    std::string m_statusStart;  // the first bytes of the status line, enough for its code
};

}  // namespace tk_http
