// The reader against hand-made texts: what it tolerates, what it refuses, its life cycle and threads.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "eds/eds.h"
#include "tk_log/LOG_Helper.h"

namespace {

int load(const std::string& text) {
    return eds_initDLLFromBuffer(text.data(), static_cast<int32_t>(text.size()));
}

// Every test starts and ends with nothing loaded.
class EdsInput : public ::testing::Test {
protected:
    void SetUp() override { eds_freeDLL(); }
    void TearDown() override { eds_freeDLL(); }
    std::unique_ptr<EdsObject> record = std::make_unique<EdsObject>();
};

TEST_F(EdsInput, MalformedInputGivesAnErrorCodeAndAnEdsErrorRecord) {
    struct Case {
        const char* what;
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {"plain prose", "hello world\nthis is not an eds file\n", EDS_ERR_NO_OBJECTS},
        {"only header sections", "[FileInfo]\nFileName=x.eds\n[DeviceInfo]\nVendorName=x\n",
         EDS_ERR_NO_OBJECTS},
        {"binary data", std::string("[1000]\nDataType=7\n\0\x01\x02\x03", 20), EDS_ERR_FORMAT},
        {"UTF-16 text", std::string("\xFF\xFE[\0001\0000\0000\0000\0]\0", 14), EDS_ERR_FORMAT},
        {"header without ']'", "[1000\nObjectType=0x7\nDataType=0x7\n", EDS_ERR_FORMAT},
        {"empty section name", "[]\nObjectType=0x7\n", EDS_ERR_FORMAT},
        {"unknown object code", "[1000]\nObjectType=0x3\nDataType=0x7\n", EDS_ERR_FORMAT},
        {"object code not a number", "[1000]\nObjectType=VAR\nDataType=0x7\n", EDS_ERR_FORMAT},
        {"data type not a number", "[1000]\nObjectType=0x7\nDataType=0xZZ\n", EDS_ERR_FORMAT},
        {"data type huge", "[1000]\nDataType=99999999999999999999999999\n", EDS_ERR_FORMAT},
        {"data type above 16 bits", "[1000]\nDataType=0x10000\n", EDS_ERR_FORMAT},
        {"data type with $NODEID", "[1000]\nDataType=$NODEID+1\n", EDS_ERR_FORMAT},
        {"sub-entry data type bad", "[1018]\nObjectType=9\n[1018sub1]\nDataType=seven\n", EDS_ERR_FORMAT},
        {"subindex above 0xFF", "[1018]\nObjectType=9\n[1018sub100]\nDataType=7\n", EDS_ERR_FORMAT},
        {"subindex huge", "[1018]\nObjectType=9\n[1018sub123456789ABCDEF0]\nDataType=7\n", EDS_ERR_FORMAT},
        {"CompactSubObj above 255", "[3000]\nObjectType=8\nDataType=7\nCompactSubObj=256\n", EDS_ERR_FORMAT},
        {"CompactSubObj negative", "[3000]\nObjectType=8\nDataType=7\nCompactSubObj=-1\n", EDS_ERR_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tk_log::Capture cap;
        EXPECT_EQ(load(c.text), c.expected);
        EXPECT_TRUE(cap.contains("eds", 4, "")) << "no error record";
        uint32_t n = 99;
        EXPECT_EQ(eds_objectIndexSize(&n), EDS_ERR_NOT_LOADED);  // nothing kept
        EXPECT_EQ(n, 0u);
    }
}

TEST_F(EdsInput, TheErrorRecordNamesLineSectionAndKey) {
    tk_log::Capture cap;
    EXPECT_EQ(load("[FileInfo]\nFileName=x\n\n[6060]\nParameterName=Mode\nDataType=0x2\nObjectType=0x3\n"),
              EDS_ERR_FORMAT);
    EXPECT_TRUE(cap.contains("eds", 4, "line 7 [6060]: ObjectType 3 is not a CANopen object code")) << [&] {
        std::string all;
        for (const auto& r : cap.records()) all += r.message + "\n";
        return all;
    }();
}

TEST_F(EdsInput, BadArgumentsAreRefusedWithoutTouchingTheBuffer) {
    tk_log::Capture cap;
    const char small[] = "[1000]\nDataType=7\n";
    EXPECT_EQ(eds_initDLLFromBuffer(nullptr, 100), EDS_ERR_ARGUMENT);
    EXPECT_EQ(eds_initDLLFromBuffer(small, 0), EDS_ERR_ARGUMENT);
    EXPECT_EQ(eds_initDLLFromBuffer(small, -1), EDS_ERR_ARGUMENT);
    EXPECT_EQ(eds_initDLLFromBuffer(small, EDS_MAX_TEXT_SIZE + 1), EDS_ERR_ARGUMENT);
    EXPECT_EQ(eds_objectIndexSize(nullptr), EDS_ERR_ARGUMENT);
    EXPECT_EQ(eds_object(0, nullptr), EDS_ERR_ARGUMENT);
    EXPECT_EQ(eds_findObject(0x1000, nullptr), EDS_ERR_ARGUMENT);
    EXPECT_TRUE(cap.contains("eds", 4, "eds_initDLLFromBuffer"));
}

TEST_F(EdsInput, RealWorldUntidinessIsTolerated) {
    // BOM, CRLF, comments of both kinds, stray lines, keys before the first section, keys and section
    // names in odd letter case, a repeated section, lone CR line ends, no newline at the end.
    std::string text =
        "\xEF\xBB\xBF; written by hand\r\n"
        "orphan=1\r\n"
        "[FileInfo]\r\n"
        "FileName=x.eds\r\n"
        "# a shell-style comment\r\n"
        "[1000]  ; trailing comment\r\n"
        "parametername = Device type \r\n"
        "OBJECTTYPE=0x7\r\n"
        "datatype=0x0007\r\n"
        "AccessType=RO\r\n"
        "this line is stray\r\n"
        "=no key\r\n"
        "[6040]\rParameterName=Controlword\rObjectType=7\rDataType=6\rAccessType=rww\rPDOMapping=1\r"
        "[1000]\nAccessType=ro\n"
        "[6041SUB0]\nDataType=6\n"  // sub-entry of an object that is not described
        "[2000]\nParameterName=Octal type\nDataType=010\nAccessType=rws";
    tk_log::Capture cap;
    ASSERT_EQ(load(text), EDS_OK);
    uint32_t n = 0;
    ASSERT_EQ(eds_objectIndexSize(&n), EDS_OK);
    ASSERT_EQ(n, 3u);

    ASSERT_EQ(eds_object(0, record.get()), EDS_OK);
    EXPECT_EQ(record->index, 0x1000u);
    EXPECT_STREQ(record->name, "Device type");
    EXPECT_EQ(record->sub[0].dataType, EDS_TYPE_UNSIGNED32);
    EXPECT_EQ(record->sub[0].access, static_cast<uint32_t>(EDS_ACCESS_READ));

    ASSERT_EQ(eds_object(1, record.get()), EDS_OK);
    EXPECT_EQ(record->index, 0x2000u);
    EXPECT_EQ(record->sub[0].dataType, EDS_TYPE_REAL32);                       // 010 is octal
    EXPECT_EQ(record->sub[0].access, static_cast<uint32_t>(EDS_ACCESS_READ));  // unknown access: read-only

    ASSERT_EQ(eds_object(2, record.get()), EDS_OK);
    EXPECT_EQ(record->index, 0x6040u);
    EXPECT_STREQ(record->sub[0].name, "Controlword");
    EXPECT_EQ(record->sub[0].access, static_cast<uint32_t>(EDS_ACCESS_READ | EDS_ACCESS_WRITE |
                                                           EDS_ACCESS_RPDO | EDS_ACCESS_PDO_MAPPABLE));

    EXPECT_TRUE(cap.contains("eds", 3, "stray line skipped: this line is stray"));
    EXPECT_TRUE(cap.contains("eds", 3, "key outside any section"));
    EXPECT_TRUE(cap.contains("eds", 3, "AccessType \"rws\" unknown"));
    EXPECT_TRUE(cap.contains("eds", 3, "[6041SUB0]"));
    EXPECT_FALSE(cap.contains("eds", 4, ""));
}

TEST_F(EdsInput, SubEntriesOverrideCompactEntriesAndDuplicatesMerge) {
    std::string text =
        "[3000]\nParameterName=Gains\nObjectType=8\nDataType=0x8\nAccessType=rw\nCompactSubObj="
        "2\nDefaultValue=1.5\n"
        "[3000Value]\nNrOfEntries=1\n2=2.5\n"
        "[3000sub2]\nParameterName=Special gain\nDataType=0x4\nAccessType=ro\n"
        "[1018]\nObjectType=9\n[1018sub0]\nParameterName=first\nDataType=5\n[1018sub0]\nParameterName="
        "second\n";
    ASSERT_EQ(load(text), EDS_OK);
    uint32_t pos = 0;
    ASSERT_EQ(eds_findObject(0x3000, &pos), EDS_OK);
    ASSERT_EQ(eds_object(pos, record.get()), EDS_OK);
    ASSERT_EQ(record->subCount, 3u);
    EXPECT_STREQ(record->sub[1].name, "Gains1");
    EXPECT_STREQ(record->sub[1].defaultValue, "1.5");
    EXPECT_STREQ(record->sub[2].name, "Special gain");
    EXPECT_EQ(record->sub[2].dataType, EDS_TYPE_INTEGER32);
    ASSERT_EQ(eds_findObject(0x1018, &pos), EDS_OK);
    ASSERT_EQ(eds_object(pos, record.get()), EDS_OK);
    EXPECT_STREQ(record->sub[0].name, "second");
    EXPECT_EQ(record->sub[0].dataType, EDS_TYPE_UNSIGNED8);
}

// A comment after a value is stripped with a warning: the value keeps its meaning (a type stays a
// type, rw stays writable). A ';' inside a word is part of the value.
TEST_F(EdsInput, CommentsAfterValuesAreStrippedWithAWarning) {
    struct Case {
        const char* lines;  // of object 0x2000, a VAR
        int32_t dataType;
        uint32_t access;
        const char* name;
        bool warned;
    };
    const uint32_t rw = EDS_ACCESS_READ | EDS_ACCESS_WRITE;
    const Case cases[] = {
        {"DataType=0x0007 ; UNSIGNED32\nAccessType=rw\nParameterName=p\n", 7, rw, "p", true},
        {"DataType=7\nAccessType=rw ; writable\nParameterName=p\n", 7, rw, "p", true},
        {"DataType=7\t;x\nAccessType=rw\t; y\nParameterName=p\n", 7, rw, "p", true},
        {"DataType=7\nAccessType=rw\nParameterName=Gain ; of the loop\n", 7, rw, "Gain", true},
        {"DataType=7\nAccessType=rw\nParameterName= ; nameless\n", 7, rw, "", true},
        {"DataType=7\nAccessType=rw\nParameterName=a;b\n", 7, rw, "a;b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        eds_freeDLL();
        tk_log::Capture cap;
        ASSERT_EQ(load(std::string("[2000]\nObjectType=7\n") + c.lines), EDS_OK);
        ASSERT_EQ(eds_object(0, record.get()), EDS_OK);
        EXPECT_EQ(record->sub[0].dataType, c.dataType);
        EXPECT_EQ(record->sub[0].access, c.access);
        EXPECT_STREQ(record->sub[0].name, c.name);
        EXPECT_EQ(cap.contains("eds", 3, "stripped"), c.warned);
        EXPECT_FALSE(cap.contains("eds", 4, ""));
    }
}

// Two descriptions of one thing: the later one is used, and the reader says so.
TEST_F(EdsInput, RepeatedKeysAndSubEntrySectionsAreWarnedAbout) {
    tk_log::Capture cap;
    ASSERT_EQ(load("[1018]\nObjectType=9\n"
                   "[1018sub1]\nParameterName=first\nDataType=7\n"
                   "[2000]\nDataType=5\nAccessType=rw\nDataType=6\n"
                   "[1018sub01]\nParameterName=second\nDataType=6\n"),
              EDS_OK);
    uint32_t pos = 0;
    ASSERT_EQ(eds_findObject(0x1018, &pos), EDS_OK);
    ASSERT_EQ(eds_object(pos, record.get()), EDS_OK);
    EXPECT_STREQ(record->sub[1].name, "second");
    EXPECT_EQ(record->sub[1].dataType, EDS_TYPE_UNSIGNED16);
    ASSERT_EQ(eds_findObject(0x2000, &pos), EDS_OK);
    ASSERT_EQ(eds_object(pos, record.get()), EDS_OK);
    EXPECT_EQ(record->sub[0].dataType, EDS_TYPE_UNSIGNED16);
    EXPECT_TRUE(cap.contains("eds", 3, "[1018sub01]: describes the same sub-entry as [1018sub1] (line 3)"));
    EXPECT_TRUE(cap.contains("eds", 3, "line 9: key DataType repeated in [2000] (line 7)"));
}

// A text repeating one fault many times logs the first few remarks of each level and then their count;
// the next text starts counting anew.
TEST_F(EdsInput, TheRemarksOfOneTextAreBounded) {
    std::string text = "[1000]\nDataType=7\nAccessType=ro\n[2000]\nDataType=5\nAccessType=ro\n";
    const int repeats = 20000;
    for (int i = 0; i < repeats; ++i) text += "DataType=6\n[1000]\n";
    {
        tk_log::Capture cap;
        ASSERT_EQ(load(text), EDS_OK);
        size_t warnings = 0;
        std::string summary;
        for (const tk_log::Record& r : cap.records()) {
            if (r.tag != "eds" || r.level != 3) continue;
            ++warnings;
            if (r.message.find("further") != std::string::npos) summary = r.message;
        }
        // Each repeat gives two warnings: the key repeated, the section again.
        EXPECT_EQ(warnings, 21u);
        EXPECT_EQ(summary, std::to_string(2 * repeats - 20) +
                               " further remarks of this level not logged for this file");
        EXPECT_TRUE(cap.contains("eds", 3, "line 8: section [1000] appears again; its keys are merged"));
    }
    eds_freeDLL();
    tk_log::Capture cap;
    ASSERT_EQ(load("[1000]\nDataType=7\nAccessType=ro\nDataType=7\n"), EDS_OK);
    EXPECT_TRUE(cap.contains("eds", 3, "line 4: key DataType repeated in [1000] (line 2)"));
    EXPECT_FALSE(cap.containsText("further"));
}

// A text that would describe more sub-entries than any device has is refused before it is built.
TEST_F(EdsInput, ADictionaryOfTooManySubEntriesIsRefused) {
    auto arrays = [](int count) {  // `count` arrays of 255 entries: 256 sub-entries each
        std::string text;
        char header[32];
        for (int i = 0; i < count; ++i) {
            std::snprintf(header, sizeof header, "[%04X]\n", 0x1000 + i);
            text += header;
            text += "ObjectType=8\nDataType=7\nAccessType=rw\nCompactSubObj=255\n";
        }
        return text;
    };
    static_assert(EDS_MAX_TOTAL_SUB_ENTRIES == 256 * 256, "the cases below sit at the bound");
    struct Case {
        int arrays;
        int expected;
    };
    for (const Case& c : {Case{256, EDS_OK}, Case{257, EDS_ERR_RANGE}, Case{0xEFFF, EDS_ERR_RANGE}}) {
        SCOPED_TRACE(c.arrays);
        eds_freeDLL();
        tk_log::Capture cap;
        EXPECT_EQ(load(arrays(c.arrays)), c.expected);
        if (c.expected != EDS_OK) {
            EXPECT_TRUE(
                cap.contains("eds", 4, "[1100]: the dictionary describes more than 65536 sub-entries"));
        }
    }
}

TEST_F(EdsInput, LifeCycleCallsOutOfOrderAreRefused) {
    uint32_t n = 7;
    EXPECT_EQ(eds_objectIndexSize(&n), EDS_ERR_NOT_LOADED);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(eds_object(0, record.get()), EDS_ERR_NOT_LOADED);
    EXPECT_EQ(eds_freeDLL(), EDS_OK);

    const std::string text = "[1000]\nParameterName=Device type\nDataType=7\n";
    ASSERT_EQ(load(text), EDS_OK);
    ASSERT_EQ(eds_object(0, record.get()), EDS_OK);
    const char* name = record->name;
    EXPECT_EQ(load("[2000]\nDataType=7\n"), EDS_ERR_ALREADY_LOADED);
    EXPECT_STREQ(name, "Device type");  // still valid: the refused load did not replace it
    EXPECT_EQ(eds_object(1, record.get()), EDS_ERR_RANGE);
    EXPECT_EQ(eds_freeDLL(), EDS_OK);
    EXPECT_EQ(eds_freeDLL(), EDS_OK);
    ASSERT_EQ(load("[2000]\nDataType=7\n"), EDS_OK);
    ASSERT_EQ(eds_object(0, record.get()), EDS_OK);
    EXPECT_EQ(record->index, 0x2000u);
}

TEST_F(EdsInput, NodeIdExpressionsAndNumberForms) {
    struct Case {
        const char* text;
        uint32_t node;
        uint64_t value;
    };
    const Case good[] = {
        {"$NODEID+0x180", 5, 0x185},
        {"0x180+$NODEID", 5, 0x185},
        {" $nodeid + 0x600 ", 127, 0x67F},
        {"$NODEID", 1, 1},
        {"$NODEID+0x80000200", 2, 0x80000202},
        {"$NODEID+512", 3, 515},
        {"0x580 - $NODEID + $NODEID", 9, 0x580},
        {"-100", 1, static_cast<uint64_t>(-100)},
        {"+7", 1, 7},
        {"010", 1, 8},
        {"0", 1, 0},
        {"0x0", 1, 0},
        {"0X1f", 1, 0x1F},
        {"0xFFFFFFFFFFFFFFFF", 1, UINT64_MAX},
        {"18446744073709551615", 1, UINT64_MAX},
        {"-0x8000000000000000", 1, 0x8000000000000000u},
    };
    for (const Case& c : good) {
        uint64_t v = 0xDEAD;
        EXPECT_EQ(eds_evaluateValue(c.text, c.node, &v), EDS_OK) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    const std::pair<const char*, int> bad[] = {
        {"", EDS_ERR_FORMAT},
        {"$NODEID+", EDS_ERR_FORMAT},
        {"0x", EDS_ERR_FORMAT},
        {"08", EDS_ERR_FORMAT},
        {"1 2", EDS_ERR_FORMAT},
        {"0x1G", EDS_ERR_FORMAT},
        {"abc", EDS_ERR_FORMAT},
        {"5.2", EDS_ERR_FORMAT},
        {"--5", EDS_ERR_FORMAT},
        {"$NODE", EDS_ERR_FORMAT},
        {"0x10000000000000000", EDS_ERR_RANGE},
        {"18446744073709551616", EDS_ERR_RANGE},
        {"-0x8000000000000001", EDS_ERR_RANGE},
        {"0xFFFFFFFFFFFFFFFF+$NODEID", EDS_ERR_RANGE},
    };
    for (const auto& [text, code] : bad) {
        uint64_t v = 0xDEAD;
        EXPECT_EQ(eds_evaluateValue(text, 1, &v), code) << text;
        EXPECT_EQ(v, 0xDEADu) << text;
    }
    uint64_t v = 0;
    EXPECT_EQ(eds_evaluateValue("$NODEID", 0, &v), EDS_ERR_ARGUMENT);
    EXPECT_EQ(eds_evaluateValue("$NODEID", 128, &v), EDS_ERR_ARGUMENT);
    EXPECT_EQ(eds_evaluateValue(nullptr, 1, &v), EDS_ERR_ARGUMENT);
    EXPECT_EQ(eds_evaluateValue("1", 1, nullptr), EDS_ERR_ARGUMENT);
}

TEST_F(EdsInput, MangledTextNeverCrashes) {
    // Cuts, flips and random bytes around a valid text: any result code, never a crash or overrun.
    const std::string base =
        "[1018]\nParameterName=Identity\nObjectType=0x9\nSubNumber=2\n[1018sub0]\nDataType=0x5\nAccessType="
        "ro\n"
        "DefaultValue=1\n[1018sub1]\nDataType=0x7\nAccessType=ro\n[3000]\nObjectType=8\nDataType=7\n"
        "CompactSubObj=4\n[3000Name]\n1=a\n2=b\n";
    std::mt19937 rng(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string t = base;
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            size_t at = rng() % t.size();
            switch (rng() % 3) {
                case 0:
                    t[at] = static_cast<char>(1 + rng() % 255);
                    break;
                case 1:
                    t.erase(at, 1 + rng() % 6);
                    break;
                default:
                    t.insert(at, 1, "[]=\n;$x0"[rng() % 9]);
                    break;
            }
            if (t.empty()) t = "x";
        }
        // Exactly sized heap copy, so a read past the end is caught by sanitizers.
        std::unique_ptr<char[]> copy(new char[t.size()]);
        std::copy(t.begin(), t.end(), copy.get());
        if (eds_initDLLFromBuffer(copy.get(), static_cast<int32_t>(t.size())) == EDS_OK) {
            uint32_t n = 0;
            ASSERT_EQ(eds_objectIndexSize(&n), EDS_OK);
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(eds_object(i, record.get()), EDS_OK);
            eds_freeDLL();
        }
    }
}

TEST_F(EdsInput, CallsFromManyThreadsAtOnce) {
    const std::string text =
        "[1000]\nDataType=7\nAccessType=ro\n[1001]\nDataType=5\nAccessType=ro\n"
        "[1018]\nObjectType=9\n[1018sub1]\nDataType=7\nAccessType=ro\n";
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                if (load(text) == EDS_OK) ++loads;
                eds_freeDLL();
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            auto rec = std::make_unique<EdsObject>();
            while (!stop) {
                uint32_t n = 0;
                int rc = eds_objectIndexSize(&n);
                ASSERT_TRUE(rc == EDS_OK ? n == 3 : n == 0);
                rc = eds_object(2, rec.get());
                ASSERT_TRUE(rc == EDS_OK || rc == EDS_ERR_NOT_LOADED) << rc;
                // Texts are not read here: another thread may free the dictionary at any moment.
                if (rc == EDS_OK) {
                    ASSERT_EQ(rec->index, 0x1018u);
                }
            }
        });
    threads[0].join();
    threads[1].join();
    stop = true;
    threads[2].join();
    threads[3].join();
    EXPECT_GT(loads.load(), 0);
}

}  // namespace
