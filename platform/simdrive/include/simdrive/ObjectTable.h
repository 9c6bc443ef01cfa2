#pragma once
// The one table of the simulated drive's object dictionary. The drive builds its dictionary from it and
// the EDS file tk_vz.eds is generated from it, so the drive, its SDO types and the EDS always agree.
//
// Every object lists its sub-entries densely: sub-entry i of an object is subindex i. Data types are the
// CiA 301 codes 2 to 9 only. Default values and limits are EDS texts: decimal, 0x hexadecimal, a float for
// REAL32, plain text for VISIBLE_STRING, and "$NODEID+..." for values that depend on the node id.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace simdrive {

enum DataType : uint8_t {
    kInteger8 = 2,
    kInteger16 = 3,
    kInteger32 = 4,
    kUnsigned8 = 5,
    kUnsigned16 = 6,
    kUnsigned32 = 7,
    kReal32 = 8,
    kVisibleString = 9,
};

enum class Access : uint8_t { ReadOnly, ReadWrite, WriteOnly, Const };

enum ObjectKind : uint8_t { kVar = 7, kArray = 8, kRecord = 9 };

struct SubEntryDef {
    const char* name;
    uint8_t type;  // DataType
    Access access;
    bool pdoMappable;
    const char* defaultValue;  // EDS text; "" = 0 or empty text
    const char* lowLimit;      // EDS text; "" = none
    const char* highLimit;     // EDS text; "" = none
};

struct ObjectDef {
    uint16_t index;
    const char* name;
    uint8_t kind;                   // ObjectKind
    std::vector<SubEntryDef> subs;  // subindex i is subs[i]; a VAR has exactly one (subindex 0)
};

// The objects in ascending index order.
const std::vector<ObjectDef>& objectTable();

// The data type code of an entry of the table (0 when it has none).
uint8_t typeOf(uint16_t index, uint8_t sub);

// Size in bytes of a value of this type (the capacity for VISIBLE_STRING); 0 for an unknown type.
size_t typeSize(uint8_t type);
const char* typeName(uint8_t type);

// Capacity of the drive's VISIBLE_STRING entries, in bytes.
constexpr size_t kStringCapacity = 32;

// Maker command values the drive firmware understands.
constexpr uint32_t kStoreSignature = 0x65766173;          // "save" in transmission order
constexpr uint32_t kStoreSignatureReversed = 0x73617665;  // "evas" in transmission order (VZ firmware)
constexpr uint32_t kRestoreSignature = 0x64616F6C;        // "load" in transmission order
constexpr uint32_t kCalibrationCommand = 0x43414C49;      // 0x2104: start the angle learning step
constexpr uint32_t kAlignCommand = 0x414C4E47;            // 0x210D: run the encoder alignment
constexpr uint32_t kAlignClearCommand = 0x434C5241;       // 0x210D: clear the encoder alignment
constexpr uint32_t kAlignedMarker = 0xA5A50000;           // 0x210D reads this | offset when aligned
constexpr uint32_t kWriteEnableValue = 0x57524954;        // 0x210C: allow one write of 0x2000
constexpr int32_t kSetOriginCommand = 1;                  // 0x2262

}  // namespace simdrive
