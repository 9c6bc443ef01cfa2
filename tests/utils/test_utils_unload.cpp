// Unloading tk_utils stops the timers that are still running. This program does not link the library:
// it loads it, starts timers through the exported names and unloads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

int threadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

using StartTimer = unsigned int (*)(unsigned int, std::function<void()>);

TEST(Unload, StopsRunningTimers) {
    const int threadsBefore = threadCount();
    void* lib = ::dlopen(TK_UTILS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    // utils_startTimer(unsigned int, std::function<void()>)
    auto start = reinterpret_cast<StartTimer>(::dlsym(lib, "_Z16utils_startTimerjSt8functionIFvvEE"));
    ASSERT_NE(start, nullptr) << ::dlerror();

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

    ASSERT_EQ(::dlclose(lib), 0);
    // The library really went away, and took its timer threads with it.
    EXPECT_EQ(::dlopen(TK_UTILS_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(inside.load(), 0);
    EXPECT_EQ(threadCount(), threadsBefore);
    const int atUnload = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks.load(), atUnload);
}

}  // namespace
