// UTF-8 <-> UTF-16 through the system's code-page conversion, refusing malformed input.
#include <windows.h>

#include <climits>
#include <stdexcept>

#include "utf16codec.h"

namespace utf16codec {

namespace {

[[noreturn]] void bad() {
    throw std::range_error("bad conversion");
}

// The system calls take int lengths, so a larger input throws rather than being cut short.
int lengthOf(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) bad();
    return static_cast<int>(size);
}

}  // namespace

std::wstring fromUtf8(const std::string& text) {
    std::wstring out;
    if (text.empty()) return out;
    const int in = lengthOf(text.size());
    // A first call with no buffer returns the needed length; with MB_ERR_INVALID_CHARS, malformed
    // bytes make it fail with 0.
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), in, nullptr, 0);
    if (n <= 0) bad();
    out.resize(static_cast<std::size_t>(n));
    // The second call fills the buffer; any count other than the measured one is treated as
    // failure.
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), in, &out[0], n) != n) bad();
    return out;
}

std::string toUtf8(const std::wstring& text) {
    std::string out;
    if (text.empty()) return out;
    const int in = lengthOf(text.size());
    // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail instead of being replaced.
    const int n =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), in, nullptr, 0, nullptr, nullptr);
    if (n <= 0) bad();
    out.resize(static_cast<std::size_t>(n));
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), in, &out[0], n, nullptr, nullptr) !=
        n)
        bad();
    return out;
}

}  // namespace utf16codec
