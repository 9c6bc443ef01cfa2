// The reader against EDS files that other tools wrote; the expected values are read off the files.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "eds/eds.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Loads one sample file for the test's lifetime.
class SampleFile : public ::testing::Test {
protected:
    void load(const char* name) {
        std::string dir = TK_SAMPLE_EDS_DIR;
        if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no sample EDS folder at " << dir;
        m_text = readFile(dir + "/" + name);
        ASSERT_FALSE(m_text.empty()) << name;
        ASSERT_EQ(eds_initDLLFromBuffer(m_text.data(), static_cast<int32_t>(m_text.size())), EDS_OK) << name;
        m_loaded = true;
    }
    void TearDown() override {
        if (m_loaded) eds_freeDLL();
    }
    uint32_t count() {
        uint32_t n = 0;
        EXPECT_EQ(eds_objectIndexSize(&n), EDS_OK);
        return n;
    }
    // The record of `index`; fails the test when it is not described.
    const EdsObject& object(uint32_t index) {
        uint32_t pos = 0;
        EXPECT_EQ(eds_findObject(index, &pos), EDS_OK) << std::hex << index;
        EXPECT_EQ(eds_object(pos, m_record.get()), EDS_OK);
        return *m_record;
    }
    static uint64_t eval(const char* text, uint32_t nodeId) {
        uint64_t v = 0xDEAD;
        EXPECT_EQ(eds_evaluateValue(text, nodeId, &v), EDS_OK) << text;
        return v;
    }

    std::string m_text;
    bool m_loaded = false;
    std::unique_ptr<EdsObject> m_record = std::make_unique<EdsObject>();
};

bool writable(const EdsSubEntry& e) {
    return (e.access & EDS_ACCESS_WRITE) == EDS_ACCESS_WRITE;
}

TEST_F(SampleFile, EveryObjectOfEveryFileIsHandedOutInAscendingOrder) {
    std::string dir = TK_SAMPLE_EDS_DIR;
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no sample EDS folder at " << dir;
    const std::pair<const char*, uint32_t> files[] = {{"sample.eds", 50},
                                                      {"datatypes.eds", 24},
                                                      {"PRL120.eds", 73},
                                                      {"cia402_slave.eds", 70},
                                                      {"e35.eds", 211}};
    for (const auto& [name, objects] : files) {
        SCOPED_TRACE(name);
        std::string text = readFile(dir + "/" + name);
        ASSERT_EQ(eds_initDLLFromBuffer(text.data(), static_cast<int32_t>(text.size())), EDS_OK);
        uint32_t n = 0;
        EXPECT_EQ(eds_objectIndexSize(&n), EDS_OK);
        EXPECT_EQ(n, objects);
        uint32_t previous = 0;
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(eds_object(i, m_record.get()), EDS_OK);
            EXPECT_GT(m_record->index, previous);
            previous = m_record->index;
            ASSERT_LE(m_record->subCount, static_cast<uint32_t>(EDS_MAX_SUB_ENTRIES));
            ASSERT_NE(m_record->name, nullptr);
            for (uint32_t j = 0; j < EDS_MAX_SUB_ENTRIES; ++j) {
                const EdsSubEntry& e = m_record->sub[j];
                EXPECT_EQ(e.subIndex, j);
                ASSERT_TRUE(e.name && e.defaultValue && e.parameterValue && e.lowLimit && e.highLimit);
                if (j >= m_record->subCount) {
                    EXPECT_EQ(e.present, 0);
                }
            }
        }
        EXPECT_EQ(eds_object(n, m_record.get()), EDS_ERR_RANGE);
        eds_freeDLL();
    }
}

TEST_F(SampleFile, SampleRecordsArraysGapsAndNodeIdDefaults) {
    load("sample.eds");
    if (!m_loaded) return;

    const EdsObject& dev = object(0x1000);
    EXPECT_STREQ(dev.name, "Device type");
    EXPECT_EQ(dev.objectType, EDS_OBJECT_VAR);
    ASSERT_EQ(dev.subCount, 1u);
    EXPECT_STREQ(dev.sub[0].name, "Device type");
    EXPECT_EQ(dev.sub[0].dataType, EDS_TYPE_UNSIGNED32);
    EXPECT_EQ(dev.sub[0].access, static_cast<uint32_t>(EDS_ACCESS_READ));

    // Identity: sub 3 left out, SubNumber 5.
    const EdsObject& id = object(0x1018);
    EXPECT_EQ(id.objectType, EDS_OBJECT_RECORD);
    EXPECT_EQ(id.subNumber, 5u);
    ASSERT_EQ(id.subCount, 5u);
    EXPECT_EQ(id.sub[3].present, 0);
    EXPECT_EQ(id.sub[3].dataType, 0);
    EXPECT_STREQ(id.sub[3].name, "");
    EXPECT_STREQ(id.sub[1].name, "Vendor-ID");
    EXPECT_STREQ(id.sub[1].parameterValue, "1");
    EXPECT_STREQ(id.sub[4].name, "Serial number");
    EXPECT_EQ(id.sub[0].access, static_cast<uint32_t>(EDS_ACCESS_READ | EDS_ACCESS_CONST));
    EXPECT_STREQ(id.sub[0].defaultValue, "4");

    // Pre-defined error field: subs 2, 6 and 8 left out; 8 is past the highest one described.
    const EdsObject& err = object(0x1003);
    EXPECT_EQ(err.objectType, EDS_OBJECT_ARRAY);
    ASSERT_EQ(err.subCount, 8u);
    for (uint32_t j : {2u, 6u}) EXPECT_EQ(err.sub[j].present, 0) << j;
    for (uint32_t j : {0u, 1u, 3u, 4u, 5u, 7u}) EXPECT_EQ(err.sub[j].present, 1) << j;
    EXPECT_TRUE(writable(err.sub[0]));
    EXPECT_FALSE(writable(err.sub[1]));
    EXPECT_STREQ(err.sub[7].name, "Pre-defined error field_7");

    // Upper-case access type, $NODEID default, decimal limits.
    const EdsObject& rpdo = object(0x1400);
    ASSERT_EQ(rpdo.subCount, 3u);
    EXPECT_TRUE(writable(rpdo.sub[1]));
    EXPECT_STREQ(rpdo.sub[1].defaultValue, "$NODEID+512");
    EXPECT_EQ(eval(rpdo.sub[1].defaultValue, 5), 517u);
    EXPECT_STREQ(rpdo.sub[2].lowLimit, "0");
    EXPECT_STREQ(rpdo.sub[2].highLimit, "255");

    const EdsObject& name = object(0x1008);
    EXPECT_EQ(name.sub[0].dataType, EDS_TYPE_VISIBLE_STRING);
    EXPECT_STREQ(name.sub[0].defaultValue, "TEST DEVICE");
    EXPECT_STREQ(object(0x1017).sub[0].parameterValue, "0x0000");

    // CompactSubObj with a [3004Name] section.
    const EdsObject& status = object(0x3004);
    ASSERT_EQ(status.subCount, 4u);
    EXPECT_STREQ(status.sub[0].name, "NrOfObjects");
    EXPECT_EQ(status.sub[0].dataType, EDS_TYPE_UNSIGNED8);
    EXPECT_STREQ(status.sub[0].defaultValue, "3");
    EXPECT_FALSE(writable(status.sub[0]));
    EXPECT_STREQ(status.sub[1].name, "Sensor Status 1");
    EXPECT_STREQ(status.sub[3].name, "Sensor Status 3");
    EXPECT_EQ(status.sub[3].dataType, EDS_TYPE_UNSIGNED16);
    EXPECT_STREQ(status.sub[3].defaultValue, "3");

    // CompactSubObj without names: the object's name and the subindex.
    const EdsObject& valves = object(0x3006);
    ASSERT_EQ(valves.subCount, 25u);
    EXPECT_STREQ(valves.sub[24].name, "Valve 1 % Open24");
    EXPECT_EQ(valves.sub[24].dataType, EDS_TYPE_REAL32);
    EXPECT_TRUE(writable(valves.sub[24]));

    EXPECT_EQ(object(0x3003).subCount, 0u);  // an ARRAY with neither sub-entries nor CompactSubObj
    const EdsObject& raw = object(0x3010);   // "[3010Sub0]": upper-case "Sub"
    ASSERT_EQ(raw.subCount, 1u);
    EXPECT_STREQ(raw.sub[0].name, "Temperature");

    // DOMAIN as an object and as a sub-entry; the file's DataType is kept.
    const EdsObject& dom = object(0x3063);
    EXPECT_EQ(dom.objectType, EDS_OBJECT_DOMAIN);
    EXPECT_EQ(dom.sub[0].objectType, EDS_OBJECT_DOMAIN);
    EXPECT_EQ(dom.sub[0].dataType, EDS_TYPE_UNSIGNED32);
    EXPECT_EQ(object(0x3064).sub[1].objectType, EDS_OBJECT_DOMAIN);

    EXPECT_EQ(object(0x2020).sub[0].dataType, 0x40);
    const EdsObject& rate = object(0x3002);
    EXPECT_STREQ(rate.sub[0].defaultValue, "5.2");
    EXPECT_STREQ(rate.sub[0].lowLimit, "4.5");
    EXPECT_STREQ(rate.sub[0].parameterValue, "5.200000");
    EXPECT_EQ(eval(object(0x3040).sub[0].lowLimit, 1), 0xFFFFFFFFFFFFFFF6u);
}

TEST_F(SampleFile, DataTypesKeepTheirCodesAndUtf8Texts) {
    load("datatypes.eds");
    if (!m_loaded) return;
    const std::pair<uint32_t, int32_t> types[] = {
        {0x2001, 0x01}, {0x2002, 0x02}, {0x2008, 0x08}, {0x2009, 0x09}, {0x200A, 0x0A},
        {0x200B, 0x0B}, {0x200F, 0x0F}, {0x2011, 0x11}, {0x2015, 0x15}, {0x201B, 0x1B}};
    for (const auto& [index, type] : types)
        EXPECT_EQ(object(index).sub[0].dataType, type) << std::hex << index;
    EXPECT_STREQ(object(0x200B).sub[0].defaultValue, "abc\xE2\x9C\x93");
    EXPECT_STREQ(object(0x200F).sub[0].defaultValue, "@ABCD");
    EXPECT_STREQ(object(0x2010).sub[0].defaultValue, "-1");
    uint32_t pos = 0;
    EXPECT_EQ(eds_findObject(0x200C, &pos), EDS_ERR_RANGE);
}

TEST_F(SampleFile, Prl120SubNumberMismatchAndLowerCaseHex) {
    load("PRL120.eds");
    if (!m_loaded) return;
    // SubNumber 4 but subs 0, 1, 2 and 5.
    const EdsObject& tpdo = object(0x1800);
    EXPECT_EQ(tpdo.subNumber, 4u);
    ASSERT_EQ(tpdo.subCount, 6u);
    EXPECT_EQ(tpdo.sub[3].present, 0);
    EXPECT_EQ(tpdo.sub[4].present, 0);
    EXPECT_STREQ(tpdo.sub[5].name, "event timer");
    EXPECT_STREQ(tpdo.sub[5].highLimit, "32767");
    EXPECT_EQ(eval(tpdo.sub[1].defaultValue, 0x7F), 0x1FFu);
    EXPECT_EQ(eval(object(0x1600).sub[2].defaultValue, 1), 0x60C10120u);
    EXPECT_EQ(object(0x2003).sub[0].dataType, EDS_TYPE_OCTET_STRING);  // "0x000a"
    const EdsSubEntry& dbg = object(0x2001).sub[1];
    EXPECT_EQ(dbg.access, static_cast<uint32_t>(EDS_ACCESS_READ | EDS_ACCESS_WRITE | EDS_ACCESS_TPDO |
                                                EDS_ACCESS_PDO_MAPPABLE));
    EXPECT_EQ(object(0x1A03).subCount, 9u);  // "1A03" upper case
}

TEST_F(SampleFile, Cia402SlaveAndE35) {
    load("cia402_slave.eds");
    if (!m_loaded) return;
    EXPECT_EQ(eval(object(0x1400).sub[1].defaultValue, 2), 0x80000202u);
    eds_freeDLL();
    m_loaded = false;

    load("e35.eds");
    if (!m_loaded) return;
    // Listed in the object lists but not described: not handed out. Described but not listed: handed out.
    uint32_t pos = 0;
    EXPECT_EQ(eds_findObject(0x6505, &pos), EDS_ERR_RANGE);
    const EdsObject& reset = object(0x2FFF);
    EXPECT_STREQ(reset.name, "Reset device");
    EXPECT_TRUE(writable(reset.sub[0]));
    EXPECT_STREQ(object(0x1006).sub[0].parameterValue, "0x1");
    const EdsSubEntry& node = object(0x2000).sub[1];
    EXPECT_STREQ(node.name, "Node ID");
    EXPECT_STREQ(node.lowLimit, "0x1");
    EXPECT_STREQ(node.highLimit, "0x7F");
    EXPECT_STREQ(node.parameterValue, "0x20");
}

}  // namespace
