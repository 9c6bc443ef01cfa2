// The EDS reader over arbitrary text: parse, hand out every object, evaluate every value text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "eds/eds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > EDS_MAX_TEXT_SIZE) return 0;
    if (eds_initDLLFromBuffer(reinterpret_cast<const char*>(data), static_cast<int32_t>(size)) != EDS_OK)
        return 0;
    static auto record = std::make_unique<EdsObject>();
    uint32_t count = 0;
    if (eds_objectIndexSize(&count) != EDS_OK || count == 0) __builtin_trap();
    uint32_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (eds_object(i, record.get()) != EDS_OK) __builtin_trap();
        // Objects come in ascending index order, each findable at its position.
        if (i > 0 && record->index <= previous) __builtin_trap();
        previous = record->index;
        uint32_t position = 0;
        if (eds_findObject(record->index, &position) != EDS_OK || position != i) __builtin_trap();
        if (record->subCount > EDS_MAX_SUB_ENTRIES) __builtin_trap();
        volatile size_t touched = std::strlen(record->name);
        for (uint32_t j = 0; j < record->subCount; ++j) {
            const EdsSubEntry& e = record->sub[j];
            if (e.subIndex != j) __builtin_trap();
            touched += std::strlen(e.name) + std::strlen(e.lowLimit) + std::strlen(e.highLimit);
            uint64_t value = 0;
            eds_evaluateValue(e.defaultValue, 1 + (j % 127), &value);
            eds_evaluateValue(e.parameterValue, 127, &value);
        }
        (void)touched;
    }
    eds_freeDLL();
    return 0;
}
