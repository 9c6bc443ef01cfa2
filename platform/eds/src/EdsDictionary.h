#pragma once
// The parsed object dictionary: owns every text a filled EdsObject points to.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "eds/eds.h"

namespace tk_eds {

struct EdsSubData {
    bool present = false;
    uint32_t access = 0;
    int32_t dataType = EDS_TYPE_NONE;
    uint8_t objectType = EDS_OBJECT_VAR;
    std::string name;
    std::string defaultValue;
    std::string parameterValue;
    std::string lowLimit;
    std::string highLimit;
};

struct EdsObjectData {
    uint32_t index = 0;
    uint8_t objectType = EDS_OBJECT_VAR;
    uint32_t subNumber = 0;
    std::string name;
    std::vector<EdsSubData> subs;  // position == subindex; at most EDS_MAX_SUB_ENTRIES
};

class EdsDictionary {
public:
    // Objects must be added in ascending index order, each index once.
    void add(EdsObjectData object) { m_objects.push_back(std::move(object)); }
    size_t size() const { return m_objects.size(); }
    const EdsObjectData& at(size_t position) const { return m_objects[position]; }

    // Fills `out` from the object at `position` (< size()). The texts point into this dictionary.
    void fill(size_t position, EdsObject& out) const;

    // Position of the object with `index`, or false.
    bool find(uint32_t index, size_t& position) const;

private:
    std::vector<EdsObjectData> m_objects;  // ascending index
};

}  // namespace tk_eds
