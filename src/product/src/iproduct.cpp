#include "product/src/iproduct.h"

#include "veltrona/veltrona.h"

void IProduct::boardTemperatureObject(int& index, int& subIndex, int& dataType) {
    index = 0x277A;
    subIndex = 0;
    dataType = VELTRONA_INTEGER32;
}
