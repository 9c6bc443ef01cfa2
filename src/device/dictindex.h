/*
 * Key of an object-dictionary entry, usable in ordered maps, in hashes and in QVariant.
 */
#pragma once

#include <QMetaType>
#include <QtGlobal>
#include <cstdint>

// One entry of an object dictionary: index and subindex, ordered by index, then subindex.
struct DictIndex {
    uint32_t index = 0;
    uint32_t subIndex = 0;

    DictIndex() = default;
    DictIndex(uint32_t idx, uint32_t sub) : index(idx), subIndex(sub) {}

    bool operator<(const DictIndex& other) const {
        // The index decides first: (0x6040, 5) sorts before (0x6041, 0).
        return index != other.index ? index < other.index : subIndex < other.subIndex;
    }
    bool operator==(const DictIndex& other) const {
        return index == other.index && subIndex == other.subIndex;
    }
    bool operator!=(const DictIndex& other) const { return !(*this == other); }
};

inline uint qHash(const DictIndex& key, uint seed = 0) {
    // The index fills the high 32 bits and the subindex the low ones, so distinct pairs give
    // distinct 64-bit values before hashing.
    return ::qHash((quint64(key.index) << 32) | key.subIndex, seed);
}

Q_DECLARE_METATYPE(DictIndex)
