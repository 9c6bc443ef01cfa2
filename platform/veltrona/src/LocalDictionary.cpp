#include "LocalDictionary.h"

#include <cstring>

#include "DataTypes.h"
#include "Log.h"
#include "veltrona/veltrona.h"

namespace veltrona {

namespace {

int32_t unsignedTypeOfSize(uint8_t size) {
    switch (size) {
        case 1:
            return VELTRONA_UNSIGNED8;
        case 2:
            return VELTRONA_UNSIGNED16;
        case 4:
            return VELTRONA_UNSIGNED32;
        case 8:
            return VELTRONA_UNSIGNED64;
        default:
            return 0;
    }
}

bool isDummy(uint16_t index) {
    return index >= 1 && index <= 7;
}

}  // namespace

LocalDictionary& LocalDictionary::instance() {
    // Never destroyed: receive threads of devices still open while the process exits may use it.
    static LocalDictionary* dict = new LocalDictionary;
    return *dict;
}

LocalDictionary::LocalDictionary() {
    createDefaults();
}

void LocalDictionary::createDefaults() {
    const struct {
        uint16_t index;
        int32_t type;
    } defaults[] = {
        {0x603F, VELTRONA_UNSIGNED16}, {0x6041, VELTRONA_UNSIGNED16}, {0x6062, VELTRONA_INTEGER32},
        {0x6064, VELTRONA_INTEGER32},  {0x606C, VELTRONA_INTEGER32},  {0x6071, VELTRONA_INTEGER16},
        {0x6077, VELTRONA_INTEGER16},  {0x6079, VELTRONA_UNSIGNED32}, {0x607A, VELTRONA_INTEGER32},
        {0x60FF, VELTRONA_INTEGER32},
    };
    for (auto& d : defaults) {
        Entry e;
        e.type = d.type;
        e.size = typeInfo(d.type).size;
        m_entries[key(d.index, 0)] = e;
    }
    for (uint16_t index = 0x5008; index <= 0x500D; ++index) {
        for (uint8_t sub = 1; sub <= VELTRONA_MIT_MOTORS; ++sub) {
            Entry e;
            e.type = VELTRONA_REAL32;
            e.size = 4;
            m_entries[key(index, sub)] = e;
        }
    }
}

PdoValue LocalDictionary::valueOf(uint16_t index, uint8_t sub, const Entry& e) {
    PdoValue v;
    v.index = index;
    v.subIndex = sub;
    v.type = e.type;
    std::memcpy(v.bytes, e.bytes, e.size);
    return v;
}

int LocalDictionary::read(uint16_t index, uint8_t sub, int32_t type, void* out) const {
    const TypeInfo want = typeInfo(type);
    if (want.size == 0) return VELTRONA_ERR_BAD_ARGUMENT;
    uint8_t result[8];
    {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_entries.find(key(index, sub));
        if (it == m_entries.end()) return VELTRONA_ERR_NO_OBJECT;
        const Entry& e = it->second;
        const TypeInfo have = typeInfo(e.type);
        if (have.size == want.size) {  // the bits, whatever the type
            std::memcpy(result, e.bytes, want.size);
        } else {
            fromNumber(toInteger(e.bytes, have), toDouble(e.bytes, have), have.kind == TypeKind::Float, want,
                       result);
        }
    }
    std::memcpy(out, result, want.size);
    return VELTRONA_OK;
}

int LocalDictionary::write(uint16_t index, uint8_t sub, int32_t type, const void* value, PdoValue* stored) {
    const TypeInfo t = typeInfo(type);
    if (t.size == 0) return VELTRONA_ERR_BAD_ARGUMENT;
    std::lock_guard<std::mutex> g(m_lock);
    Entry& e = m_entries[key(index, sub)];
    if (e.size != 0 && e.size != t.size) {
        // Stored with another width: keep the entry's type, convert the value.
        const TypeInfo have = typeInfo(e.type);
        const auto* src = static_cast<const uint8_t*>(value);
        fromNumber(toInteger(src, t), toDouble(src, t), t.kind == TypeKind::Float, have, e.bytes);
    } else {
        e.type = type;
        e.size = t.size;
        std::memcpy(e.bytes, value, t.size);
    }
    if (stored) *stored = valueOf(index, sub, e);
    return VELTRONA_OK;
}

int LocalDictionary::setRpdoField(uint8_t pdo, Field field, uint32_t value, const char** why) {
    if (pdo >= m_rpdo.size()) {
        *why = "PDO number out of range";
        return VELTRONA_ERR_BAD_ARGUMENT;
    }
    std::lock_guard<std::mutex> g(m_lock);
    Rpdo& r = m_rpdo[pdo];
    switch (field) {
        case Field::CobId:
            if (!(value & 0x20000000u) && (value & 0x7FFu) != (value & 0x1FFFFFFFu)) {
                *why = "an 11-bit COB-ID above 0x7FF";
                return VELTRONA_ERR_BAD_ARGUMENT;
            }
            r.cobId = value;
            r.latched = false;
            break;
        case Field::TransmitType:
            if (value > 255 || (value > 240 && value < 254)) {
                *why = "a reserved transmission type";
                return VELTRONA_ERR_BAD_ARGUMENT;
            }
            r.transmitType = static_cast<uint8_t>(value);
            r.latched = false;
            break;
        case Field::InhibitTime:
            r.inhibitTime = static_cast<uint16_t>(value);
            break;
        case Field::EventTimer:
            r.eventTimer = static_cast<uint16_t>(value);
            break;
        case Field::SyncStart:
            r.syncStart = static_cast<uint8_t>(value);
            break;
    }
    return VELTRONA_OK;
}

int LocalDictionary::setRpdoCount(uint8_t pdo, uint8_t count, const char** why) {
    if (pdo >= m_rpdo.size()) {
        *why = "PDO number out of range";
        return VELTRONA_ERR_BAD_ARGUMENT;
    }
    if (count > 8) {
        *why = "more than 8 mapping entries";
        return VELTRONA_ERR_BAD_ARGUMENT;
    }
    std::lock_guard<std::mutex> g(m_lock);
    Rpdo& r = m_rpdo[pdo];
    uint32_t bits = 0;
    for (uint8_t j = 0; j < count; ++j) {
        if (r.mapping[j] == 0) {
            *why = "a mapping entry below the count is empty";
            return VELTRONA_ERR_BAD_ARGUMENT;
        }
        bits += r.mapping[j] & 0xFF;
    }
    if (bits > 64) {
        *why = "the mapped objects exceed 8 bytes";
        return VELTRONA_ERR_BAD_ARGUMENT;
    }
    r.count = count;
    r.latched = false;
    return VELTRONA_OK;
}

LocalDictionary::Entry& LocalDictionary::mappedEntry(uint16_t index, uint8_t sub, int32_t type,
                                                     uint8_t size) {
    Entry& e = m_entries[key(index, sub)];
    if (e.size != size) {
        e = Entry();
        e.type = type != 0 ? type : unsignedTypeOfSize(size);
        e.size = size;
    } else if (type != 0) {
        e.type = type;  // same width: the bytes stay, now read as the object's type
    }
    return e;
}

int LocalDictionary::setRpdoMapping(uint8_t pdo, uint8_t entry, uint32_t mapping, int32_t type,
                                    const char** why) {
    if (pdo >= m_rpdo.size()) {
        *why = "PDO number out of range";
        return VELTRONA_ERR_BAD_ARGUMENT;
    }
    if (entry >= 8) {
        *why = "mapping entry out of range";
        return VELTRONA_ERR_BAD_ARGUMENT;
    }
    const uint16_t index = static_cast<uint16_t>(mapping >> 16);
    const uint8_t sub = static_cast<uint8_t>(mapping >> 8);
    const uint8_t bits = static_cast<uint8_t>(mapping);
    const uint8_t size = static_cast<uint8_t>(bits / 8);
    if (index == 0 || bits % 8 != 0 || unsignedTypeOfSize(size) == 0) {
        *why = "mapping needs an index and a length of 8, 16, 32 or 64 bits";
        return VELTRONA_ERR_BAD_ARGUMENT;
    }
    if (type != 0) {
        const TypeInfo t = typeInfo(type);
        if (t.kind == TypeKind::Unsupported || t.kind == TypeKind::String || t.size != size) {
            *why = "the data type is not a number of the mapped length";
            return VELTRONA_ERR_BAD_ARGUMENT;
        }
    }
    std::lock_guard<std::mutex> g(m_lock);
    Rpdo& r = m_rpdo[pdo];
    if (entry < r.count) {
        *why = "entry is in use: set the mapped count to 0 first";
        return VELTRONA_ERR_BAD_ARGUMENT;
    }
    r.mapping[entry] = mapping;
    r.mappingType[entry] = type;
    if (!isDummy(index)) mappedEntry(index, sub, type, size);
    return VELTRONA_OK;
}

void LocalDictionary::decode(Rpdo& r, const canbus::Frame& frame, std::vector<PdoValue>& stored) {
    size_t offset = 0;
    for (uint8_t j = 0; j < r.count; ++j) {
        const uint16_t index = static_cast<uint16_t>(r.mapping[j] >> 16);
        const uint8_t sub = static_cast<uint8_t>(r.mapping[j] >> 8);
        const uint8_t size = static_cast<uint8_t>((r.mapping[j] & 0xFF) / 8);
        if (!isDummy(index)) {
            // The entry may have been re-typed by a local write since the mapping was made.
            Entry& e = mappedEntry(index, sub, r.mappingType[j], size);
            std::memcpy(e.bytes, frame.data + offset, size);
            stored.push_back(valueOf(index, sub, e));
        }
        offset += size;
    }
}

void LocalDictionary::onFrame(const canbus::Frame& frame, std::vector<PdoValue>& stored) {
    if (frame.rtr) return;
    std::lock_guard<std::mutex> g(m_lock);
    for (size_t n = 0; n < m_rpdo.size(); ++n) {
        Rpdo& r = m_rpdo[n];
        if (r.cobId & 0x80000000u || r.count == 0) continue;
        const bool extended = (r.cobId & 0x20000000u) != 0;
        const uint32_t id = r.cobId & (extended ? 0x1FFFFFFFu : 0x7FFu);
        if (frame.id != id || frame.extended != extended) continue;
        uint32_t bits = 0;
        for (uint8_t j = 0; j < r.count; ++j) bits += r.mapping[j] & 0xFF;
        if (frame.dlc * 8u < bits) {
            if (r.shortFrames++ % 1000 == 0)
                VLOG(3) << "local RPDO " << n << ": frame " << canbus::toString(frame) << " shorter than its "
                        << bits / 8 << "-byte mapping, ignored";
            continue;
        }
        if (r.transmitType <= 240) {
            r.latched = true;
            r.latchedFrame = frame;
        } else {
            decode(r, frame, stored);
        }
    }
}

void LocalDictionary::onSync(std::vector<PdoValue>& stored) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& r : m_rpdo) {
        if (!r.latched) continue;
        r.latched = false;
        if (r.cobId & 0x80000000u || r.count == 0) continue;
        decode(r, r.latchedFrame, stored);
    }
}

}  // namespace veltrona
