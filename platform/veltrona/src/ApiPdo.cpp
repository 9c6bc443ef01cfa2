// The C API: PDO configuration on the node, through its communication (0x1400/0x1800 + pdo) and mapping
// (0x1600/0x1A00 + pdo) objects.

#include "ArgumentCheck.h"
#include "SdoAccess.h"

using namespace veltrona;

namespace {

enum class Pdo { Receive, Transmit };

// The communication (mapping false) or mapping object of PDO `pdo` (0..3).
template <typename V>
int writePdoObject(const char* fn, uint8_t D, uint8_t N, Pdo kind, bool mapping, uint8_t pdo, uint8_t sub,
                   V value, uint32_t T) {
    const int rc = checkUpTo(fn, "PDO number", pdo, 3);
    if (rc != VELTRONA_OK) return rc;
    const uint16_t base = kind == Pdo::Transmit ? (mapping ? 0x1A00 : 0x1800) : (mapping ? 0x1600 : 0x1400);
    return writeValue(fn, D, N, static_cast<uint16_t>(base + pdo), sub, value, T);
}

int writeMappedCount(const char* fn, uint8_t D, uint8_t N, Pdo kind, uint8_t pdo, uint8_t count, uint32_t T) {
    const int rc = checkUpTo(fn, "mapped count", count, VELTRONA_PDO_MAX_ENTRIES);
    if (rc != VELTRONA_OK) return rc;
    return writePdoObject(fn, D, N, kind, true, pdo, 0, count, T);
}

int writeMapping(const char* fn, uint8_t D, uint8_t N, Pdo kind, uint8_t pdo, uint8_t entry, uint32_t mapping,
                 uint32_t T) {
    const int rc = checkUpTo(fn, "mapping entry", entry, VELTRONA_PDO_MAX_ENTRIES - 1);
    if (rc != VELTRONA_OK) return rc;
    return writePdoObject(fn, D, N, kind, true, pdo, static_cast<uint8_t>(entry + 1), mapping, T);
}

}  // namespace

// One call a row: the call's name, the PDO kind, and for a communication parameter its C type and
// subindex.
#define VELTRONA_PDO_PARAMETER(name, kind, V, sub)                                   \
    extern "C" int name(uint8_t D, uint8_t N, uint8_t pdo, V value, uint32_t T) {    \
        return writePdoObject<V>(#name, D, N, Pdo::kind, false, pdo, sub, value, T); \
    }
#define VELTRONA_PDO_COUNT(name, kind)                                                  \
    extern "C" int name(uint8_t D, uint8_t N, uint8_t pdo, uint8_t count, uint32_t T) { \
        return writeMappedCount(#name, D, N, Pdo::kind, pdo, count, T);                 \
    }
#define VELTRONA_PDO_MAPPING(name, kind)                                                                  \
    extern "C" int name(uint8_t D, uint8_t N, uint8_t pdo, uint8_t entry, uint32_t mapping, uint32_t T) { \
        return writeMapping(#name, D, N, Pdo::kind, pdo, entry, mapping, T);                              \
    }
// A communication parameter has the same type and subindex in both directions: one row for the pair.
#define VELTRONA_PDO_PARAMETERS(tpdoName, rpdoName, V, sub) \
    VELTRONA_PDO_PARAMETER(tpdoName, Transmit, V, sub)      \
    VELTRONA_PDO_PARAMETER(rpdoName, Receive, V, sub)

VELTRONA_PDO_PARAMETERS(veltrona_setTPDOCobId, veltrona_setRPDOCobId, uint32_t, 1)
VELTRONA_PDO_PARAMETERS(veltrona_setTPDOTransmitType, veltrona_setRPDOTransmitType, uint8_t, 2)
VELTRONA_PDO_PARAMETERS(veltrona_setTPDOInhibitTime, veltrona_setRPDOInhibitTime, uint16_t, 3)
VELTRONA_PDO_PARAMETERS(veltrona_setTPDOEventTimer, veltrona_setRPDOEventTimer, uint16_t, 5)
VELTRONA_PDO_PARAMETERS(veltrona_setTPDOSYNCStartValue, veltrona_setRPDOSYNCStartValue, uint8_t, 6)
VELTRONA_PDO_COUNT(veltrona_setTPDOMaxMappedCount, Transmit)
VELTRONA_PDO_COUNT(veltrona_setRPDOMaxMappedCount, Receive)
VELTRONA_PDO_MAPPING(veltrona_setTPDOMapped, Transmit)
VELTRONA_PDO_MAPPING(veltrona_setRPDOMapped, Receive)

#undef VELTRONA_PDO_PARAMETERS
#undef VELTRONA_PDO_PARAMETER
#undef VELTRONA_PDO_COUNT
#undef VELTRONA_PDO_MAPPING
