// The program's start with FIFOs where its lists are read from (config/custom_paras.ini and
// DefaultSDOConfig.ini): the lists start empty without waiting on them, the log names each file, and
// adding a custom parameter leaves the FIFO in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "paramscore.h"
#include "tk_log/LOG_Helper.h"
#include "ui/debug/modelforsdodebug.h"
#include "ui/ui_parasallwidget/paramsmodel.h"

using namespace paramstest;

namespace {

using namespace std::chrono_literals;

// Lets readers waiting on the FIFOs go (a writer opens and closes each) once 20 s have passed without
// finish(); finish() tells whether it had to.
class FifoWatchdog {
public:
    explicit FifoWatchdog(QStringList fifos) : m_fifos(std::move(fifos)), m_thread([this] { watch(); }) {}
    ~FifoWatchdog() { finish(); }
    bool finish() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
        return m_released;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_wake.wait_for(lock, 20s, [this] { return m_done; })) return;
        m_released = true;
        while (!m_wake.wait_for(lock, 10ms, [this] { return m_done; })) {
            for (const QString& fifo : m_fifos) {
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        }
    }

    const QStringList m_fifos;
    std::mutex m_lock;  // guards m_done
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_released{false};
    std::thread m_thread;  // last: starts once the members above exist
};

}  // namespace

TEST(StartLists, FifosInPlaceOfTheListsDoNotHoldTheStart) {
    const QString custom = appDir().filePath("config/custom_paras.ini");
    const QString commands = appDir().filePath("DefaultSDOConfig.ini");
    ASSERT_TRUE(QDir().mkpath(appDir().filePath("config")));
    for (const QString& fifo : {custom, commands})
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << fifo.toStdString();

    tk_log::Capture log;
    FifoWatchdog watchdog({custom, commands});
    startCore();
    ParamsModel& params = ParamsModel::instance();
    ModelForSDODebug& list = ModelForSDODebug::instance();
    EXPECT_FALSE(watchdog.finish()) << "the start waited on a FIFO";

    EXPECT_TRUE(params.customList.isEmpty());
    EXPECT_EQ(list.rowCount(), 0);
    for (const QString& fifo : {custom, commands}) {
        const std::string reason =
            QString::fromUtf8("\"%1\"不是普通文件").arg(QDir::toNativeSeparators(fifo)).toStdString();
        EXPECT_TRUE(log.containsText(reason)) << reason;
    }

    // The refused file is not written over when the list changes.
    FifoWatchdog saving({custom});
    params.addCustomPara(DictIndex(0x1017, 0));
    EXPECT_FALSE(saving.finish()) << "the save waited on the FIFO";
    EXPECT_TRUE(QFileInfo(custom).exists());
    EXPECT_FALSE(QFileInfo(custom).isFile());
}
