// The simulated drive's object dictionary: CiA 301 communication objects, the maker's objects and the
// CiA 402 drive objects. Units: positions in encoder counts of the output shaft (131072 per turn),
// velocities in counts/s, accelerations in counts/s^2, torques in per mille of the rated torque.
#include "simdrive/ObjectTable.h"

namespace simdrive {

namespace {

constexpr Access RO = Access::ReadOnly;
constexpr Access RW = Access::ReadWrite;
constexpr Access WO = Access::WriteOnly;
constexpr Access CO = Access::Const;

SubEntryDef sub(const char* name, uint8_t type, Access access, bool pdo, const char* def = "",
                const char* low = "", const char* high = "") {
    return SubEntryDef{name, type, access, pdo, def, low, high};
}

ObjectDef var(uint16_t index, const char* name, uint8_t type, Access access, bool pdo, const char* def = "",
              const char* low = "", const char* high = "") {
    return ObjectDef{index, name, kVar, {sub(name, type, access, pdo, def, low, high)}};
}

const char* kCountTexts[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};

// A compound object; sub-entry 0 ("Number of entries") is added in front.
ObjectDef compound(uint16_t index, const char* name, uint8_t kind, std::vector<SubEntryDef> subs) {
    ObjectDef o{index, name, kind, {}};
    o.subs.push_back(sub("Highest sub-index supported", kUnsigned8, RO, false, kCountTexts[subs.size()]));
    for (auto& s : subs) o.subs.push_back(s);
    return o;
}

ObjectDef rpdoComm(uint16_t n, const char* name, const char* cobId) {
    return compound(0x1400 + n, name, kRecord,
                    {sub("COB-ID used by RPDO", kUnsigned32, RW, false, cobId),
                     sub("Transmission type", kUnsigned8, RW, false, "0xFF"),
                     sub("Inhibit time", kUnsigned16, RW, false, "0"),
                     sub("Compatibility entry", kUnsigned8, RW, false, "0"),
                     sub("Event timer", kUnsigned16, RW, false, "0")});
}

ObjectDef tpdoComm(uint16_t n, const char* name, const char* cobId) {
    return compound(0x1800 + n, name, kRecord,
                    {sub("COB-ID used by TPDO", kUnsigned32, RW, false, cobId),
                     sub("Transmission type", kUnsigned8, RW, false, "0xFF"),
                     sub("Inhibit time", kUnsigned16, RW, false, "0"),
                     sub("Compatibility entry", kUnsigned8, RW, false, "0"),
                     sub("Event timer", kUnsigned16, RW, false, "0"),
                     sub("SYNC start value", kUnsigned8, RW, false, "0")});
}

ObjectDef mapping(uint16_t index, const char* name, std::vector<const char*> entries) {
    static const char* kNames[] = {"Mapped object 1", "Mapped object 2", "Mapped object 3",
                                   "Mapped object 4", "Mapped object 5", "Mapped object 6",
                                   "Mapped object 7", "Mapped object 8"};
    ObjectDef o{index, name, kRecord, {}};
    o.subs.push_back(
        sub("Number of mapped objects", kUnsigned8, RW, false, kCountTexts[entries.size()], "0", "8"));
    for (size_t i = 0; i < 8; ++i)
        o.subs.push_back(sub(kNames[i], kUnsigned32, RW, false, i < entries.size() ? entries[i] : "0"));
    return o;
}

std::vector<ObjectDef> buildTable() {
    std::vector<ObjectDef> t;
    // ---- communication profile ----
    t.push_back(var(0x1000, "Device type", kUnsigned32, CO, false, "0x00020192"));
    t.push_back(var(0x1001, "Error register", kUnsigned8, RO, true, "0"));
    t.push_back(var(0x1005, "COB-ID SYNC", kUnsigned32, RW, false, "0x00000080"));
    t.push_back(var(0x1008, "Manufacturer device name", kVisibleString, CO, false, "TkVZ71M305"));
    t.push_back(var(0x1009, "Manufacturer hardware version", kVisibleString, CO, false, "V2.0"));
    t.push_back(var(0x100A, "Manufacturer software version", kVisibleString, CO, false, "V1.3.0"));
    t.push_back(var(0x100C, "Guard time", kUnsigned16, RW, false, "0"));
    t.push_back(var(0x100D, "Life time factor", kUnsigned8, RW, false, "0"));
    t.push_back(compound(0x1010, "Store parameters", kArray,
                         {sub("Save all parameters", kUnsigned32, RW, false, "0x00000001")}));
    t.push_back(compound(0x1011, "Restore default parameters", kArray,
                         {sub("Restore all default parameters", kUnsigned32, RW, false, "0x00000001")}));
    t.push_back(var(0x1014, "COB-ID EMCY", kUnsigned32, RW, false, "$NODEID+0x80"));
    t.push_back(var(0x1017, "Producer heartbeat time", kUnsigned16, RW, false, "0"));
    t.push_back(compound(0x1018, "Identity object", kRecord,
                         {sub("Vendor-ID", kUnsigned32, RO, false, "0x00000759"),
                          sub("Product code", kUnsigned32, RO, false, "0x00560201"),
                          sub("Revision number", kUnsigned32, RO, false, "0x00010003"),
                          sub("Serial number", kUnsigned32, RO, false, "$NODEID+0x000F4240")}));
    t.push_back(var(0x1019, "Synchronous counter overflow value", kUnsigned8, RW, false, "0", "0", "240"));
    t.push_back(rpdoComm(0, "RPDO1 communication parameter", "$NODEID+0x200"));
    t.push_back(rpdoComm(1, "RPDO2 communication parameter", "$NODEID+0x300"));
    t.push_back(rpdoComm(2, "RPDO3 communication parameter", "$NODEID+0x400"));
    t.push_back(rpdoComm(3, "RPDO4 communication parameter", "$NODEID+0x80000500"));
    t.push_back(mapping(0x1600, "RPDO1 mapping parameter", {"0x60400010"}));
    t.push_back(mapping(0x1601, "RPDO2 mapping parameter", {"0x60400010", "0x607A0020"}));
    t.push_back(mapping(0x1602, "RPDO3 mapping parameter", {"0x60400010", "0x60FF0020"}));
    t.push_back(mapping(0x1603, "RPDO4 mapping parameter", {"0x60400010", "0x60710010"}));
    t.push_back(tpdoComm(0, "TPDO1 communication parameter", "$NODEID+0x180"));
    t.push_back(tpdoComm(1, "TPDO2 communication parameter", "$NODEID+0x80000280"));
    t.push_back(tpdoComm(2, "TPDO3 communication parameter", "$NODEID+0x80000380"));
    t.push_back(tpdoComm(3, "TPDO4 communication parameter", "$NODEID+0x80000480"));
    t.push_back(mapping(0x1A00, "TPDO1 mapping parameter", {"0x60410010"}));
    t.push_back(mapping(0x1A01, "TPDO2 mapping parameter", {"0x60410010", "0x60640020"}));
    t.push_back(mapping(0x1A02, "TPDO3 mapping parameter", {"0x60410010", "0x606C0020"}));
    t.push_back(mapping(0x1A03, "TPDO4 mapping parameter", {"0x60410010", "0x60770010"}));

    // ---- maker objects ----
    t.push_back(var(0x2000, "生产日期", kUnsigned32, RW, false, "0"));
    t.push_back(compound(
        0x2014, "抱闸", kRecord,
        {sub("抱闸控制", kUnsigned8, RW, false, "0", "0", "1"), sub("抱闸状态", kUnsigned8, RO, true, "0")}));
    t.push_back(
        compound(0x2016, "温度", kRecord,
                 {sub("电机温度", kInteger8, RO, true, "25"), sub("驱动器温度", kInteger8, RO, true, "25")}));
    t.push_back(var(0x202A, "第一编码器值", kInteger32, RO, true, "0"));
    t.push_back(var(0x202B, "第二编码器值", kInteger32, RO, true, "0"));
    t.push_back(var(0x202C, "电角度", kInteger32, RO, true, "0"));
    t.push_back(var(0x2103, "电机极对数", kUnsigned8, RW, false, "5", "1", "20"));
    t.push_back(var(0x2104, "校准指令", kUnsigned32, WO, false, "0"));
    t.push_back(var(0x210C, "生产数据写使能", kUnsigned32, WO, false, "0"));
    t.push_back(var(0x210D, "编码器偏移", kInteger32, RW, false, "0"));
    t.push_back(var(0x2110, "电流环增益", kUnsigned16, RW, false, "100", "1", "1000"));
    t.push_back(var(0x2130, "MIT指令字1", kUnsigned32, RW, true, "0"));
    t.push_back(var(0x2131, "MIT指令字2", kUnsigned32, RW, true, "0"));
    t.push_back(var(0x2132, "MIT应答字1", kUnsigned32, RO, true, "0"));
    t.push_back(var(0x2133, "MIT应答字2", kUnsigned32, RO, true, "0"));
    t.push_back(var(0x2140, "MIT位置下限P_MIN", kReal32, RW, false, "-12.5"));
    t.push_back(var(0x2141, "MIT位置上限P_MAX", kReal32, RW, false, "12.5"));
    t.push_back(var(0x2142, "MIT速度下限V_MIN", kReal32, RW, false, "-65"));
    t.push_back(var(0x2143, "MIT速度上限V_MAX", kReal32, RW, false, "65"));
    t.push_back(var(0x2144, "MIT刚度下限KP_MIN", kReal32, RW, false, "0"));
    t.push_back(var(0x2145, "MIT刚度上限KP_MAX", kReal32, RW, false, "500"));
    t.push_back(var(0x2146, "MIT阻尼下限KD_MIN", kReal32, RW, false, "0"));
    t.push_back(var(0x2147, "MIT阻尼上限KD_MAX", kReal32, RW, false, "5"));
    t.push_back(var(0x2148, "MIT力矩下限T_MIN", kReal32, RW, false, "-18"));
    t.push_back(var(0x2149, "MIT力矩上限T_MAX", kReal32, RW, false, "18"));
    t.push_back(var(0x2262, "设置原点", kInteger32, WO, false, "0"));
    t.push_back(var(0x277A, "电机温度", kInteger32, RO, true, "25"));

    // ---- CiA 402 drive profile ----
    t.push_back(var(0x603F, "Error code", kUnsigned16, RO, true, "0"));
    t.push_back(var(0x6040, "Controlword", kUnsigned16, RW, true, "0"));
    t.push_back(var(0x6041, "Statusword", kUnsigned16, RO, true, "0"));
    t.push_back(var(0x605A, "Quick stop option code", kInteger16, RW, false, "2", "0", "8"));
    t.push_back(var(0x605B, "Shutdown option code", kInteger16, RW, false, "0", "0", "1"));
    t.push_back(var(0x605C, "Disable operation option code", kInteger16, RW, false, "1", "0", "1"));
    t.push_back(var(0x605D, "Halt option code", kInteger16, RW, false, "1", "1", "4"));
    t.push_back(var(0x605E, "Fault reaction option code", kInteger16, RW, false, "2", "0", "2"));
    t.push_back(var(0x6060, "Modes of operation", kInteger8, RW, true, "0"));
    t.push_back(var(0x6061, "Modes of operation display", kInteger8, RO, true, "0"));
    t.push_back(var(0x6062, "Position demand value", kInteger32, RO, true, "0"));
    t.push_back(var(0x6063, "Position actual internal value", kInteger32, RO, true, "0"));
    t.push_back(var(0x6064, "Position actual value", kInteger32, RO, true, "0"));
    t.push_back(var(0x6065, "Following error window", kUnsigned32, RW, false, "1310720"));
    t.push_back(var(0x6067, "Position window", kUnsigned32, RW, false, "10"));
    t.push_back(var(0x606C, "Velocity actual value", kInteger32, RO, true, "0"));
    t.push_back(var(0x606D, "Velocity window", kUnsigned16, RW, false, "1000"));
    t.push_back(var(0x6071, "Target torque", kInteger16, RW, true, "0"));
    t.push_back(var(0x6072, "Max torque", kUnsigned16, RW, true, "3000", "0", "3000"));
    t.push_back(var(0x6076, "Motor rated torque", kUnsigned32, RO, false, "6000"));
    t.push_back(var(0x6077, "Torque actual value", kInteger16, RO, true, "0"));
    t.push_back(var(0x6079, "DC link circuit voltage", kUnsigned32, RO, true, "48000"));
    t.push_back(var(0x607A, "Target position", kInteger32, RW, true, "0"));
    t.push_back(var(0x607C, "Home offset", kInteger32, RW, false, "0"));
    t.push_back(var(0x607F, "Max profile velocity", kUnsigned32, RW, true, "1310720"));
    t.push_back(var(0x6080, "Max motor speed", kUnsigned32, RW, false, "600", "1", "600"));
    t.push_back(var(0x6081, "Profile velocity", kUnsigned32, RW, true, "131072"));
    t.push_back(var(0x6083, "Profile acceleration", kUnsigned32, RW, true, "1310720"));
    t.push_back(var(0x6084, "Profile deceleration", kUnsigned32, RW, true, "1310720"));
    t.push_back(var(0x6085, "Quick stop deceleration", kUnsigned32, RW, false, "6553600"));
    t.push_back(var(0x6087, "Torque slope", kUnsigned32, RW, true, "10000"));
    t.push_back(compound(0x6091, "Gear ratio", kArray,
                         {sub("Motor revolutions", kUnsigned32, RW, false, "655360"),
                          sub("Shaft revolutions", kUnsigned32, RW, false, "131072")}));
    t.push_back(compound(0x60C1, "Interpolation data record", kArray,
                         {sub("Interpolation data record 1", kInteger32, RW, true, "0")}));
    t.push_back(compound(0x60C2, "Interpolation time period", kRecord,
                         {sub("Interpolation time period value", kUnsigned8, RW, false, "1", "1", "255"),
                          sub("Interpolation time index", kInteger8, RW, false, "-3", "-6", "-3")}));
    t.push_back(var(0x60F4, "Following error actual value", kInteger32, RO, true, "0"));
    t.push_back(var(0x60FF, "Target velocity", kInteger32, RW, true, "0"));
    t.push_back(var(0x6502, "Supported drive modes", kUnsigned32, RO, false, "0x000403CD"));
    return t;
}

}  // namespace

const std::vector<ObjectDef>& objectTable() {
    static const std::vector<ObjectDef> table = buildTable();
    return table;
}

uint8_t typeOf(uint16_t index, uint8_t sub) {
    for (const auto& o : objectTable())
        if (o.index == index) return sub < o.subs.size() ? o.subs[sub].type : 0;
    return 0;
}

size_t typeSize(uint8_t type) {
    switch (type) {
        case kInteger8:
        case kUnsigned8:
            return 1;
        case kInteger16:
        case kUnsigned16:
            return 2;
        case kInteger32:
        case kUnsigned32:
        case kReal32:
            return 4;
        case kVisibleString:
            return kStringCapacity;
        default:
            return 0;
    }
}

const char* typeName(uint8_t type) {
    switch (type) {
        case kInteger8:
            return "INTEGER8";
        case kInteger16:
            return "INTEGER16";
        case kInteger32:
            return "INTEGER32";
        case kUnsigned8:
            return "UNSIGNED8";
        case kUnsigned16:
            return "UNSIGNED16";
        case kUnsigned32:
            return "UNSIGNED32";
        case kReal32:
            return "REAL32";
        case kVisibleString:
            return "VISIBLE_STRING";
        default:
            return "?";
    }
}

}  // namespace simdrive
