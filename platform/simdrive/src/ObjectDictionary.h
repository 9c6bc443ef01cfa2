#pragma once
// The simulated drive's object dictionary, built from the object table. Holds the live value of every
// sub-entry, the default and the value kept by "store parameters". Not thread-safe: the drive core's
// lock guards it.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "simdrive/ObjectTable.h"

namespace simdrive {

struct OdEntry {
    uint16_t index = 0;
    uint8_t sub = 0;
    uint8_t type = 0;
    Access access = Access::ReadOnly;
    bool pdoMappable = false;
    uint8_t size = 0;  // bytes of a number; capacity of a string
    uint8_t len = 0;   // bytes held now (== size for numbers)
    uint8_t data[kStringCapacity] = {};
    bool hasLow = false, hasHigh = false;
    int64_t low = 0, high = 0;       // integer limits
    double lowF = 0.0, highF = 0.0;  // REAL32 limits
    uint8_t defLen = 0;
    uint8_t def[kStringCapacity] = {};
    uint8_t storedLen = 0;
    uint8_t stored[kStringCapacity] = {};

    bool readable() const { return access != Access::WriteOnly; }
    bool writable() const { return access == Access::ReadWrite || access == Access::WriteOnly; }
    bool isString() const { return type == kVisibleString; }
};

class ObjectDictionary {
public:
    explicit ObjectDictionary(uint8_t nodeId);

    OdEntry* find(uint16_t index, uint8_t sub);
    const OdEntry* find(uint16_t index, uint8_t sub) const;
    bool hasIndex(uint16_t index) const;

    // Numeric value, sign- or zero-extended by type (REAL32 is truncated toward zero).
    static int64_t getInt(const OdEntry& e);
    static void setInt(OdEntry& e, int64_t v);
    static float getFloat(const OdEntry& e);
    static void setFloat(OdEntry& e, float v);
    // Value of bytes in this entry's type (for range checks before storing).
    static int64_t intOf(const OdEntry& e, const uint8_t* bytes);
    static float floatOf(const uint8_t* bytes);

    // 0 when the bytes are a value this entry accepts, else the SDO abort code (length or range).
    static uint32_t check(const OdEntry& e, const uint8_t* bytes, size_t len);
    static void setBytes(OdEntry& e, const uint8_t* bytes, size_t len);

    // Shortcuts by key; an unknown key reads 0 and writes nothing.
    int64_t get(uint16_t index, uint8_t sub) const;
    void set(uint16_t index, uint8_t sub, int64_t v);
    float getF(uint16_t index, uint8_t sub) const;

    // Store parameters: every writable entry's value becomes its stored value.
    void store();
    // Restore default parameters: the stored values become the defaults (live values unchanged), except
    // for the production date 0x2000 and the encoder alignment 0x210D.
    void restoreDefaultsToStored();
    // Power-on: every entry takes its stored value.
    void loadStored();

    std::vector<OdEntry>& entries() { return m_entries; }

private:
    std::vector<OdEntry> m_entries;
    std::unordered_map<uint32_t, size_t> m_byKey;
    std::vector<uint16_t> m_indices;  // sorted
};

}  // namespace simdrive
