#pragma once
// A stream in front of an HTTP client's connection that lets through a bounded answer only.
//
// The client reads the answer's head (status line and header lines, interim "100 Continue" answers
// included) through it, then the rest (the body with its framing). The stream follows the head line by
// line as cpp-httplib's client reads it, so that every line the client takes for a status line is held to
// that bound, and the head ends where the client ends it. A read that would take any part past its bound
// fails, as a broken connection would, and the stream remembers which bound it was. Writes and
// everything else go straight to the connection.

#include <httplib.h>

#include <cstddef>
#include <string>

namespace tk_http {

class BoundedStream : public httplib::Stream {
public:
    enum class Overrun {
        None,
        StatusLine,  // a status line (interim or final) longer than Limits::statusLine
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
    // The line of the head being read, as the client takes it: after a status line with the code 100 it
    // takes one more line and reads the next as a status line; other status lines are followed by header
    // lines up to a blank line "\r\n".
    enum class Line { Status, AfterInterim, Header };

    // Takes one byte of the head; false when it passes a bound.
    bool takeHeadByte(char c);
    // Ends the line just taken (its last byte was '\n').
    void endHeadLine();

    httplib::Stream& m_connection;
    const Limits m_limits;
    Overrun m_overrun = Overrun::None;
    bool m_inHead = true;
    size_t m_headBytes = 0;  // all head bytes so far, interim answers included
    size_t m_afterHead = 0;  // bytes after the final head
    Line m_line = Line::Status;
    size_t m_lineBytes = 0;  // of the line being read
    bool m_lineStartsCr = false;
    std::string m_statusLine;  // the status line being read, at most Limits::statusLine bytes
};

}  // namespace tk_http
