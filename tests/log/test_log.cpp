#include <gtest/gtest.h>

#include <thread>
#include <vector>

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
