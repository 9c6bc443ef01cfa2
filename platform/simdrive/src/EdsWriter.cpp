// CiA 306 EDS text of the object table.
#include "simdrive/EdsWriter.h"

#include <cstdio>
#include <sstream>

namespace simdrive {

namespace {

// Maps each Access value to its EDS AccessType keyword; the return after the switch covers a value
// outside the four enumerators.
const char* accessText(Access a) {
    switch (a) {
        case Access::ReadOnly:
            return "ro";
        case Access::ReadWrite:
            return "rw";
        case Access::WriteOnly:
            return "wo";
        case Access::Const:
            return "const";
    }
    return "ro";
}

// Formats v as "0x" plus upper-case hex, zero-padded to at least digits digits: hex(0x7, 4) gives
// "0x0007", and hex(7, 1) gives "0x7".
std::string hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, static_cast<unsigned>(v));
    return buf;
}

// Section name without prefix, always four upper-case hex digits: index 0x6040 gives "6040".
std::string section(uint16_t index) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(index));
    return buf;
}

// Writes the keys of one sub-entry; a VAR object also uses it for its own section. ObjectType is
// always 0x7 here, and limit keys appear only when their text is non-empty.
void writeSub(std::ostringstream& out, const SubEntryDef& s) {
    out << "ParameterName=" << s.name << "\n";
    out << "ObjectType=0x7\n";
    out << "DataType=" << hex(s.type, 4) << "\n";
    out << "AccessType=" << accessText(s.access) << "\n";
    if (s.lowLimit[0]) out << "LowLimit=" << s.lowLimit << "\n";
    if (s.highLimit[0]) out << "HighLimit=" << s.highLimit << "\n";
    // A numeric entry with an empty default is written as "0", but a VisibleString keeps its empty
    // default.
    out << "DefaultValue=" << (s.defaultValue[0] || s.type == kVisibleString ? s.defaultValue : "0") << "\n";
    out << "PDOMapping=" << (s.pdoMappable ? 1 : 0) << "\n";
}

// Returns the default text of sub i, or an empty string when the object has fewer subs. The
// identity values are copied as the table writes them.
std::string subValue(const ObjectDef& o, size_t i) {
    return o.subs.size() > i ? o.subs[i].defaultValue : "";
}

}  // namespace

// Two passes over the table: the first sorts indices into the three object lists, and the second
// writes one section per object in table order.
std::string writeEds(const std::vector<ObjectDef>& table) {
    std::vector<uint16_t> mandatory, optional, maker;
    const ObjectDef* identity = nullptr;
    for (const auto& o : table) {
        // Only these three indices count as mandatory. Indices 0x2000..0x5FFF are manufacturer
        // objects, and every other index is optional: 0x2130 goes to ManufacturerObjects, while
        // 0x1400 and 0x6040 go to OptionalObjects.
        if (o.index == 0x1000 || o.index == 0x1001 || o.index == 0x1018)
            mandatory.push_back(o.index);
        else if (o.index >= 0x2000 && o.index < 0x6000)
            maker.push_back(o.index);
        else
            optional.push_back(o.index);
        // If 0x1018 appears more than once, the last one supplies the identity.
        if (o.index == 0x1018) identity = &o;
    }

    std::ostringstream out;
    out << "[FileInfo]\n"
        << "FileName=tk_vz.eds\n"
        << "FileVersion=1\n"
        << "FileRevision=3\n"
        << "EDSVersion=4.0\n"
        << "Description=VZ joint servo drive, CiA 402\n"
        << "CreationTime=09:00AM\n"
        << "CreationDate=03-02-2026\n"
        << "CreatedBy=Mondrex\n"
        << "ModificationTime=09:00AM\n"
        << "ModificationDate=03-02-2026\n"
        << "ModifiedBy=Mondrex\n\n";
    // Without a 0x1018 object, VendorNumber, ProductNumber and RevisionNumber are written as "0".
    out << "[DeviceInfo]\n"
        << "VendorName=Mondrex\n"
        << "VendorNumber=" << (identity ? subValue(*identity, 1) : "0") << "\n"
        << "ProductName=VZ joint drive\n"
        << "ProductNumber=" << (identity ? subValue(*identity, 2) : "0") << "\n"
        << "RevisionNumber=" << (identity ? subValue(*identity, 3) : "0") << "\n"
        << "OrderCode=TkVZ71M305\n"
        << "BaudRate_10=0\nBaudRate_20=0\nBaudRate_50=0\nBaudRate_125=1\nBaudRate_250=1\n"
        << "BaudRate_500=1\nBaudRate_800=0\nBaudRate_1000=1\n"
        << "SimpleBootUpMaster=0\nSimpleBootUpSlave=1\n"
        << "Granularity=8\nDynamicChannelsSupported=0\nGroupMessaging=0\n"
        << "NrOfRXPDO=4\nNrOfTXPDO=4\nLSS_Supported=0\n\n";
    out << "[DummyUsage]\n";
    // Writes Dummy0001 through Dummy0007, all 0.
    for (int i = 1; i <= 7; ++i) out << "Dummy000" << i << "=0\n";
    out << "\n[Comments]\nLines=1\nLine1=Generated from the drive's object table.\n\n";

    // Each list section gives its count and then 1-based entries: two indices give
    // "SupportedObjects=2", "1=0x....", "2=0x....".
    auto list = [&](const char* name, const std::vector<uint16_t>& v) {
        out << "[" << name << "]\nSupportedObjects=" << v.size() << "\n";
        for (size_t i = 0; i < v.size(); ++i) out << (i + 1) << "=" << hex(v[i], 4) << "\n";
        out << "\n";
    };
    list("MandatoryObjects", mandatory);
    list("OptionalObjects", optional);
    list("ManufacturerObjects", maker);

    for (const auto& o : table) {
        out << "[" << section(o.index) << "]\n";
        // A VAR object puts its attributes straight into the [XXXX] section from subs[0], so it
        // needs at least one sub and gets no sub-sections.
        if (o.kind == kVar) {
            writeSub(out, o.subs[0]);
            out << "\n";
            continue;
        }
        // Other kinds get a header with SubNumber and ObjectType (kind in hex, at least one
        // digit), then one section per sub.
        out << "SubNumber=" << o.subs.size() << "\n";
        out << "ParameterName=" << o.name << "\n";
        out << "ObjectType=" << hex(o.kind, 1) << "\n\n";
        for (size_t i = 0; i < o.subs.size(); ++i) {
            // Sub numbers are upper-case hex without padding, so sub 10 gives "[6040subA]".
            // Restoring std::dec keeps the later SubNumber and list counts in decimal.
            out << "[" << section(o.index) << "sub" << std::hex << std::uppercase << i << std::dec << "]\n";
            writeSub(out, o.subs[i]);
            out << "\n";
        }
    }
    return out.str();
}

}  // namespace simdrive
