#include "EdsParser.h"

#include <map>
#include <optional>

#include "EdsNumber.h"
#include "EdsText.h"
#include "EdsWarnings.h"

namespace tk_eds {
namespace {

constexpr uint32_t kMaxSubIndex = EDS_MAX_SUB_ENTRIES - 1;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isHexText(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isHex(c)) return false;
    return true;
}

// The kinds of section the dictionary is built from.
enum class SectionKind { Object, Sub, Names, Values, Other };

struct SectionName {
    SectionKind kind = SectionKind::Other;
    uint32_t index = 0;
    std::string subText;  // hex digits after "sub"
};

SectionName classify(const std::string& name) {
    SectionName out;
    if (name.size() < 4 || !isHexText(name.substr(0, 4))) return out;
    out.index = static_cast<uint32_t>(std::stoul(name.substr(0, 4), nullptr, 16));
    std::string rest = upperAscii(name.substr(4));
    if (rest.empty()) {
        out.kind = SectionKind::Object;
    } else if (rest.rfind("SUB", 0) == 0 && isHexText(rest.substr(3))) {
        out.kind = SectionKind::Sub;
        out.subText = rest.substr(3);
    } else if (rest == "NAME") {
        out.kind = SectionKind::Names;
    } else if (rest == "VALUE") {
        out.kind = SectionKind::Values;
    }
    return out;
}

std::string where(const EdsSection& s, const EdsKeyValue* kv) {
    return "line " + std::to_string(kv ? kv->line : s.line) + " [" + s.name + "]";
}

class Builder {
public:
    Builder(EdsDictionary& out, std::string& error, EdsWarnings& warnings)
        : m_out(out), m_error(error), m_warnings(warnings) {}

    int run(const EdsText& text);

private:
    // Reads a number key. Absent: `fallback`. Present but not a number within min..max: false with the
    // error set.
    bool readNumber(const EdsSection& s, const char* key, uint64_t min, uint64_t max, uint64_t fallback,
                    uint64_t& out) {
        const EdsKeyValue* kv = s.find(key);
        if (kv == nullptr) {
            out = fallback;
            return true;
        }
        uint64_t v = 0;
        NumberStatus st = evaluateInteger(kv->value, std::nullopt, v);
        if (st != NumberStatus::Ok || v < min || v > max) {
            m_error = where(s, kv) + ": " + kv->key + " \"" + kv->value + "\" is not a number in " +
                      std::to_string(min) + ".." + std::to_string(max);
            return false;
        }
        out = v;
        return true;
    }

    static std::string text(const EdsSection& s, const char* key) {
        const EdsKeyValue* kv = s.find(key);
        return kv ? kv->value : std::string();
    }

    // Grows `obj.subs` to `size` entries; false with the error set when the dictionary would then hold
    // more sub-entries than EDS_MAX_TOTAL_SUB_ENTRIES.
    bool growSubs(const EdsSection& s, EdsObjectData& obj, size_t size) {
        if (size <= obj.subs.size()) return true;
        const size_t added = size - obj.subs.size();
        if (m_totalSubs + added > EDS_MAX_TOTAL_SUB_ENTRIES) {
            m_error = where(s, nullptr) + ": the dictionary describes more than " +
                      std::to_string(EDS_MAX_TOTAL_SUB_ENTRIES) +
                      " sub-entries in all; a device's dictionary holds far fewer";
            m_failure = EDS_ERR_RANGE;
            return false;
        }
        m_totalSubs += added;
        obj.subs.resize(size);
        return true;
    }

    uint32_t readAccess(const EdsSection& s);
    bool readEntry(const EdsSection& s, EdsSubData& out, std::optional<uint8_t> ownType);
    bool buildObject(uint32_t index, const EdsSection& s, EdsObjectData& obj);
    bool addCompact(const EdsSection& s, uint32_t count, EdsObjectData& obj);
    void checkObjectLists(const EdsText& text);

    EdsDictionary& m_out;
    std::string& m_error;
    EdsWarnings& m_warnings;
    std::map<uint32_t, const EdsSection*> m_objects;
    std::map<uint32_t, std::map<uint32_t, const EdsSection*>> m_subs;
    std::map<uint32_t, const EdsSection*> m_names;
    std::map<uint32_t, const EdsSection*> m_values;
    size_t m_totalSubs = 0;          // sub-entries of the objects built so far, gaps included
    int m_failure = EDS_ERR_FORMAT;  // what a failed object build returns
};

uint32_t Builder::readAccess(const EdsSection& s) {
    const EdsKeyValue* kv = s.find("accesstype");
    std::string a = kv ? upperAscii(kv->value) : std::string();
    uint32_t flags = 0;
    if (a == "RO") {
        flags = EDS_ACCESS_READ;
    } else if (a == "CONST") {
        flags = EDS_ACCESS_READ | EDS_ACCESS_CONST;
    } else if (a == "WO") {
        flags = EDS_ACCESS_WRITE;
    } else if (a == "RW") {
        flags = EDS_ACCESS_READ | EDS_ACCESS_WRITE;
    } else if (a == "RWR") {
        flags = EDS_ACCESS_READ | EDS_ACCESS_WRITE | EDS_ACCESS_TPDO;
    } else if (a == "RWW") {
        flags = EDS_ACCESS_READ | EDS_ACCESS_WRITE | EDS_ACCESS_RPDO;
    } else {
        flags = EDS_ACCESS_READ;
        m_warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
            os << where(s, kv) << ": AccessType \"" << (kv ? kv->value : std::string()) << "\""
               << (kv ? " unknown" : " missing") << "; taken as read-only";
        });
    }
    uint64_t mapping = 0;
    const EdsKeyValue* pdo = s.find("pdomapping");
    if (pdo != nullptr &&
        (evaluateInteger(pdo->value, std::nullopt, mapping) != NumberStatus::Ok || mapping > 1)) {
        m_warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
            os << where(s, pdo) << ": PDOMapping \"" << pdo->value << "\" is not 0 or 1; taken as 0";
        });
        mapping = 0;
    }
    if (mapping == 1) flags |= EDS_ACCESS_PDO_MAPPABLE;
    return flags;
}

// One variable: a simple object's own section (its object code already known: `ownType`), a
// CompactSubObj array's section (its members are VARs), or a [xxxxsubN] section.
bool Builder::readEntry(const EdsSection& s, EdsSubData& out, std::optional<uint8_t> ownType) {
    uint64_t objectType = 0;
    if (ownType) {
        objectType = *ownType == EDS_OBJECT_DOMAIN ? EDS_OBJECT_DOMAIN : EDS_OBJECT_VAR;
    } else {
        if (!readNumber(s, "objecttype", 0, 0xFF, EDS_OBJECT_VAR, objectType)) return false;
        if (objectType != EDS_OBJECT_VAR && objectType != EDS_OBJECT_DOMAIN) {
            m_warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
                os << where(s, s.find("objecttype")) << ": a sub-entry of ObjectType " << objectType
                   << "; taken as VAR";
            });
            objectType = EDS_OBJECT_VAR;
        }
    }
    uint64_t dataType = 0;
    uint64_t fallback = objectType == EDS_OBJECT_DOMAIN ? EDS_TYPE_DOMAIN : EDS_TYPE_NONE;
    if (!readNumber(s, "datatype", 0, 0xFFFF, fallback, dataType)) return false;
    if (s.find("datatype") == nullptr && objectType != EDS_OBJECT_DOMAIN)
        m_warnings.log(3, __FILE__, __LINE__,
                       [&](std::ostream& os) { os << where(s, nullptr) << ": no DataType"; });
    out.present = true;
    out.objectType = static_cast<uint8_t>(objectType);
    out.dataType = static_cast<int32_t>(dataType);
    out.access = readAccess(s);
    out.name = text(s, "parametername");
    out.defaultValue = text(s, "defaultvalue");
    out.parameterValue = text(s, "parametervalue");
    out.lowLimit = text(s, "lowlimit");
    out.highLimit = text(s, "highlimit");
    return true;
}

// CompactSubObj: subindex 0 holds the count; 1..count share the object's type, access and limits, with
// names from [xxxxName] (else the object's name and the subindex) and defaults from [xxxxValue].
bool Builder::addCompact(const EdsSection& s, uint32_t count, EdsObjectData& obj) {
    EdsSubData shared;
    if (!readEntry(s, shared, EDS_OBJECT_VAR)) return false;
    if (!growSubs(s, obj, count + 1)) return false;
    EdsSubData& head = obj.subs[0];
    head.present = true;
    head.objectType = EDS_OBJECT_VAR;
    head.dataType = EDS_TYPE_UNSIGNED8;
    head.access = EDS_ACCESS_READ;
    head.name = "NrOfObjects";
    head.defaultValue = std::to_string(count);

    auto numberedKeys = [](const EdsSection* sec) {
        std::map<uint64_t, std::string> out;
        if (sec == nullptr) return out;
        for (const auto& kv : sec->keys) {
            uint64_t n = 0;
            if (evaluateInteger(kv.first, std::nullopt, n) == NumberStatus::Ok) out[n] = kv.second.value;
        }
        return out;
    };
    auto nameIt = m_names.find(obj.index);
    auto valueIt = m_values.find(obj.index);
    std::map<uint64_t, std::string> names = numberedKeys(nameIt == m_names.end() ? nullptr : nameIt->second);
    std::map<uint64_t, std::string> values =
        numberedKeys(valueIt == m_values.end() ? nullptr : valueIt->second);
    for (uint32_t i = 1; i <= count; ++i) {
        EdsSubData& e = obj.subs[i];
        e = shared;
        auto n = names.find(i);
        e.name = n != names.end() ? n->second : obj.name + std::to_string(i);
        auto v = values.find(i);
        if (v != values.end()) e.defaultValue = v->second;
    }
    return true;
}

bool Builder::buildObject(uint32_t index, const EdsSection& s, EdsObjectData& obj) {
    obj.index = index;
    obj.name = text(s, "parametername");
    uint64_t objectType = 0;
    if (!readNumber(s, "objecttype", 0, 0xFF, EDS_OBJECT_VAR, objectType)) return false;
    switch (objectType) {
        case EDS_OBJECT_NULL:
        case EDS_OBJECT_DOMAIN:
        case EDS_OBJECT_DEFTYPE:
        case EDS_OBJECT_DEFSTRUCT:
        case EDS_OBJECT_VAR:
        case EDS_OBJECT_ARRAY:
        case EDS_OBJECT_RECORD:
            break;
        default:
            m_error = where(s, s.find("objecttype")) + ": ObjectType " + std::to_string(objectType) +
                      " is not a CANopen object code";
            return false;
    }
    obj.objectType = static_cast<uint8_t>(objectType);
    uint64_t subNumber = 0;
    const EdsKeyValue* sn = s.find("subnumber");
    if (sn != nullptr && (evaluateInteger(sn->value, std::nullopt, subNumber) != NumberStatus::Ok ||
                          subNumber > kMaxSubIndex + 1)) {
        m_warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
            os << where(s, sn) << ": SubNumber \"" << sn->value << "\" ignored";
        });
        subNumber = 0;
    }
    obj.subNumber = static_cast<uint32_t>(subNumber);

    auto subsIt = m_subs.find(index);
    const bool hasSubs = subsIt != m_subs.end();
    if (obj.objectType == EDS_OBJECT_NULL) return true;
    if (obj.objectType == EDS_OBJECT_VAR || obj.objectType == EDS_OBJECT_DOMAIN ||
        obj.objectType == EDS_OBJECT_DEFTYPE) {
        if (hasSubs)
            m_warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
                os << where(s, nullptr) << ": sub-entry sections of a simple object ignored";
            });
        if (!growSubs(s, obj, 1)) return false;
        // The entry's own object code: DOMAIN stays DOMAIN, VAR and DEFTYPE read as VAR.
        return readEntry(s, obj.subs[0], obj.objectType);
    }

    // ARRAY, RECORD, DEFSTRUCT.
    uint64_t compact = 0;
    if (!readNumber(s, "compactsubobj", 0, kMaxSubIndex, 0, compact)) return false;
    if (compact > 0 && !addCompact(s, static_cast<uint32_t>(compact), obj)) return false;
    if (hasSubs) {
        uint32_t highest = subsIt->second.rbegin()->first;
        if (!growSubs(s, obj, highest + 1)) return false;
        for (const auto& [sub, section] : subsIt->second)
            if (!readEntry(*section, obj.subs[sub], std::nullopt)) return false;
    }
    if (obj.subs.empty())
        m_warnings.log(2, __FILE__, __LINE__,
                       [&](std::ostream& os) { os << where(s, nullptr) << ": no sub-entry described"; });
    size_t present = 0;
    for (const EdsSubData& e : obj.subs) present += e.present ? 1 : 0;
    if (sn != nullptr && present != subNumber)
        m_warnings.log(1, __FILE__, __LINE__, [&](std::ostream& os) {
            os << where(s, sn) << ": SubNumber " << subNumber << " but " << present
               << " sub-entries described";
        });
    return true;
}

void Builder::checkObjectLists(const EdsText& text) {
    for (const EdsSection& s : text.sections()) {
        std::string name = upperAscii(s.name);
        if (name != "MANDATORYOBJECTS" && name != "OPTIONALOBJECTS" && name != "MANUFACTUREROBJECTS")
            continue;
        size_t listed = 0;
        for (const auto& [key, kv] : s.keys) {
            if (key == "supportedobjects") continue;
            uint64_t index = 0;
            if (evaluateInteger(kv.value, std::nullopt, index) != NumberStatus::Ok) continue;
            ++listed;
            if (m_objects.count(static_cast<uint32_t>(index)) == 0)
                m_warnings.log(2, __FILE__, __LINE__, [&, entry = &kv](std::ostream& os) {
                    os << where(s, entry) << ": object 0x" << std::hex << index
                       << " listed but not described";
                });
        }
        const EdsKeyValue* supported = s.find("supportedobjects");
        uint64_t declared = 0;
        if (supported != nullptr &&
            evaluateInteger(supported->value, std::nullopt, declared) == NumberStatus::Ok &&
            declared != listed)
            m_warnings.log(1, __FILE__, __LINE__, [&](std::ostream& os) {
                os << where(s, supported) << ": SupportedObjects " << declared << " but " << listed
                   << " listed";
            });
    }
}

int Builder::run(const EdsText& text) {
    for (const EdsSection& s : text.sections()) {
        SectionName sn = classify(s.name);
        switch (sn.kind) {
            case SectionKind::Object:
                if (sn.index == 0)
                    m_warnings.log(3, __FILE__, __LINE__,
                                   [&](std::ostream& os) { os << where(s, nullptr) << ": index 0 skipped"; });
                else
                    m_objects[sn.index] = &s;
                break;
            case SectionKind::Sub: {
                uint64_t sub = 0;
                if (sn.subText.size() > 8 || (sub = std::stoull(sn.subText, nullptr, 16)) > kMaxSubIndex) {
                    m_error = where(s, nullptr) + ": subindex above 0xFF";
                    return EDS_ERR_FORMAT;
                }
                const EdsSection*& slot = m_subs[sn.index][static_cast<uint32_t>(sub)];
                if (slot != nullptr)
                    m_warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
                        os << where(s, nullptr) << ": describes the same sub-entry as [" << slot->name
                           << "] (line " << slot->line << "); the later section is used";
                    });
                slot = &s;
                break;
            }
            case SectionKind::Names:
                m_names[sn.index] = &s;
                break;
            case SectionKind::Values:
                m_values[sn.index] = &s;
                break;
            case SectionKind::Other:
                if (s.name.size() >= 4 && isHexText(s.name.substr(0, 4)) &&
                    upperAscii(s.name.substr(4)) != "DENOTATION")
                    m_warnings.log(3, __FILE__, __LINE__, [&](std::ostream& os) {
                        os << where(s, nullptr) << ": section not understood, skipped";
                    });
                break;
        }
    }
    for (const auto& [index, subs] : m_subs)
        if (m_objects.count(index) == 0)
            m_warnings.log(3, __FILE__, __LINE__, [&, first = subs.begin()->second](std::ostream& os) {
                os << where(*first, nullptr) << ": sub-entry of an object that is not described, skipped";
            });
    checkObjectLists(text);
    if (m_objects.empty()) {
        m_error = "the text describes no object";
        return EDS_ERR_NO_OBJECTS;
    }
    for (const auto& [index, section] : m_objects) {
        EdsObjectData obj;
        if (!buildObject(index, *section, obj)) return m_failure;
        m_out.add(std::move(obj));
    }
    return EDS_OK;
}

}  // namespace

int EdsParser::parse(const char* data, size_t size, EdsDictionary& out, std::string& error) {
    EdsWarnings warnings;  // logs the count of what it left out when the parse ends
    EdsText text;
    if (!text.read(data, size, error, warnings)) return EDS_ERR_FORMAT;
    Builder builder(out, error, warnings);
    return builder.run(text);
}

}  // namespace tk_eds
