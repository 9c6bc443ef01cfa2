#include "ui/window/currentpagesize.h"

#include <QStackedWidget>

namespace {

void sizeToCurrentPage(QStackedWidget* stack) {
    for (int i = 0; i < stack->count(); ++i) {
        QWidget* page = stack->widget(i);
        if (i == stack->currentIndex())
            page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        else
            page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
    stack->updateGeometry();
}

}  // namespace

namespace CurrentPageSize {

void follow(QStackedWidget* stack) {
    QObject::connect(stack, &QStackedWidget::currentChanged, stack, [stack] { sizeToCurrentPage(stack); });
    sizeToCurrentPage(stack);
}

}  // namespace CurrentPageSize
