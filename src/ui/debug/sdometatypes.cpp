#include "ui/debug/sdometatypes.h"

namespace SdoMetaTypes {

void registerAll() {
    static const bool done = [] {
        qRegisterMetaType<SDOData::SDOMode>("SDOData::SDOMode");
        qRegisterMetaType<veltrona_DataType>("veltrona_DataType");
        return true;
    }();
    Q_UNUSED(done);
}

}  // namespace SdoMetaTypes
