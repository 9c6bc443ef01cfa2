#include "device/itype.h"

#include <QMap>
#include <memory>
#include <mutex>

#include "device/type.h"

namespace {

struct Registry {
    std::mutex mutex;  // guards types
    QMap<int, std::shared_ptr<IType>> types;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::shared_ptr<IType> makeType(int code) {
    switch (code) {
        case VELTRONA_INTEGER8:
            return std::make_shared<Type<int8_t>>();
        case VELTRONA_INTEGER16:
            return std::make_shared<Type<int16_t>>();
        case VELTRONA_INTEGER32:
            return std::make_shared<Type<int32_t>>();
        case VELTRONA_UNSIGNED8:
            return std::make_shared<Type<uint8_t>>();
        case VELTRONA_UNSIGNED16:
            return std::make_shared<Type<uint16_t>>();
        case VELTRONA_UNSIGNED32:
            return std::make_shared<Type<uint32_t>>();
        case VELTRONA_REAL32:
            return std::make_shared<Type<float>>();
        default:
            return nullptr;
    }
}

}  // namespace

IType* IType::fromDataType(int code) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.types.find(code);
    if (it != r.types.end()) return it.value().get();
    std::shared_ptr<IType> type = makeType(code);
    if (!type) return nullptr;
    r.types.insert(code, type);
    return type.get();
}
