#pragma once
// A serial line (a tty on Linux, a COM port on Windows) in raw mode at 115200 bit/s, for the slcan
// backend. What every system does alike is in SerialPort.cpp; the system's handles and calls are in
// SerialPort_posix.cpp and SerialPort_win.cpp.
//
// One thread reads (read() blocks until data arrives or interrupt() is called); writes come from any
// thread, one at a time (the caller serialises them).

#include <cstddef>
#include <memory>
#include <string>

namespace veltrona {

class SerialPort {
public:
    enum class Io {
        Ok,
        TimedOut,  // the line did not take the bytes in time
        Gone,      // the device went away (unplugged adapter, pty without master)
        Failed,    // any other failure
    };

    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `name` ("/dev/ttyACM0" on Linux; "COM5" or "\\.\COM12" on Windows). On failure returns false
    // with the reason in `error`.
    bool open(const std::string& name, std::string& error);
    // Closes the line. The reading thread must have returned from read() first.
    void close();
    bool isOpen() const;

    // Writes every byte, waiting at most `timeoutMs` for the line to take them. `error` tells why not.
    Io write(const char* data, std::size_t size, int timeoutMs, std::string& error);
    // Waits for data: the number of bytes read (> 0); 0 when interrupt() was called; -1 when the line
    // failed or went away (Io::Gone or Io::Failed in `why`, the reason in `error`).
    long read(char* buffer, std::size_t size, Io& why, std::string& error);
    // Makes the pending (or the next) read() return 0. Safe from any thread.
    void interrupt();

private:
    struct Handles;  // the system's handles, defined by each implementation
    using HandlesPtr = std::unique_ptr<Handles, void (*)(Handles*)>;

    // The system's parts: fresh (closed) handles, and opening the line on them.
    static HandlesPtr makeHandles();
    bool openLine(const std::string& name, std::string& error);

    HandlesPtr m_handles;
};

}  // namespace veltrona
