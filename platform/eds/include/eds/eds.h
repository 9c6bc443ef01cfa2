#pragma once
// tk_eds: reads a CANopen electronic data sheet (EDS or DCF text, CiA 306 format) and hands out its object
// descriptions one record at a time.
//
// Usage:
//     if (eds_initDLLFromBuffer(text, length) != EDS_OK) { ... the log line names the problem ... }
//     uint32_t count = 0;
//     eds_objectIndexSize(&count);
//     EdsObject record;                       // filled by the library
//     for (uint32_t i = 0; i < count; ++i)
//         if (eds_object(i, &record) == EDS_OK)
//             for (uint32_t j = 0; j < record.subCount; ++j)
//                 if (record.sub[j].present) { ... subindex j of record.index ... }
//     eds_freeDLL();
//
// Every call returns EDS_OK (0) on success and one of the EDS_ERR_* codes otherwise; every failure of the
// eds_init/object/free calls also writes a log record with the tag "eds" at level 4 (error) that says what
// went wrong and where (eds_evaluateValue answers by its result only). Lines the reader steps over are
// logged as warnings (level 3).
//
// Ownership: the text pointers in a filled EdsObject (names, default values, limits) point into the
// dictionary the library holds. They are never null (an absent text is ""), and stay valid until
// eds_freeDLL. The EdsObject itself belongs to the caller.
//
// Threads: the library holds one parsed dictionary for the whole process, guarded by one lock; every call
// may be made from any thread. A second eds_initDLLFromBuffer while a dictionary is loaded is refused
// (EDS_ERR_ALREADY_LOADED), so that texts handed out earlier never dangle; call eds_freeDLL first.
//
// What the reader accepts: comments (';' or '#' at the start of a line), CRLF or LF line ends, a UTF-8
// byte order mark, keys and section names in any letter case, numbers in hexadecimal (0x..), octal
// (leading 0) or decimal, $NODEID expressions (kept as text in default values; see eds_evaluateValue),
// CompactSubObj arrays with their [xxxxName] and [xxxxValue] sections, gaps between sub-entries, a
// SubNumber that does not match the sub-entries present, DCF ParameterValue keys, DOMAIN objects, and
// stray lines (logged as warnings and skipped), a comment after a value ("DataType=0x0007 ; UNSIGNED32":
// a ';' at the value's start or after a blank; stripped with a warning), a key given twice in a section
// or two sections naming the same sub-entry ([1018sub1] and [1018sub01]; the later one is used, with a
// warning). What it refuses with EDS_ERR_FORMAT: binary data (a zero
// byte, UTF-16), a section header without its closing bracket, a subindex above 0xFF, an ObjectType,
// DataType or CompactSubObj that is not a number in range.

#include <stdint.h>

#if defined(_WIN32)
#define TK_EDS_API __declspec(dllexport)
#else
#define TK_EDS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Results.
enum EdsResult {
    EDS_OK = 0,
    EDS_ERR_ARGUMENT = 1,        // null pointer, empty or oversized text, node id outside 1..127
    EDS_ERR_FORMAT = 2,          // the text cannot be read (see above)
    EDS_ERR_NO_OBJECTS = 3,      // the text describes no object
    EDS_ERR_NOT_LOADED = 4,      // no dictionary loaded
    EDS_ERR_ALREADY_LOADED = 5,  // a dictionary is loaded; eds_freeDLL first
    EDS_ERR_RANGE = 6            // object position past the end, index not described, number too large,
                                 // more than EDS_MAX_TOTAL_SUB_ENTRIES sub-entries
};

// Largest text eds_initDLLFromBuffer accepts.
#define EDS_MAX_TEXT_SIZE (16 * 1024 * 1024)

// Sub-entries an object can have: subindex 0 to 0xFF.
#define EDS_MAX_SUB_ENTRIES 256

// Sub-entries a whole dictionary may hold (gaps inside an object's range included). A device's
// dictionary holds a few thousand at most; a text describing more is refused with EDS_ERR_RANGE
// before it is built, so a small file of large CompactSubObj arrays cannot take gigabytes.
#define EDS_MAX_TOTAL_SUB_ENTRIES 65536

// Object codes (CiA 301 ObjectType).
enum EdsObjectType {
    EDS_OBJECT_NULL = 0x0,
    EDS_OBJECT_DOMAIN = 0x2,
    EDS_OBJECT_DEFTYPE = 0x5,
    EDS_OBJECT_DEFSTRUCT = 0x6,
    EDS_OBJECT_VAR = 0x7,
    EDS_OBJECT_ARRAY = 0x8,
    EDS_OBJECT_RECORD = 0x9
};

// Access flags of a sub-entry. An object counts as writable only when both write bits are set:
//     (access & EDS_ACCESS_WRITE) == EDS_ACCESS_WRITE
// The EDS AccessType does not tell the NMT states apart, so the reader always sets both write bits
// together; they stay separate bits for dictionaries that do (a DCF from a tool that restricts writes).
//   AccessType  ro: READ            const: READ | CONST          wo: WRITE
//               rw: READ | WRITE    rwr: READ | WRITE | TPDO     rww: READ | WRITE | RPDO
// An AccessType the reader does not know is taken as ro (never writable by mistake) with a warning.
enum EdsAccessFlags {
    EDS_ACCESS_READ = 0x01,          // SDO upload allowed
    EDS_ACCESS_WRITE_PREOP = 0x02,   // SDO download allowed in pre-operational
    EDS_ACCESS_CONST = 0x04,         // constant value
    EDS_ACCESS_WRITE_OP = 0x08,      // SDO download allowed in operational
    EDS_ACCESS_WRITE = 0x0A,         // both write bits: writable
    EDS_ACCESS_PDO_MAPPABLE = 0x10,  // PDOMapping=1
    EDS_ACCESS_TPDO = 0x20,          // rwr: meant for a transmit PDO
    EDS_ACCESS_RPDO = 0x40           // rww: meant for a receive PDO
};

// Data-type codes (CiA 301 DataType) the program meets most; any other code is passed through as the
// file gives it (0 when the file gives none).
enum EdsDataType {
    EDS_TYPE_NONE = 0x00,
    EDS_TYPE_BOOLEAN = 0x01,
    EDS_TYPE_INTEGER8 = 0x02,
    EDS_TYPE_INTEGER16 = 0x03,
    EDS_TYPE_INTEGER32 = 0x04,
    EDS_TYPE_UNSIGNED8 = 0x05,
    EDS_TYPE_UNSIGNED16 = 0x06,
    EDS_TYPE_UNSIGNED32 = 0x07,
    EDS_TYPE_REAL32 = 0x08,
    EDS_TYPE_VISIBLE_STRING = 0x09,
    EDS_TYPE_OCTET_STRING = 0x0A,
    EDS_TYPE_UNICODE_STRING = 0x0B,
    EDS_TYPE_DOMAIN = 0x0F,
    EDS_TYPE_REAL64 = 0x11,
    EDS_TYPE_INTEGER64 = 0x15,
    EDS_TYPE_UNSIGNED64 = 0x1B
};

// One sub-entry of an object: one subindex. The texts are as the file writes them (trimmed), with
// $NODEID kept; "" when the file gives none.
struct EdsSubEntry {
    uint32_t subIndex;           // equals the entry's position in EdsObject::sub
    uint32_t access;             // EdsAccessFlags; 0 for a gap
    int32_t dataType;            // EdsDataType code; 0 for a gap or when the file names none
    uint8_t present;             // 1 when the file describes this subindex, 0 for a gap
    uint8_t objectType;          // EDS_OBJECT_VAR or EDS_OBJECT_DOMAIN
    uint8_t reserved[2];         // 0
    const char* name;            // ParameterName (UTF-8)
    const char* defaultValue;    // DefaultValue
    const char* parameterValue;  // ParameterValue (DCF files)
    const char* lowLimit;        // LowLimit
    const char* highLimit;       // HighLimit
};

// One object (one index). The dictionary loader reads index, subCount and, per sub-entry, access,
// dataType and name; the other fields are there for anyone who needs them.
// sub[j] describes subindex j for every j below subCount; subCount is the
// highest subindex described plus one, so a subindex the file leaves out inside that range is a gap
// (present == 0, dataType 0, access 0, name ""). A simple variable (VAR, DOMAIN, DEFTYPE) has exactly
// one sub-entry, subindex 0, carrying the object's own name, type and access. An ARRAY or RECORD
// has its sub-entries from the [xxxxsubN] sections or from CompactSubObj; one without either has
// subCount 0. Entries at and above subCount read like gaps.
struct EdsObject {
    uint32_t index;       // object index, 0x0001..0xFFFF
    uint32_t subCount;    // sub-entries that follow, 0..EDS_MAX_SUB_ENTRIES
    uint8_t objectType;   // EdsObjectType as the file gives it (VAR when absent)
    uint8_t reserved[3];  // 0
    uint32_t subNumber;   // SubNumber as the file declares it (0 when absent); may differ from the
                          // sub-entries present
    const char* name;     // ParameterName of the object (UTF-8)
    EdsSubEntry sub[EDS_MAX_SUB_ENTRIES];
};

// Parses `length` bytes of EDS text (need not be zero-terminated) and keeps the result as the process's
// dictionary. Nothing is kept when it fails.
TK_EDS_API int eds_initDLLFromBuffer(const char* buffer, int32_t length);

// Number of objects in the loaded dictionary. *count is always written when count is not null: 0 when
// nothing is loaded (the result is then EDS_ERR_NOT_LOADED).
TK_EDS_API int eds_objectIndexSize(uint32_t* count);

// Fills *record with the object at `position` (0 .. count-1, ascending object index).
TK_EDS_API int eds_object(uint32_t position, EdsObject* record);

// Position of the object with this index (EDS_ERR_RANGE when the dictionary does not describe it).
TK_EDS_API int eds_findObject(uint32_t index, uint32_t* position);

// Drops the loaded dictionary; texts handed out before become invalid. Harmless when nothing is loaded.
TK_EDS_API int eds_freeDLL(void);

// Evaluates an integer value text as the file writes it: decimal (optionally signed), hexadecimal
// (0x...) or octal (leading 0), or a sum of such terms and $NODEID (any letter case), e.g.
// "$NODEID+0x180", "0x600 + $NODEID", "-100". nodeId must be 1..127. The result is the two's-complement
// bit pattern in 64 bits (so "-1" gives 0xFFFFFFFFFFFFFFFF; truncate it to the object's width). Texts
// that are not such an expression, or whose value does not fit into 64 bits, give EDS_ERR_FORMAT or
// EDS_ERR_RANGE; *value is then left as it was. Needs no loaded dictionary.
TK_EDS_API int eds_evaluateValue(const char* text, uint32_t nodeId, uint64_t* value);

#ifdef __cplusplus
}  // extern "C"
#endif
