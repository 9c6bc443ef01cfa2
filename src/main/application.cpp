#include "main/application.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTranslator>

#include "manager/applog.h"
#include "manager/apppaths.h"
#include "manager/controlmanager.h"
#include "ui/window/connectdialog.h"
#include "ui/window/mainwindow.h"

int runApplication(int argc, char** argv) {
    APP_LOG(2) << "welcome!";

    QApplication app(argc, argv);

    QTranslator translator;
    if (translator.load(AppPaths::programDir() + "/translations/" + "tavik_veltrona_zh.qm")) {
        app.installTranslator(&translator);
    }

    QFile style(":/style.qss");
    if (style.open(QIODevice::ReadOnly)) {
        app.setStyleSheet(QString::fromUtf8(style.readAll()));
    }

    ControlManager& core = ControlManager::instance();
    if (!core.init()) {
        QMessageBox::warning(nullptr, QObject::tr("提示"), QObject::tr("初始化失败!请重新启动应用程序!"),
                             QMessageBox::Yes, QMessageBox::NoButton);
        return -1;
    }

    int rc = 0;
    {
        // The dialog's result is not looked at: a cancelled dialog leaves the adapter closed until the
        // operator opens it from the menu bar. The window is destroyed before the dialog.
        ConnectDialog dialog;
        dialog.exec();

        MainWindow window;
        window.showMaximized();
        rc = app.exec();
    }
    // The pages (and their sampling) are gone; the managers end while the application still exists:
    // the motion is stopped, the recording's last rows written and the adapter closed.
    core.deinit();
    return rc;
}
