#pragma once
// Integer texts of an EDS file: decimal, 0x hexadecimal, leading-zero octal, and sums with $NODEID.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tk_eds {

enum class NumberStatus { Ok, Format, Range };

// Evaluates `text` (surrounding blanks allowed). Without a node id a $NODEID term is a format error.
// On success `value` holds the two's-complement bit pattern of the result in 64 bits; otherwise it is
// left as it was. Results must lie in -2^63 .. 2^64-1.
NumberStatus evaluateInteger(std::string_view text, std::optional<uint32_t> nodeId, uint64_t& value);

// True when `text` holds $NODEID anywhere (any letter case).
bool mentionsNodeId(std::string_view text);

}  // namespace tk_eds
