#pragma once
// Writes the drive's object table as a CiA 306 EDS file (the products' tk_vz.eds).

#include <string>
#include <vector>

#include "simdrive/ObjectTable.h"

namespace simdrive {

std::string writeEds(const std::vector<ObjectDef>& table);

}  // namespace simdrive
