#include "ui/style/screenfit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ScreenFit {

void boundToAvailable(QWidget* window) {
    QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    window->resize(window->size().boundedTo(screen->availableGeometry().size()));
}

}  // namespace ScreenFit
