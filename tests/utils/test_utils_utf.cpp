// UTF-8 / UTF-16 conversion of tk_utils.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "utils_win.h"

namespace {

// The cast lets tests build any code unit, including lone surrogates and, where wchar_t is 32
// bits, values above 0xFFFF.
std::wstring units(std::initializer_list<std::uint32_t> list) {
    std::wstring s;
    for (auto u : list) s.push_back(static_cast<wchar_t>(u));
    return s;
}

// Reference encoders, written plainly and separately from the library.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Four bytes for code points from 0x10000 on; callers stay at or below 0x10FFFF.
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void appendUtf16(std::wstring& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<wchar_t>(cp);
    } else {
        // Example: 0x1F600 − 0x10000 = 0xF600; its top ten bits are 0x3D, giving 0xD83D, and its
        // low ten bits are 0x200, giving 0xDC00 + 0x200 = 0xDE00.
        out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

// Passes only when f throws std::range_error with exactly the text "bad conversion"; no exception,
// or any other type, is reported as a failure.
template <typename F>
void expectBadConversion(F&& f) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "bad conversion");
    } catch (...) {
        ADD_FAILURE() << "wrong exception type";
    }
}

struct ValidCase {
    std::string utf8;
    std::wstring utf16;
};

TEST(Utf, ValidTextBothWays) {
    const std::vector<ValidCase> cases = {
        {"", L""},
        {"A", units({0x41})},
        {std::string("a\0b", 3), units({0x61, 0, 0x62})},
        {"\xE4\xB8\xAD\xE6\x96\x87", units({0x4E2D, 0x6587})},
        {"\xC3\xA9", units({0xE9})},
        {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80", units({0x7F, 0x80, 0x7FF, 0x800})},
        {"\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", units({0xD7FF, 0xE000, 0xFFFF})},
        {"\xEF\xBB\xBFx", units({0xFEFF, 0x78})},  // a BOM is an ordinary character, kept
        {"\xF0\x90\x80\x80", units({0xD800, 0xDC00})},
        {"\xF0\x9F\x98\x80", units({0xD83D, 0xDE00})},
        {"\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF})},
        {"abcdefgh\xE4\xB8\xADijklmnopq", units({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x4E2D, 'i', 'j',
                                                 'k', 'l', 'm', 'n', 'o', 'p', 'q'})},
    };
    // Each case must convert both ways, so a NUL inside a string or a leading BOM has to survive
    // the round trip unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utils_utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(utils_utf16ToUtf8(c.utf16), c.utf8);
    }
}

TEST(Utf, MalformedUtf8Throws) {
    const std::vector<std::string> cases = {
        "\xFF",
        "\xFE",
        "\x80",                      // continuation without a lead
        "\xC0\x80",                  // overlong NUL
        "\xC1\xBF",                  // overlong
        "\xE0\x80\x80",              // overlong
        "\xE0\x9F\xBF",              // overlong
        "\xF0\x8F\xBF\xBF",          // overlong
        "\xED\xA0\x80",              // encoded high surrogate
        "\xED\xBF\xBF",              // encoded low surrogate
        "\xED\xA0\xBD\xED\xB8\x80",  // an encoded surrogate pair (CESU-8)
        "\xF4\x90\x80\x80",          // above 0x10FFFF
        "\xF5\x80\x80\x80",
        "\xC3",          // cut off
        "\xE4\xB8",      // cut off
        "\xF0\x9F\x98",  // cut off
        "\xC3\x28",      // bad continuation
        "\xE4\x28\xAD",  // bad continuation
        "\xF0\x9F\x28\x80",
        "abcdefgh\xFF",  // after the ASCII run
        "abcdefg\xFF",   // inside what would be an ASCII word
        "abcdefghijklmno\xE4\xB8",
    };
    for (const auto& c : cases) {
        // PrintToString escapes the raw bytes, so the trace of a failing case stays readable.
        SCOPED_TRACE(::testing::PrintToString(c));
        expectBadConversion([&] { utils_utf8ToUtf16(c); });
    }
}

TEST(Utf, MalformedUtf16Throws) {
    std::vector<std::wstring> cases = {
        units({0xD800}),
        units({0xDC00}),
        units({0x41, 0xDBFF}),
        units({0xD800, 0x41}),
        units({0xDC00, 0xD800}),
        units({0xD800, 0xD800}),
        units({'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xDFFF}),
    };
    // Where wchar_t is 16 bits, these values would be cut to a single unit, so they are tested
    // only where wchar_t is wider.
    if (sizeof(wchar_t) > 2) {  // elements wider than a UTF-16 unit exist only where wchar_t is wider
        cases.push_back(units({0x1F600}));  // a UTF-32 code point is not a UTF-16 unit
        cases.push_back(units({0x10000}));
        cases.push_back(units({0xFFFFFFFFu}));  // negative wchar_t
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::uint32_t>(c.begin(), c.end())));
        expectBadConversion([&] { utils_utf16ToUtf8(c); });
    }
}

TEST(Utf, EveryCodePointRoundTrips) {
    std::string utf8;
    std::wstring utf16;
    // 0x110000 code points minus 2048 surrogates gives 1,112,064 characters, converted in one
    // call, which exercises long inputs.
    for (std::uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        appendUtf8(utf8, cp);
        appendUtf16(utf16, cp);
    }
    const std::wstring converted = utils_utf8ToUtf16(utf8);
    ASSERT_EQ(converted.size(), utf16.size());
    // Sizes are compared first, and EXPECT_TRUE is used rather than EXPECT_EQ, so a mismatch does
    // not print megabytes of text.
    EXPECT_TRUE(converted == utf16);
    const std::string back = utils_utf16ToUtf8(converted);
    ASSERT_EQ(back.size(), utf8.size());
    EXPECT_TRUE(back == utf8);

    // One by one as well, so that a failure names its code point.
    std::size_t failures = 0;
    // Every code point below 0x3000 is checked, then one in every 97 (0x3000, 0x3061, …), and the
    // loop stops after five failures so the output stays short.
    for (std::uint32_t cp = 0; cp <= 0x10FFFF && failures < 5; cp += (cp < 0x3000 ? 1 : 97)) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string one8;
        std::wstring one16;
        appendUtf8(one8, cp);
        appendUtf16(one16, cp);
        if (utils_utf8ToUtf16(one8) != one16 || utils_utf16ToUtf8(one16) != one8) {
            ADD_FAILURE() << "code point " << std::hex << cp;
            ++failures;
        }
    }
}

TEST(Utf, EverySurrogateCodePointIsRefused) {
    for (std::uint32_t cp = 0xD800; cp <= 0xDFFF; ++cp) {
        std::string encoded;
        // appendUtf8 does not refuse surrogates, so each value from 0xD800 to 0xDFFF is encoded as
        // three bytes, and the library must reject every one of them.
        appendUtf8(encoded, cp);
        SCOPED_TRACE(cp);
        expectBadConversion([&] { utils_utf8ToUtf16(encoded); });
    }
}

}  // namespace
