#include "ui/window/mainwindow.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(tr("mondrex_veltrona_v1"));
    setWindowIcon(QIcon(":/icons/logo.png"));
}
