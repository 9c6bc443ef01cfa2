#include <gtest/gtest.h>

#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>

#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "messageboxcatcher.h"

namespace {

// Points the program directory at a fresh temporary folder for the lifetime of the object.
struct ScopedAppDir {
    QTemporaryDir dir;
    ScopedAppDir() { qputenv("TK_APP_DIR", dir.path().toUtf8()); }
    ~ScopedAppDir() { qunsetenv("TK_APP_DIR"); }
};

}  // namespace

TEST(Config, MissingFileReadsAsDefaults) {
    ScopedAppDir app;
    IConfig config;
    EXPECT_EQ(config.value(ConfigKey::ConnectDeviceType, 11).toInt(), 11);
    EXPECT_EQ(config.value(ConfigKey::ConnectBaundRate, 1000).toInt(), 1000);
    EXPECT_FALSE(config.value(ConfigKey::PpTargetPos).isValid());
    EXPECT_FALSE(QFile::exists(app.dir.path() + "/config/global.ini"));
}

TEST(Config, ValuesSurviveAReopenAndLandInTheirGroups) {
    ScopedAppDir app;
    {
        IConfig config;
        config.setValue(ConfigKey::ConnectBaundRate, 500);
        config.setValue(ConfigKey::PdoTrigerWay, 0);
        config.setValue(ConfigKey::PvIsLoop, true);
        config.setValue(ConfigKey::PpIsLoop, false);
        config.setValue(ConfigKey::MitIsLoop, true);
        config.setValue(ConfigKey::CspTargetPos, -123456);
    }
    IConfig again;
    EXPECT_EQ(again.value(ConfigKey::ConnectBaundRate, 1000).toInt(), 500);
    EXPECT_EQ(again.value(ConfigKey::PdoTrigerWay, 1).toInt(), 0);
    EXPECT_TRUE(again.value(ConfigKey::PvIsLoop).toBool());
    EXPECT_FALSE(again.value(ConfigKey::PpIsLoop).toBool());
    EXPECT_TRUE(again.value(ConfigKey::MitIsLoop).toBool());
    EXPECT_EQ(again.value(ConfigKey::CspTargetPos).toInt(), -123456);
    // Case matters: "PV/isLoop" is not "PV/IsLoop".
    EXPECT_FALSE(again.value("PV/IsLoop").isValid());

    QFile f(app.dir.path() + "/config/global.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("[Connect]\nBaundRate=500")) << text.toStdString();
    EXPECT_TRUE(text.contains("[PDO]\nTrigerWay=0")) << text.toStdString();
    EXPECT_TRUE(text.contains("[CSP]\nTargetPos=-123456")) << text.toStdString();
}

TEST(Config, KeysAreSpelledAsTheFileFormatHasThem) {
    const QMap<QString, QString> table = {
        {ConfigKey::ConnectDeviceType, "Connect/DeviceType"},
        {ConfigKey::ConnectBaundRate, "Connect/BaundRate"},
        {ConfigKey::PdoSamplingPeriod, "PDO/SamplingPeriod"},
        {ConfigKey::PdoTrigerWay, "PDO/TrigerWay"},
        {ConfigKey::PlotCursor, "Plot/Cursor"},
        {ConfigKey::PlotFlushInterval, "Plot/FlushInterval"},
        {ConfigKey::PlotRetentionTime, "Plot/RetentionTime"},
        {ConfigKey::SdoParasIsReadDict, "SDOParas/IsReadDict"},
        {ConfigKey::MitProtocol, "Mit/Protocol"},
        {ConfigKey::PpIdImediately, "PP/IdImediately"},
        {ConfigKey::LppLoopCnt, "LPP/LoopCnt"},
        {ConfigKey::IpStragety, "IP/Stragety"},
        {ConfigKey::CspHZ, "CSP/HZ"},
        {ConfigKey::LmitKD2, "LMIT/KD2"},
        {ConfigKey::MitIsLoop, "MIT?isLoop"},
        {ConfigKey::PvIsLoop, "PV/isLoop"},
        {ConfigKey::ConfigLastOpenParamsCheckPath, "Config/LastOpenParamsCheckPath"},
    };
    for (auto it = table.begin(); it != table.end(); ++it) EXPECT_EQ(it.key(), it.value());
    EXPECT_EQ(DataTypes::Codes, (QList<int>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(DataTypes::Names.value(8), "real32");
    EXPECT_EQ(DataTypes::Names.value(2), "int8");
}

TEST(ControlManager, TwoErrorsInQuickSuccessionGiveTwoBoxesOneAfterTheOther) {
    MessageBoxCatcher boxes;
    ControlManager& core = ControlManager::instance();
    QMetaObject::invokeMethod(&core, "handleError", Qt::QueuedConnection, Q_ARG(QString, "第一"));
    QMetaObject::invokeMethod(&core, "handleError", Qt::QueuedConnection, Q_ARG(QString, "第二"));
    ASSERT_TRUE(boxes.waitForCount(2));
    EXPECT_EQ(boxes.texts(), (QStringList{"第一", "第二"}));
    EXPECT_EQ(boxes.maxOpenAtOnce(), 1);
    for (const auto& box : boxes.boxes()) {
        EXPECT_EQ(box.title, "提示");
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
        EXPECT_EQ(box.defaultButton, QMessageBox::NoButton);
    }
}
