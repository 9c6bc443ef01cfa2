#pragma once
// The serial-line CAN protocol (Lawicel ASCII, "slcan") spoken by USB-serial CAN adapters.
//
// Lines end with CR. Frames: t<iii><l><dd..> (11-bit), T<iiiiiiii><l><dd..> (29-bit), r<iii><l> and
// R<iiiiiiii><l> (remote), hex digits, an optional 4-digit time stamp after the data. Commands from the host:
// S0..S8 bit rate, O open, L open listen-only, C close, V version, N serial number, F status flags, Z0/Z1
// time stamps. The adapter answers CR for success and BEL (0x07, no CR) for an error; a transmitted frame is
// acknowledged with "z" (11-bit) or "Z" (29-bit).
//
// The codec serves both ends: the master's slcan backend (host side) and the simulated drive's slcan tool
// (adapter side, SlcanAdapter below).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "canbus/Frame.h"

namespace canbus {
namespace slcan {

// The frame as one line, CR included ("t1238112233445566778899\r" style, upper-case hex). dlc is capped at 8.
std::string encode(const Frame& frame);

// Decodes one frame line (without the CR). False for anything that is not a well-formed frame line.
bool decodeFrame(const std::string& line, Frame& out);

// Bit-rate code of the S command (S0 = 10 kbit/s ... S8 = 1000 kbit/s), -1 for a rate without code.
int bitrateCode(uint32_t kbps);
// kbit/s of an S code, 0 for an unknown code.
uint32_t bitrateFromCode(int code);
// "S8\r" for 1000 kbit/s; empty for a rate without code.
std::string bitrateCommand(uint32_t kbps);

struct Event {
    enum Kind {
        FrameLine,  // a frame line (frame holds it)
        Ok,         // an empty line (CR alone) or a "z"/"Z" transmit acknowledgement
        Error,      // BEL
        Text,       // any other line: a command (adapter side) or a reply such as "V1013" (host side)
        Invalid,    // a line starting like a frame that does not decode, or a line that grew too long
    };
    Kind kind = Ok;
    Frame frame;
    std::string text;  // the line without its CR (FrameLine, Text, Invalid)
};

// Incremental line parser: feed it whatever a read returned, in any pieces; complete lines come out as
// events in order. LF bytes are ignored, so CR LF endings work too.
class Parser {
public:
    static constexpr size_t kMaxLine = 64;

    void feed(const char* data, size_t size, std::vector<Event>& out);
    void reset() {
        m_line.clear();
        m_overflow = false;
    }

private:
    std::string m_line;
    bool m_overflow = false;
};

// The adapter end of the protocol: the channel state and the answers to the host's lines.
class SlcanAdapter {
public:
    struct Answer {
        std::string reply;      // bytes to write back to the host
        bool transmit = false;  // true: `frame` must go out on the bus
        Frame frame;
    };

    // Answers one line from the host (a FrameLine or Text event's text).
    Answer handle(const std::string& line);

    bool isOpen() const { return m_open; }
    uint32_t bitrateKbps() const { return bitrateFromCode(m_bitrateCode); }

private:
    bool m_open = false;
    bool m_listenOnly = false;
    int m_bitrateCode = 8;
};

}  // namespace slcan
}  // namespace canbus
