#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

#include "childrun.h"

#ifndef STARTUP_CHILD
#error STARTUP_CHILD must name the child program
#endif

namespace {

ChildResult runChild(const QStringList& args, const QString& appDir) {
    return runChild(STARTUP_CHILD, args, appDir, 60000);
}

}  // namespace

TEST(Startup, FailedInitOfTheThirdManagerWarnsAndExitsWithMinusOneWithoutCrashing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ChildResult r = runChild({"fail", "2"}, dir.path());
    ASSERT_FALSE(r.crashed) << r.out.toStdString();
    EXPECT_EQ(r.exitCode, 255);  // -1 as the process sees it
    // Config and products initialised; the recorder failed; the rest were created but left alone.
    EXPECT_TRUE(r.out.contains("initialised=2")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("created=all")) << r.out.toStdString();
    const QString expected =
        QString("box title=提示 text=初始化失败!请重新启动应用程序! buttons=%1 default=0")
            .arg(static_cast<int>(QMessageBox::Yes));
    EXPECT_TRUE(r.out.contains(expected)) << r.out.toStdString();
    EXPECT_EQ(r.out.count("box title="), 1);
    EXPECT_TRUE(QDir(dir.path()).entryList({"CrashDump_*"}).isEmpty());
}

TEST(Startup, FailureAtAnyPositionEndsCleanly) {
    for (int position : {0, 3, 8}) {
        QTemporaryDir dir;
        ChildResult r = runChild({"fail", QString::number(position)}, dir.path());
        EXPECT_FALSE(r.crashed) << "position " << position;
        EXPECT_EQ(r.exitCode, 255) << "position " << position;
        EXPECT_TRUE(r.out.contains(QString("initialised=%1").arg(position))) << r.out.toStdString();
    }
}

TEST(Startup, SuccessfulStartShowsTheMainWindowWithoutTranslationOrSettingsFiles) {
    QTemporaryDir dir;  // no translations/, no config/: both are optional
    ChildResult r = runChild({"ok"}, dir.path());
    ASSERT_FALSE(r.crashed) << r.out.toStdString();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("initialised=9")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("box title=")) << r.out.toStdString();
}
