// The generated tk_vz.eds: a well-formed CiA 306 file that describes exactly the simulated drive.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "BusProbe.h"
#include "simdrive/EdsWriter.h"
#include "simdrive/ObjectTable.h"
#include "simdrive/SimDrive.h"

using namespace simdrive_test;

namespace {

using Ini = std::map<std::string, std::map<std::string, std::string>>;

// A strict INI reader: every line is blank, a comment, a [section] or a key=value inside a section.
bool parseIni(const std::string& text, Ini& ini, std::string& error) {
    // Reads line by line and stops at the first bad line, putting the message in error. n counts
    // physical lines, so the messages give 1-based line numbers. Keys and values are not trimmed.
    // A repeated key in one section keeps its last value.
    std::istringstream in(text);
    std::string line, section;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        // Drops a trailing CR so that files with CRLF line endings parse the same as LF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // A line that is just "[" fails here because its last character is '[' and not ']'.
            if (line.back() != ']') return error = "bad section at line " + std::to_string(n), false;
            section = line.substr(1, line.size() - 2);
            if (ini.count(section)) return error = "duplicate section " + section, false;
            // Creates the section even if no keys follow, so empty sections still count for the
            // presence checks.
            ini[section];
            continue;
        }
        const auto eq = line.find('=');
        // eq == 0 rejects an empty key, and an empty section rejects keys that come before any
        // section header.
        if (eq == std::string::npos || eq == 0 || section.empty())
            return error = "bad line " + std::to_string(n) + ": " + line, false;
        // The key is the text before the first '='. Everything after it is the value, including
        // any further '='.
        ini[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return true;
}

std::string readFile(const std::string& path) {
    // Binary mode passes CR bytes through unchanged to parseIni. A file that cannot be opened
    // gives an empty string, which the test's ASSERT_FALSE catches.
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

unsigned long number(const std::string& s) {
    // Base 0 reads "0x1A" as hex, a leading 0 as octal and anything else as decimal. Text that is
    // not a number throws instead of giving 0.
    return std::stoul(s, nullptr, 0);
}

TEST(VzEds, GeneratedFileIsValidWithDenseSubEntriesAndKnownTypes) {
    const std::string text = readFile(TK_VZ_EDS_FILE);
    ASSERT_FALSE(text.empty()) << TK_VZ_EDS_FILE;
    EXPECT_LT(text.size(), 100000u) << "the program reads the EDS into a 100000-byte buffer";
    // The file on disk must match, byte for byte, what writeEds produces from the live object
    // table.
    EXPECT_EQ(text, simdrive::writeEds(simdrive::objectTable())) << "the build output is the table's EDS";

    Ini ini;
    std::string error;
    ASSERT_TRUE(parseIni(text, ini, error)) << error;
    for (const char* s :
         {"FileInfo", "DeviceInfo", "MandatoryObjects", "OptionalObjects", "ManufacturerObjects"})
        ASSERT_TRUE(ini.count(s)) << s;

    std::set<unsigned long> listed;
    for (const char* list : {"MandatoryObjects", "OptionalObjects", "ManufacturerObjects"}) {
        const auto& l = ini[list];
        // at() throws if SupportedObjects or any key from 1 to count is missing.
        const unsigned long count = number(l.at("SupportedObjects"));
        for (unsigned long i = 1; i <= count; ++i) listed.insert(number(l.at(std::to_string(i))));
        // With count 3, the keys are SupportedObjects, 1, 2 and 3, so the size is 4. Any other key
        // makes the size differ.
        EXPECT_EQ(l.size(), count + 1) << list;
    }
    for (unsigned long m : {0x1000ul, 0x1001ul, 0x1018ul})
        EXPECT_TRUE(ini["MandatoryObjects"].size() > 1 && listed.count(m));

    // Only four-digit uppercase hex names are objects. Sub-entry sections such as "1018sub0" fail
    // the match and are skipped here.
    const std::regex objectSection("^[0-9A-F]{4}$");
    size_t objects = 0;
    auto checkEntry = [&](const std::string& name, const std::map<std::string, std::string>& e) {
        ASSERT_TRUE(e.count("ParameterName") && !e.at("ParameterName").empty()) << name;
        const unsigned long type = number(e.at("DataType"));
        EXPECT_TRUE(type >= 2 && type <= 9) << name << " type " << type;
        const std::string access = e.at("AccessType");
        EXPECT_TRUE(access == "ro" || access == "rw" || access == "wo" || access == "const") << name;
        EXPECT_TRUE(e.count("PDOMapping")) << name;
    };
    for (const auto& [name, keys] : ini) {
        if (!std::regex_match(name, objectSection)) continue;
        ++objects;
        const unsigned long index = std::stoul(name, nullptr, 16);
        EXPECT_TRUE(listed.count(index)) << name << " is not listed";
        const unsigned long kind = number(keys.at("ObjectType"));
        // In CiA 306, ObjectType 7 is a single variable that carries its own entry keys. Types 8
        // and 9 hold their entries in numbered sub-sections.
        if (kind == 7) {
            checkEntry(name, keys);
            continue;
        }
        ASSERT_TRUE(kind == 8 || kind == 9) << name;
        const unsigned long subs = number(keys.at("SubNumber"));
        ASSERT_GE(subs, 2u) << name;
        // Sub-section names use uppercase hex subindices, so subindex 10 of 1018 is "1018subA".
        // Every subindex from 0 to SubNumber - 1 must exist.
        for (unsigned long s = 0; s < subs; ++s) {
            std::ostringstream sub;
            sub << name << "sub" << std::uppercase << std::hex << s;
            ASSERT_TRUE(ini.count(sub.str())) << "missing " << sub.str();
            checkEntry(sub.str(), ini[sub.str()]);
        }
        std::ostringstream extra;
        // Only the name one past the last subindex is checked for absence.
        extra << name << "sub" << std::uppercase << std::hex << subs;
        EXPECT_FALSE(ini.count(extra.str())) << "more sub-entries than SubNumber in " << name;
        // Sub-entry 0 gives the highest subindex, except in PDO mappings, where it counts the mapped objects.
        const bool pdoMapping = (index >= 0x1600 && index < 0x1800) || (index >= 0x1A00 && index < 0x1C00);
        if (pdoMapping)
            EXPECT_LE(number(ini[name + "sub0"].at("DefaultValue")), subs - 1) << name;
        else
            EXPECT_EQ(number(ini[name + "sub0"].at("DefaultValue")), subs - 1) << name;
    }
    // Every section is listed (checked above) and listed is a set. Equal sizes therefore mean
    // every listed index also has a section.
    EXPECT_EQ(objects, listed.size());
}

// Every entry of the table answers an SDO upload with its type's size, or with the write-only abort.
TEST(VzEds, DriveAnswersEveryDescribedEntryWithItsType) {
    // A fresh bus name keeps drives from other tests off this bus.
    auto bus = canbus::SimBus::get(uniqueBusName());
    BusProbe probe(bus);
    simdrive::Options o;
    o.realTime = false;
    simdrive::SimDrive drive(bus, 2, o);
    probe.settle();
    for (const auto& obj : simdrive::objectTable()) {
        for (size_t s = 0; s < obj.subs.size(); ++s) {
            const auto& e = obj.subs[s];
            // 0x40 is an SDO upload request. The index goes little-endian in bytes 1-2 and the
            // subindex in byte 3.
            canbus::Frame r =
                probe.sdo(2, {0x40, uint8_t(obj.index), uint8_t(obj.index >> 8), uint8_t(s), 0, 0, 0, 0});
            if (e.access == simdrive::Access::WriteOnly) {
                // The reply comes on 0x580 + node 2. It is an abort (0x80) whose code 0x06010001
                // sits little-endian in bytes 4-7.
                EXPECT_EQ(r, frame(0x582, {0x80, uint8_t(obj.index), uint8_t(obj.index >> 8), uint8_t(s),
                                           0x01, 0x00, 0x01, 0x06}));
                continue;
            }
            if (e.type == simdrive::kVisibleString) {
                // A string may come back segmented (0x41, size indicated) or expedited (0x4x, any
                // size bits).
                EXPECT_TRUE(r.data[0] == 0x41 || (r.data[0] & 0xE0) == 0x40) << std::hex << obj.index;
                continue;
            }
            const size_t n = simdrive::typeSize(e.type);
            // An expedited reply encodes the unused bytes in bits 2-3. With n = 2 this gives 0x43
            // | (2 << 2) = 0x4B; with n = 4 it gives 0x43.
            EXPECT_EQ(r.data[0], uint8_t(0x43 | ((4 - n) << 2))) << std::hex << obj.index << " sub " << s;
            EXPECT_EQ(simdrive::typeOf(obj.index, uint8_t(s)), e.type);
        }
    }
}

}  // namespace
