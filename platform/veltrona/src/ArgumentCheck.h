#pragma once
// The argument checks of the C API. Each returns VELTRONA_OK for a sound argument; a refused one is logged
// (level 4) with the name of the call and answered with VELTRONA_ERR_BAD_ARGUMENT.

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrona {

// The longest wait for one answer a caller may ask for.
constexpr uint32_t kMaxTimeoutMs = 60000;
// The longest text an SDO call moves.
constexpr size_t kMaxStringBytes = 65536;

// Logs "fn: why" and returns VELTRONA_ERR_BAD_ARGUMENT.
int badArgument(const char* fn, const std::string& why);
// Refuses a null pointer: "null <what> pointer".
int checkPointer(const char* fn, const void* p, const char* what);
// Refuses a value above `last`: "<what> <value> out of range 0..<last>".
int checkUpTo(const char* fn, const char* what, unsigned value, unsigned last);
// A node id 1..127.
int checkNode(const char* fn, uint8_t N);
// A time-out for one answer: 1..kMaxTimeoutMs milliseconds.
int checkTimeout(const char* fn, uint32_t T);

}  // namespace veltrona
