// The resource table: lookup by name only, the capacity check, the embedding of files at build time, and
// the built-in table behind the C calls.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ResourceTable.h"
#include "eds/eds.h"
#include "resources/resources.h"
#include "tk_log/LOG_Helper.h"

namespace tk_resources {
extern const unsigned char res_test_fixture_eds[];
extern const size_t res_test_fixture_eds_size;
extern const unsigned char res_test_empty_bin[];
extern const size_t res_test_empty_bin_size;
extern const unsigned char res_test_bytes_bin[];
extern const size_t res_test_bytes_bin_size;
}  // namespace tk_resources

namespace {

using tk_resources::ResourceEntry;
using tk_resources::ResourceTable;

std::string fixture(const char* name) {
    std::ifstream in(std::string(TK_RESOURCE_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string bytes(const unsigned char* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

const ResourceEntry kEntries[] = {
    {"fixture.eds", tk_resources::res_test_fixture_eds, tk_resources::res_test_fixture_eds_size},
    {"empty.bin", tk_resources::res_test_empty_bin, tk_resources::res_test_empty_bin_size},
    {"bytes.bin", tk_resources::res_test_bytes_bin, tk_resources::res_test_bytes_bin_size},
};
const ResourceTable kTable(kEntries, 3);

TEST(ResourceEmbedding, EmbeddedBytesEqualTheFiles) {
    EXPECT_EQ(bytes(tk_resources::res_test_fixture_eds, tk_resources::res_test_fixture_eds_size),
              fixture("fixture.eds"));
    EXPECT_EQ(tk_resources::res_test_empty_bin_size, 0u);
    std::string all = fixture("bytes.bin");
    ASSERT_EQ(all.size(), 769u);  // every byte value three times, then a zero
    EXPECT_EQ(bytes(tk_resources::res_test_bytes_bin, tk_resources::res_test_bytes_bin_size), all);
}

TEST(ResourceTableTest, LookupIsAnExactNameMatchNeverAPath) {
    EXPECT_EQ(kTable.find("fixture.eds"), &kEntries[0]);
    EXPECT_EQ(kTable.find("bytes.bin"), &kEntries[2]);
    for (const char* name :
         {"", "FIXTURE.EDS", "fixture.eds ", "./fixture.eds", "../fixture.eds",
          "../../tests/resources/fixture.eds", "/etc/passwd", "fixture", "fixture.eds\n"}) {
        EXPECT_EQ(kTable.find(name), nullptr) << name;
    }
}

TEST(ResourceTableTest, CopiesWithinTheCapacityAndReportsTheSizeNeeded) {
    const std::string text = fixture("fixture.eds");
    const int32_t size = static_cast<int32_t>(text.size());
    std::vector<char> buf(static_cast<size_t>(size) + 16, '#');

    int32_t length = size;  // exact fit
    ASSERT_EQ(kTable.load("fixture.eds", buf.data(), &length), RESOURCES_OK);
    EXPECT_EQ(length, size);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(size)), text);
    EXPECT_EQ(buf[static_cast<size_t>(size)], '#');  // nothing past the resource, no terminating zero

    std::fill(buf.begin(), buf.end(), '#');
    tk_log::Capture cap;
    length = size - 1;  // one byte short
    EXPECT_EQ(kTable.load("fixture.eds", buf.data(), &length), RESOURCES_ERR_TOO_SMALL);
    EXPECT_EQ(length, size);  // the size needed
    EXPECT_EQ(buf[0], '#');   // nothing copied
    EXPECT_TRUE(cap.contains("resources", 4, "needs"));

    length = 0;
    EXPECT_EQ(kTable.load("fixture.eds", buf.data(), &length), RESOURCES_ERR_TOO_SMALL);
    length = 0;
    EXPECT_EQ(kTable.load("empty.bin", buf.data(), &length), RESOURCES_OK);
    EXPECT_EQ(length, 0);

    // A negative length stands for the dictionary loader's fixed buffer.
    std::vector<char> big(RESOURCES_DEFAULT_CAPACITY);
    length = -1;
    ASSERT_EQ(kTable.load("bytes.bin", big.data(), &length), RESOURCES_OK);
    EXPECT_EQ(length, 769);
    EXPECT_EQ(std::memcmp(big.data(), tk_resources::res_test_bytes_bin, 769), 0);
}

TEST(ResourceTableTest, CapacityDefaultIsEnforcedForNegativeLengths) {
    // A resource larger than the default capacity is refused when the caller gives no capacity.
    static unsigned char large[RESOURCES_DEFAULT_CAPACITY + 1];
    const ResourceEntry entries[] = {{"large", large, sizeof(large)}};
    ResourceTable table(entries, 1);
    std::vector<char> buf(RESOURCES_DEFAULT_CAPACITY);
    int32_t length = -1;
    EXPECT_EQ(table.load("large", buf.data(), &length), RESOURCES_ERR_TOO_SMALL);
    EXPECT_EQ(length, RESOURCES_DEFAULT_CAPACITY + 1);
}

TEST(ResourceTableTest, NullArgumentsAndUnknownNamesAreErrors) {
    char buf[8];
    int32_t length = 8;
    tk_log::Capture cap;
    EXPECT_EQ(kTable.load(nullptr, buf, &length), RESOURCES_ERR_ARGUMENT);
    EXPECT_EQ(kTable.load("fixture.eds", nullptr, &length), RESOURCES_ERR_ARGUMENT);
    EXPECT_EQ(kTable.load("fixture.eds", buf, nullptr), RESOURCES_ERR_ARGUMENT);
    EXPECT_EQ(kTable.load("nothing", buf, &length), RESOURCES_ERR_NOT_FOUND);
    EXPECT_EQ(length, 8);  // unchanged
    EXPECT_TRUE(cap.contains("resources", 4, "no resource named \"nothing\""));
    // A hostile name is logged escaped.
    EXPECT_EQ(kTable.load("a\nb\x1b", buf, &length), RESOURCES_ERR_NOT_FOUND);
    EXPECT_TRUE(cap.contains("resources", 4, "a\\x0ab\\x1b"));
}

// The built-in table, through the C calls the program uses.
TEST(BuiltInResources, UnknownNamesAndPathsAreNotFound) {
    char buf[64];
    for (const char* name :
         {"nothing.eds", "../tk_vz.eds", "./tk_vz.eds", "/tk_vz.eds", "TK_VZ.EDS", "QX.eds", ""}) {
        int32_t length = sizeof(buf);
        EXPECT_EQ(resources_loadResource(name, buf, &length), RESOURCES_ERR_NOT_FOUND) << name;
        EXPECT_EQ(length, static_cast<int32_t>(sizeof(buf)));
        int32_t size = -5;
        EXPECT_EQ(resources_resourceSize(name, &size), RESOURCES_ERR_NOT_FOUND) << name;
        EXPECT_EQ(size, -5);
    }
    int32_t length = sizeof(buf);
    EXPECT_EQ(resources_loadResource(nullptr, buf, &length), RESOURCES_ERR_ARGUMENT);
    EXPECT_EQ(resources_loadResource("tk_vz.eds", nullptr, &length), RESOURCES_ERR_ARGUMENT);
    EXPECT_EQ(resources_loadResource("tk_vz.eds", buf, nullptr), RESOURCES_ERR_ARGUMENT);
}

TEST(BuiltInResources, ProductEdsLoadsIntoTheLoadersBufferAndParses) {
    int32_t size = 0;
    if (resources_resourceSize("tk_vz.eds", &size) != RESOURCES_OK) GTEST_SKIP() << "built without tk_vz.eds";
    ASSERT_GT(size, 0);
    ASSERT_LE(size, RESOURCES_DEFAULT_CAPACITY);

    static char buffer[RESOURCES_DEFAULT_CAPACITY];  // as the dictionary loader calls it
    int32_t length = -1;
    ASSERT_EQ(resources_loadResource("tk_vz.eds", buffer, &length), RESOURCES_OK);
    EXPECT_EQ(length, size);

    std::vector<char> shortBuf(static_cast<size_t>(size) - 1);
    int32_t shortLength = size - 1;
    EXPECT_EQ(resources_loadResource("tk_vz.eds", shortBuf.data(), &shortLength), RESOURCES_ERR_TOO_SMALL);
    EXPECT_EQ(shortLength, size);

    eds_freeDLL();
    ASSERT_EQ(eds_initDLLFromBuffer(buffer, length), EDS_OK);
    uint32_t count = 0;
    EXPECT_EQ(eds_objectIndexSize(&count), EDS_OK);
    EXPECT_GT(count, 0u);
    uint32_t pos = 0;
    EXPECT_EQ(eds_findObject(0x6040, &pos), EDS_OK);  // a CiA 402 drive has a controlword
    eds_freeDLL();
}

}  // namespace
