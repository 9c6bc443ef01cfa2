/*
 * Converts strictly between UTF-8 bytes and UTF-16 code units held one per wchar_t, without any
 * system conversion service. Each direction sizes its output for the worst case first, writes
 * through a raw pointer, then shrinks to what was written. An ASCII fast path copies a block at
 * once, and otherwise one sequence or unit is decoded at a time. Malformed input throws through
 * bad() rather than being replaced.
 */
#include "utf16codec.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace utf16codec {

namespace {

[[noreturn]] void bad() {
    throw std::range_error("bad conversion");
}

inline bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

std::wstring fromUtf8(const std::string& text) {
    std::wstring out;
    if (text.empty()) return out;
    // Every UTF-8 sequence yields at most as many UTF-16 units as it has bytes.
    out.resize(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    wchar_t* o = &out[0];
    while (p < end) {
        // Eight ASCII bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            // A byte below 0x80 has its top bit clear, so a zero result means all eight bytes are
            // ASCII; memcpy reads the block with no alignment requirement.
            if ((word & 0x8080808080808080ULL) == 0) {
                for (int i = 0; i < 8; ++i) o[i] = static_cast<wchar_t>(p[i]);
                o += 8;
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            *o++ = static_cast<wchar_t>(c);
            ++p;
        } else if (c < 0xC2) {
            bad();  // continuation byte without a lead, or an overlong two-byte form
        } else if (c < 0xE0) {
            // Two bytes carry 11 bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            if (end - p < 2 || !isContinuation(p[1])) bad();
            *o++ = static_cast<wchar_t>(((c & 0x1Fu) << 6) | (p[1] & 0x3Fu));
            p += 2;
        } else if (c < 0xF0) {
            if (end - p < 3) bad();
            const unsigned char b1 = p[1];
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;  // overlong
            const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // surrogates
            // After E0 the second byte must be A0 or above, or the value falls below 0x800; after
            // ED it may go only up to 9F, since higher values land in 0xD800..0xDFFF.
            if (b1 < lo || b1 > hi || !isContinuation(p[2])) bad();
            *o++ = static_cast<wchar_t>(((c & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (p[2] & 0x3Fu));
            p += 3;
        } else if (c < 0xF5) {
            if (end - p < 4) bad();
            const unsigned char b1 = p[1];
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;  // overlong
            const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;  // above 0x10FFFF
            if (b1 < lo || b1 > hi || !isContinuation(p[2]) || !isContinuation(p[3])) bad();
            const std::uint32_t cp =
                ((c & 0x07u) << 18) | ((b1 & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            // Subtracting 0x10000 leaves 20 bits split across a pair: U+1F600 gives v = 0xF600,
            // high 0xD800 + 0x3D = 0xD83D, low 0xDC00 + 0x200 = 0xDE00.
            const std::uint32_t v = cp - 0x10000;
            *o++ = static_cast<wchar_t>(0xD800 + (v >> 10));
            *o++ = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
            p += 4;
        } else {
            // Bytes F5 to FF can never begin a sequence.
            bad();
        }
    }
    // Shrinks from the worst-case size to the units actually written.
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string toUtf8(const std::wstring& text) {
    std::string out;
    if (text.empty()) return out;
    // A lone BMP unit gives at most 3 bytes; a surrogate pair (two units) gives 4.
    out.resize(text.size() * 3);
    const wchar_t* p = text.data();
    const wchar_t* const end = p + text.size();
    char* o = &out[0];
    while (p < end) {
        // The OR of four units is below 0x80 only when each one is; the unsigned cast keeps a
        // negative element out of this path.
        if (end - p >= 4 && static_cast<std::uint32_t>(p[0] | p[1] | p[2] | p[3]) < 0x80) {
            o[0] = static_cast<char>(p[0]);
            o[1] = static_cast<char>(p[1]);
            o[2] = static_cast<char>(p[2]);
            o[3] = static_cast<char>(p[3]);
            o += 4;
            p += 4;
            continue;
        }
        // Compared as unsigned so that a negative wchar_t counts as out of range.
        const std::uint32_t u = static_cast<std::uint32_t>(*p);
        if (u < 0x80) {
            *o++ = static_cast<char>(u);
            ++p;
        } else if (u < 0x800) {
            *o++ = static_cast<char>(0xC0 | (u >> 6));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
            ++p;
        } else if (u < 0xD800 || (u > 0xDFFF && u <= 0xFFFF)) {
            *o++ = static_cast<char>(0xE0 | (u >> 12));
            *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
            ++p;
        } else if (u <= 0xDBFF) {
            // A high surrogate needs a following unit in 0xDC00..0xDFFF; a lone one at the end, or
            // one followed by anything else, throws.
            if (end - p < 2) bad();
            const std::uint32_t low = static_cast<std::uint32_t>(p[1]);
            if (low < 0xDC00 || low > 0xDFFF) bad();
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as four
            // bytes.
            const std::uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            *o++ = static_cast<char>(0xF0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
            p += 2;
        } else {
            bad();  // a low surrogate without its high one, or not a UTF-16 unit at all
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace utf16codec
