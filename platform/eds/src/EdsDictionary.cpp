/*
 * Turns stored objects into the C record form and finds objects by index with a binary search over
 * the list kept in ascending index order.
 */
#include "EdsDictionary.h"

#include <algorithm>
#include <cstring>

namespace tk_eds {

void EdsDictionary::fill(size_t position, EdsObject& out) const {
    const EdsObjectData& obj = m_objects[position];
    // Zeroing first makes gaps, reserved bytes and unused entries all 0.
    std::memset(&out, 0, sizeof(out));
    out.index = obj.index;
    out.objectType = obj.objectType;
    out.subNumber = obj.subNumber;
    out.name = obj.name.c_str();
    size_t count = std::min<size_t>(obj.subs.size(), EDS_MAX_SUB_ENTRIES);
    out.subCount = static_cast<uint32_t>(count);
    // Gaps and entries at or above subCount get this static "", so no text pointer is null.
    static const char kEmpty[] = "";
    for (size_t j = 0; j < EDS_MAX_SUB_ENTRIES; ++j) {
        EdsSubEntry& e = out.sub[j];
        e.subIndex = static_cast<uint32_t>(j);
        // The count test comes first, so subs is never read past its end.
        if (j >= count || !obj.subs[j].present) {
            e.name = e.defaultValue = e.parameterValue = e.lowLimit = e.highLimit = kEmpty;
            continue;
        }
        const EdsSubData& s = obj.subs[j];
        e.present = 1;
        e.access = s.access;
        e.dataType = s.dataType;
        e.objectType = s.objectType;
        e.name = s.name.c_str();
        e.defaultValue = s.defaultValue.c_str();
        e.parameterValue = s.parameterValue.c_str();
        e.lowLimit = s.lowLimit.c_str();
        e.highLimit = s.highLimit.c_str();
    }
}

bool EdsDictionary::find(uint32_t index, size_t& position) const {
    auto it = std::lower_bound(m_objects.begin(), m_objects.end(), index,
                               [](const EdsObjectData& o, uint32_t i) { return o.index < i; });
    if (it == m_objects.end() || it->index != index) return false;
    position = static_cast<size_t>(it - m_objects.begin());
    return true;
}

}  // namespace tk_eds
