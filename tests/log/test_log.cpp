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

// Waits until the log file holds `text`, for at most `limit`; true when it does.
bool fileHoldsWithin(const std::string& text, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool found = logFileHolds(text);
    while (!found && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        found = logFileHolds(text);
    }
    return found;
}

std::string uniqueMarker(const std::string& what) {
    return what + "-" + std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

// A record below warning reaches the file by itself, without a warning or error to write it out, within
// about a second. The worst case is a record written just after the file was written out: a first record
// is waited for (as long as it takes) to find that moment, and each record written then (finding one is
// such a moment again) must be in the file well before a writer that waits ten seconds would put it there.
TEST(Log, RecordsBelowWarningReachTheFileSoon) {
    tk_log::Capture cap;
    const std::string writtenOut = uniqueMarker("written-out");
    LOG_Helper("app", 2, __FILE__, __LINE__).getSS() << writtenOut;
    ASSERT_TRUE(fileHoldsWithin(writtenOut, std::chrono::seconds(30)));
    const struct {
        const char* name;
        int level;
    } cases[] = {{"trace", 0}, {"debug", 1}, {"info", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string marker = uniqueMarker(std::string("soon-") + c.name);
        LOG_Helper("app", c.level, __FILE__, __LINE__).getSS() << marker;
        EXPECT_TRUE(fileHoldsWithin(marker, std::chrono::seconds(5)));
    }
    for (const tk_log::Record& r : cap.records()) EXPECT_LT(r.level, 3) << r.message;
}
