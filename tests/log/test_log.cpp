#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "tk_log/LOG_Helper.h"

TEST(Log, OneRecordPerObjectWithTagLevelFileAndLine) {
    tk_log::Capture cap;
    {
        LOG_Helper("app", 4, "/x/y/modeforpp.cpp", 42).getSS() << "failed to "
                                                               << "veltrona_setOperateMode";
    }
    auto recs = cap.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].tag, "app");
    EXPECT_EQ(recs[0].level, 4);
    EXPECT_EQ(recs[0].file, "modeforpp.cpp");
    EXPECT_EQ(recs[0].line, 42u);
    EXPECT_EQ(recs[0].message, "failed to veltrona_setOperateMode");
    EXPECT_TRUE(cap.contains("app", 4, "setOperateMode"));
    EXPECT_FALSE(cap.contains("mes", 4, "setOperateMode"));
}

TEST(Log, RecordsFromManyThreadsAreNeitherLostNorMixed) {
    tk_log::Capture cap;
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LOG_Helper("utils", 1, __FILE__, __LINE__).getSS() << "t" << t << "-" << i;
        });
    for (auto& t : ts) t.join();
    auto recs = cap.records();
    ASSERT_EQ(recs.size(), 1600u);
    EXPECT_TRUE(cap.containsText("t7-199"));
}

TEST(Log, LevelsOutsideTheScaleDoNotThrow) {
    tk_log::Capture cap;
    LOG_Helper("app", 99, "", 0).getSS() << "odd";
    LOG_Helper("app", -3, "", 0).getSS() << "odd";
    EXPECT_EQ(cap.records().size(), 2u);
}

namespace {

// True when the log file (or the one rotation pushed it into) holds `text`.
bool logFileHolds(const std::string& text) {
    for (const char* name : {"/tk.log", "/tk.1.log"}) {
        std::ifstream in(tk_log::logDirectory() + name, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        if (content.str().find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// A record below warning reaches the file by itself, without a warning or error to write it out.
TEST(Log, RecordsBelowWarningReachTheFileSoon) {
    const struct {
        const char* name;
        int level;
    } cases[] = {{"trace", 0}, {"debug", 1}, {"info", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string marker =
            std::string("soon-") + c.name + "-" + std::to_string(getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        tk_log::Capture cap;
        LOG_Helper("app", c.level, __FILE__, __LINE__).getSS() << marker;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        bool found = logFileHolds(marker);
        while (!found && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            found = logFileHolds(marker);
        }
        EXPECT_TRUE(found);
        for (const tk_log::Record& r : cap.records()) EXPECT_LT(r.level, 3) << r.message;
    }
}
