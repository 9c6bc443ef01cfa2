/*
 * Evaluates EDS integer texts: an optionally signed sum of literals and $NODEID terms, read left
 * to right. readLiteral picks the radix from the prefix and reports overflow, evaluateInteger
 * keeps the running sum as sign plus magnitude and turns it into a 64-bit two's-complement pattern
 * at the end; mentionsNodeId only tests for the word.
 */
#include "EdsNumber.h"

#include <cctype>

namespace tk_eds {
namespace {

constexpr std::string_view kNodeId = "$NODEID";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Compares upper-cased text against word, which must be given in upper case.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return true;
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above every radix, so any non-digit ends a literal.
    return 99;
}

// Reads one unsigned literal at `pos`, advancing it. Radix from the prefix: 0x hex, leading 0 octal.
NumberStatus readLiteral(std::string_view text, size_t& pos, uint64_t& out) {
    unsigned radix = 10;
    if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        radix = 16;
        pos += 2;
    } else if (pos + 1 < text.size() && text[pos] == '0' &&
               std::isdigit(static_cast<unsigned char>(text[pos + 1]))) {
        radix = 8;
        pos += 1;
    }
    size_t start = pos;
    uint64_t value = 0;
    bool overflow = false;
    while (pos < text.size()) {
        int d = digitValue(text[pos]);
        if (d >= static_cast<int>(radix)) {
            // A decimal digit that octal does not allow is a malformed number, not its end.
            if (d < 10) return NumberStatus::Format;
            break;
        }
        // Overflow is only flagged, so the remaining digits are still consumed and the result is
        // Range, not Format.
        if (value > (UINT64_MAX - static_cast<uint64_t>(d)) / radix) overflow = true;
        value = value * radix + static_cast<uint64_t>(d);
        ++pos;
    }
    // An empty literal, such as "0x" alone or a sign followed by a letter, is a format error.
    if (pos == start) return NumberStatus::Format;
    if (overflow) return NumberStatus::Range;
    out = value;
    return NumberStatus::Ok;
}

}  // namespace

bool mentionsNodeId(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (startsWithNoCase(text, i, kNodeId)) return true;
    return false;
}

NumberStatus evaluateInteger(std::string_view text, std::optional<uint32_t> nodeId, uint64_t& value) {
    // Sum kept as sign and magnitude with the magnitude below 2^64 at every step.
    bool negative = false;
    uint64_t magnitude = 0;
    size_t pos = 0;
    bool first = true;
    for (;;) {
        while (pos < text.size() && isBlank(text[pos])) ++pos;
        if (pos == text.size()) {
            if (first) return NumberStatus::Format;  // empty text, or a trailing operator
            break;
        }
        bool minus = false;
        if (text[pos] == '+' || text[pos] == '-') {
            minus = text[pos] == '-';
            ++pos;
            while (pos < text.size() && isBlank(text[pos])) ++pos;
        } else if (!first) {
            return NumberStatus::Format;  // two terms without an operator between them
        }
        if (pos == text.size()) return NumberStatus::Format;
        uint64_t term = 0;
        if (startsWithNoCase(text, pos, kNodeId)) {
            // $NODEID is a format error when no node id was given.
            if (!nodeId) return NumberStatus::Format;
            term = *nodeId;
            pos += kNodeId.size();
        } else {
            NumberStatus s = readLiteral(text, pos, term);
            if (s != NumberStatus::Ok) return s;
        }
        // Add (or subtract) the term.
        if (minus == negative) {
            if (magnitude > UINT64_MAX - term) return NumberStatus::Range;
            magnitude += term;
        } else if (term <= magnitude) {
            magnitude -= term;
        } else {
            magnitude = term - magnitude;
            negative = !negative;
        }
        // Keeps zero non-negative, so "-1+1" ends as plain 0.
        if (magnitude == 0) negative = false;
        first = false;
        while (pos < text.size() && isBlank(text[pos])) ++pos;
        if (pos == text.size()) break;
        if (text[pos] != '+' && text[pos] != '-') return NumberStatus::Format;
    }
    if (negative) {
        // Magnitudes up to 2^63 fit: "-9223372036854775808" gives 0x8000000000000000, one more is
        // Range.
        if (magnitude > (uint64_t{1} << 63)) return NumberStatus::Range;
        // Two's complement of the magnitude: "-0x10" gives 0xFFFFFFFFFFFFFFF0.
        value = ~magnitude + 1;
    } else {
        value = magnitude;
    }
    return NumberStatus::Ok;
}

}  // namespace tk_eds
