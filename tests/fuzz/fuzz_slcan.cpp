// The slcan line parser over arbitrary bytes in arbitrary pieces: every frame line it reports encodes
// back to a line that decodes to the same frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "canbus/Slcan.h"

using namespace canbus;

namespace {

bool sameFrame(const Frame& a, const Frame& b) {
    if (a.id != b.id || a.extended != b.extended || a.rtr != b.rtr || a.dlc != b.dlc) return false;
    if (a.rtr) return true;
    for (int i = 0; i < a.dlc && i < 8; ++i)
        if (a.data[i] != b.data[i]) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the piece size, so lines are split across reads in every way.
    const size_t piece = 1 + data[0] % 16;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    slcan::Parser parser;
    std::vector<slcan::Event> events;
    for (size_t pos = 0; pos < length; pos += piece)
        parser.feed(text + pos, std::min(piece, length - pos), events);
    for (const slcan::Event& e : events) {
        if (e.text.size() > slcan::Parser::kMaxLine) __builtin_trap();
        if (e.kind != slcan::Event::FrameLine) continue;
        const std::string line = slcan::encode(e.frame);
        if (line.empty() || line.back() != '\r') __builtin_trap();
        Frame again;
        if (!slcan::decodeFrame(line.substr(0, line.size() - 1), again) || !sameFrame(e.frame, again))
            __builtin_trap();
    }
    // The decoder alone, on the whole input as one line.
    Frame frame;
    slcan::decodeFrame(std::string(text, length), frame);
    return 0;
}
