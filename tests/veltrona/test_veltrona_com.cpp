// The master on a COM port (Windows): simulated drives in another process behind a serial line.
// scripts/test-windows.sh provides them when the Linux build is there: simdrive_slcan serves a
// pseudo-terminal that the wine prefix shows as the COM port named by TK_TEST_COM_PORT.
#include <cstdlib>
#include <string>

#include "VeltronaTestSupport.h"

namespace {

class ComPort : public ::testing::Test {
protected:
    void SetUp() override {
        const char* port = std::getenv("TK_TEST_COM_PORT");
        if (!port || !*port)
            GTEST_SKIP() << "TK_TEST_COM_PORT names no COM port with simulated drives 2 and 5";
        vt::setEnv("VELTRONA_BUS", (std::string("slcan:") + port).c_str());
    }
    void TearDown() override { veltrona_freeDLL(0); }
};

TEST_F(ComPort, MasterTalksToDrivesBehindTheSerialLine) {
    ASSERT_EQ(veltrona_initDLL(11, 0, 1000, 0, 5000), VELTRONA_OK);

    vt::expectDrives2And5();
    uint32_t deviceType = 0;
    EXPECT_EQ(veltrona_readDirectory(0, 5, 0x1000, 0, VELTRONA_UNSIGNED32, &deviceType, vt::kT), VELTRONA_OK);
    EXPECT_EQ(deviceType & 0xFFFF, 402u);  // a CiA 402 drive
    EXPECT_EQ(veltrona_freeDLL(0), VELTRONA_OK);
}

// Closing must end the reader's pending wait whether the line was busy or quiet a moment before.
TEST_F(ComPort, OpensAndClosesAgainAndAgain) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(veltrona_initDLL(11, 0, 1000, 0, 5000), VELTRONA_OK);
        if (round % 2) {
            uint32_t deviceType = 0;
            EXPECT_EQ(veltrona_readDirectory(0, 2, 0x1000, 0, VELTRONA_UNSIGNED32, &deviceType, vt::kT),
                      VELTRONA_OK);
        }
        ASSERT_EQ(veltrona_freeDLL(0), VELTRONA_OK);
    }
}

}  // namespace
