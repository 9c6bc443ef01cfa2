// The generated tk_vz.eds read by the program's EDS library: every sub-entry the drive has is described
// with the same type and access, and nothing else is.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "eds/eds.h"
#include "simdrive/ObjectTable.h"

TEST(VzEdsParser, EdsLibraryReadsTheDriveTable) {
    std::ifstream f(TK_VZ_EDS_FILE, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    const std::string text = s.str();
    // The library parses the same text the test reads, from memory rather than from the path.
    ASSERT_EQ(eds_initDLLFromBuffer(text.data(), int32_t(text.size())), EDS_OK);
    uint32_t count = 0;
    ASSERT_EQ(eds_objectIndexSize(&count), EDS_OK);
    const auto& table = simdrive::objectTable();
    EXPECT_EQ(count, table.size());
    auto record = std::make_unique<EdsObject>();
    // Object i of the library is compared with table[i], so both must list objects in the same
    // order. The bound on both sizes keeps table from being indexed past its end when the counts
    // differ.
    for (uint32_t i = 0; i < count && i < table.size(); ++i) {
        ASSERT_EQ(eds_object(i, record.get()), EDS_OK);
        const auto& o = table[i];
        EXPECT_EQ(record->index, o.index);
        // ASSERT rather than EXPECT, so that sub is never read past the drive's entry count.
        ASSERT_EQ(record->subCount, o.subs.size()) << std::hex << o.index;
        for (uint32_t j = 0; j < record->subCount; ++j) {
            const EdsSubEntry& e = record->sub[j];
            EXPECT_EQ(e.present, 1) << std::hex << o.index << " sub " << j;
            EXPECT_EQ(e.dataType, o.subs[j].type) << std::hex << o.index << " sub " << j;
            const bool writable = (e.access & EDS_ACCESS_WRITE) == EDS_ACCESS_WRITE;
            // Only ReadWrite and WriteOnly count as writable. Every other access of the table must
            // map to an EDS entry without the full write bits.
            const bool drivesWritable = o.subs[j].access == simdrive::Access::ReadWrite ||
                                        o.subs[j].access == simdrive::Access::WriteOnly;
            EXPECT_EQ(writable, drivesWritable) << std::hex << o.index << " sub " << j;
            EXPECT_STREQ(e.name, o.subs[j].name);
        }
    }
    eds_freeDLL();
}
