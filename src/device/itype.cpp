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
    return withElementType<std::shared_ptr<IType>>(code, [](auto tag) -> std::shared_ptr<IType> {
        return std::make_shared<Type<typename decltype(tag)::type>>();
    });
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
