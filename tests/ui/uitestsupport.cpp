/*
 * Starts the shared application core once per process, setting the program directory and bus in
 * the environment before init, and resolves the screenshot directory.
 */
#include "uitestsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>
#include <memory>

#include "manager/controlmanager.h"

namespace uitest {

QString startCore(const QString& bus) {
    static std::unique_ptr<QTemporaryDir> dir;
    // The static directory guards the set-up, so later calls skip init and return the same path.
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        ::setenv("TK_APP_DIR", dir->path().toUtf8().constData(), 1);
        ::setenv("VELTRONA_BUS", bus.toUtf8().constData(), 1);
        EXPECT_TRUE(ControlManager::instance().init());
    }
    return dir->path();
}

QString screenshotDir() {
    const QString dir = QString::fromLocal8Bit(qgetenv("TK_UI_SCREENSHOTS"));
    if (!dir.isEmpty()) QDir().mkpath(dir);
    return dir;
}

}  // namespace uitest
