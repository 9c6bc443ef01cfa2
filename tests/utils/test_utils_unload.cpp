// Unloading tk_utils stops the timers that are still running. This program does not link the library:
// it loads it, starts timers through the exported names and unloads it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "dynamic_library.h"

namespace {

using dynamic_library::threadCount;

using StartTimer = unsigned int (*)(unsigned int, std::function<void()>);

TEST(Unload, StopsRunningTimers) {
    const int threadsBefore = threadCount();
    const auto lib = dynamic_library::open(TK_UTILS_LIBRARY);
    ASSERT_NE(lib, nullptr) << dynamic_library::lastError();
    // utils_startTimer(unsigned int, std::function<void()>)
    auto start =
        reinterpret_cast<StartTimer>(dynamic_library::symbol(lib, "_Z16utils_startTimerjSt8functionIFvvEE"));
    ASSERT_NE(start, nullptr) << dynamic_library::lastError();

    std::atomic<int> ticks{0};
    std::atomic<int> inside{0};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(start(1,
                        [&] {
                            ++inside;
                            ++ticks;
                            std::this_thread::sleep_for(std::chrono::microseconds(200));
                            --inside;
                        }),
                  0u);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ticks < 30 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(ticks.load(), 30);

    ASSERT_TRUE(dynamic_library::close(lib));
    // The library really went away, and took its timer threads with it.
    EXPECT_FALSE(dynamic_library::isLoaded(TK_UTILS_LIBRARY));
    EXPECT_EQ(inside.load(), 0);
    if (threadsBefore >= 0) {
        EXPECT_EQ(threadCount(), threadsBefore);
    }
    const int atUnload = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks.load(), atUnload);
}

}  // namespace
