/*
 * Builds one OdEntry per sub-entry of objectTable(), parsing the table's default and limit texts,
 * including $NODEID substitution. Each entry keeps three values: current data, default, and
 * stored. Lookups go through m_byKey, which maps index<<8|sub to a position in m_entries, and
 * m_indices is sorted for hasIndex. Values are little-endian bytes converted by type in getInt,
 * setInt, getFloat and setFloat. check validates a write's length and range and returns an SDO
 * abort code before setBytes copies the bytes. store, restoreDefaultsToStored and loadStored move
 * values between the copies.
 */
#include "ObjectDictionary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "canbus/Sdo.h"

namespace simdrive {

using namespace canbus::sdo;

namespace {

// Index 0x6040 sub 2 gives 0x604002, unique for each index and sub pair.
uint32_t key(uint16_t index, uint8_t sub) {
    return (uint32_t(index) << 8) | sub;
}

// A REAL32 the drive can also take as an integer (its objects are read either way): finite and within
// the 64-bit range. Any other is outside every object's range.
bool fitsInteger(float f) {
    // 0x1p63f is 2^63, so 1e19 and any NaN or infinity fail.
    return std::isfinite(f) && std::fabs(f) < 0x1p63f;
}

// Integer value of an EDS number text ("$NODEID+0x200", "-3", "0x1F").
int64_t parseInt(const char* text, uint8_t nodeId) {
    // With node id 5: "$NODEID+0x200" gives 5 + 512 = 517, "-3" gives -3, "0x1F" gives 31, and
    // "$NODEID" alone gives 5. Text that is not a number parses as 0.
    std::string s(text);
    int64_t base = 0;
    const std::string tag = "$NODEID";
    auto pos = s.find(tag);
    if (pos != std::string::npos) {
        base = nodeId;
        s.erase(pos, tag.size());
        while (!s.empty() && (s[0] == '+' || s[0] == ' ')) s.erase(0, 1);
    }
    if (s.empty()) return base;
    bool neg = false;
    if (s[0] == '-') {
        neg = true;
        s.erase(0, 1);
    }
    uint64_t v = std::strtoull(s.c_str(), nullptr,
                               s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') ? 16 : 10);
    int64_t r = neg ? -int64_t(v) : int64_t(v);
    return base + r;
}

}  // namespace

// A sub's number is its position in the table's subs list. Strings are cut to kStringCapacity.
// REAL32 limits are kept as doubles, and other limits as integers with the node id applied.
// Default and stored values start equal to the current data.
ObjectDictionary::ObjectDictionary(uint8_t nodeId) {
    for (const auto& o : objectTable()) {
        m_indices.push_back(o.index);
        for (size_t i = 0; i < o.subs.size(); ++i) {
            const SubEntryDef& s = o.subs[i];
            OdEntry e;
            e.index = o.index;
            e.sub = uint8_t(i);
            e.type = s.type;
            e.access = s.access;
            e.pdoMappable = s.pdoMappable;
            e.size = uint8_t(typeSize(s.type));
            if (s.type == kVisibleString) {
                size_t n = std::min(std::strlen(s.defaultValue), kStringCapacity);
                std::memcpy(e.data, s.defaultValue, n);
                e.len = uint8_t(n);
            } else {
                e.len = e.size;
                if (s.type == kReal32) {
                    setFloat(e, std::strtof(s.defaultValue, nullptr));
                    if (s.lowLimit[0]) e.hasLow = true, e.lowF = std::strtod(s.lowLimit, nullptr);
                    if (s.highLimit[0]) e.hasHigh = true, e.highF = std::strtod(s.highLimit, nullptr);
                } else {
                    setInt(e, parseInt(s.defaultValue, nodeId));
                    if (s.lowLimit[0]) e.hasLow = true, e.low = parseInt(s.lowLimit, nodeId);
                    if (s.highLimit[0]) e.hasHigh = true, e.high = parseInt(s.highLimit, nodeId);
                }
            }
            e.defLen = e.storedLen = e.len;
            std::memcpy(e.def, e.data, sizeof e.data);
            std::memcpy(e.stored, e.data, sizeof e.data);
            m_entries.push_back(e);
        }
    }
    for (size_t i = 0; i < m_entries.size(); ++i) m_byKey[key(m_entries[i].index, m_entries[i].sub)] = i;
    // Sorted so that hasIndex can use binary_search.
    std::sort(m_indices.begin(), m_indices.end());
}

OdEntry* ObjectDictionary::find(uint16_t index, uint8_t sub) {
    auto it = m_byKey.find(key(index, sub));
    return it == m_byKey.end() ? nullptr : &m_entries[it->second];
}

const OdEntry* ObjectDictionary::find(uint16_t index, uint8_t sub) const {
    auto it = m_byKey.find(key(index, sub));
    return it == m_byKey.end() ? nullptr : &m_entries[it->second];
}

bool ObjectDictionary::hasIndex(uint16_t index) const {
    return std::binary_search(m_indices.begin(), m_indices.end(), index);
}

// Decodes little-endian bytes by type, sign-extending the signed types. REAL32 truncates toward
// zero, giving 0 when the value is non-finite or out of the 64-bit range; unknown types also give
// 0.
int64_t ObjectDictionary::intOf(const OdEntry& e, const uint8_t* b) {
    switch (e.type) {
        case kInteger8:
            return int8_t(b[0]);
        case kUnsigned8:
            return b[0];
        case kInteger16:
            return int16_t(uint16_t(b[0] | (b[1] << 8)));
        case kUnsigned16:
            return uint16_t(b[0] | (b[1] << 8));
        case kInteger32:
            return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                           (uint32_t(b[3]) << 24));
        case kUnsigned32:
            return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        case kReal32: {
            float f = floatOf(b);
            return fitsInteger(f) ? int64_t(f) : 0;
        }
        default:
            return 0;
    }
}

float ObjectDictionary::floatOf(const uint8_t* b) {
    uint32_t u = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

int64_t ObjectDictionary::getInt(const OdEntry& e) {
    return e.isString() ? 0 : intOf(e, e.data);
}

// Writes the low e.size bytes, so an out-of-range value wraps: 300 stored in an UNSIGNED8 becomes
// 44. REAL32 goes through float, and strings are left unchanged.
void ObjectDictionary::setInt(OdEntry& e, int64_t v) {
    if (e.isString()) return;
    if (e.type == kReal32) {
        setFloat(e, float(v));
        return;
    }
    uint64_t u = uint64_t(v);
    for (size_t i = 0; i < e.size; ++i) e.data[i] = uint8_t(u >> (8 * i));
    e.len = e.size;
}

float ObjectDictionary::getFloat(const OdEntry& e) {
    if (e.type == kReal32) return floatOf(e.data);
    return float(getInt(e));
}

// A non-REAL32 entry takes the value truncated toward zero, or 0 when it does not fit an integer.
void ObjectDictionary::setFloat(OdEntry& e, float v) {
    if (e.type != kReal32) {
        setInt(e, fitsInteger(v) ? int64_t(v) : 0);
        return;
    }
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) e.data[i] = uint8_t(u >> (8 * i));
    e.len = 4;
}

// Returns 0 or an abort code. A string may be any length up to its size, while a number must match
// its size exactly. A non-finite REAL32 fails before the limits are checked. An UNSIGNED16 with
// high limit 1000 given E9 03 (1001) returns kAbortAboveRange.
uint32_t ObjectDictionary::check(const OdEntry& e, const uint8_t* bytes, size_t len) {
    if (e.isString()) return len > e.size ? kAbortTooLong : 0;
    if (len > e.size) return kAbortTooLong;
    if (len < e.size) return kAbortTooShort;
    if (e.type == kReal32) {
        float f = floatOf(bytes);
        if (!fitsInteger(f)) return kAbortRange;
        if (e.hasLow && f < e.lowF) return kAbortBelowRange;
        if (e.hasHigh && f > e.highF) return kAbortAboveRange;
        return 0;
    }
    int64_t v = intOf(e, bytes);
    if (e.hasLow && v < e.low) return kAbortBelowRange;
    if (e.hasHigh && v > e.high) return kAbortAboveRange;
    return 0;
}

// Does not call check itself. For strings, the tail is zero-filled so that no part of a longer old
// text remains.
void ObjectDictionary::setBytes(OdEntry& e, const uint8_t* bytes, size_t len) {
    len = std::min<size_t>(len, e.size);
    std::memcpy(e.data, bytes, len);
    if (e.isString()) std::memset(e.data + len, 0, e.size - len);
    e.len = uint8_t(len);
}

// A missing entry reads as 0, the same as a stored zero.
int64_t ObjectDictionary::get(uint16_t index, uint8_t sub) const {
    const OdEntry* e = find(index, sub);
    return e ? getInt(*e) : 0;
}

void ObjectDictionary::set(uint16_t index, uint8_t sub, int64_t v) {
    if (OdEntry* e = find(index, sub)) setInt(*e, v);
}

float ObjectDictionary::getF(uint16_t index, uint8_t sub) const {
    const OdEntry* e = find(index, sub);
    return e ? getFloat(*e) : 0.0f;
}

void ObjectDictionary::store() {
    for (auto& e : m_entries) {
        if (e.access != Access::ReadWrite) continue;
        std::memcpy(e.stored, e.data, sizeof e.data);
        e.storedLen = e.len;
    }
}

// Changes only the stored copies; the live data stays as it is until loadStored.
void ObjectDictionary::restoreDefaultsToStored() {
    for (auto& e : m_entries) {
        if (e.access != Access::ReadWrite) continue;
        // Production data and the encoder alignment belong to the device, not to its parameters.
        if (e.index == 0x2000 || e.index == 0x210D) continue;
        std::memcpy(e.stored, e.def, sizeof e.def);
        e.storedLen = e.defLen;
    }
}

// store and restoreDefaultsToStored leave the stored copy of non-ReadWrite entries at its
// construction value, so loading resets those entries as well.
void ObjectDictionary::loadStored() {
    for (auto& e : m_entries) {
        std::memcpy(e.data, e.stored, sizeof e.data);
        e.len = e.storedLen;
    }
}

}  // namespace simdrive
