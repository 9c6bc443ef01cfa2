#pragma once
// Parses the bus selection (VELTRONA_BUS) into the backend to create.

#include <cstdint>
#include <memory>
#include <string>

#include "Transport.h"

namespace veltrona {

// The backend for device `index` from the VELTRONA_BUS text (null: unset). On a bad text returns null with
// the reason in `error`.
std::unique_ptr<Transport> makeTransport(const char* spec, uint8_t index, std::string& error);

}  // namespace veltrona
