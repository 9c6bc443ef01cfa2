#include "ui/style/stylesheets.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace StyleSheets {

void reapply(QWidget* widget) {
    const QString sheet = widget->styleSheet();
    widget->setStyleSheet(QString());
    widget->setStyleSheet(sheet);
}

void paintBackground(QWidget* widget) {
    QStyleOption option;
    option.initFrom(widget);
    QPainter painter(widget);
    widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}

QString darkTabs(const QString& selectedBackground, const QString& selectedLine, TabBorder border) {
    const bool borderless = border == TabBorder::None;
    const QString noBorder = borderless ? QStringLiteral("border:none;") : QString();
    return QStringLiteral(
               "QTabWidget::pane{border:1px solid rgb(50,65,75);background:rgb(25,35,45);}"
               "%1"
               "QTabBar::tab{background:rgb(50,65,75);color:rgb(255,255,255);%2border-top-left-radius:4px;"
               "border-top-right-radius:4px;min-width:62px;padding-top:3px;padding-bottom:3px;margin-right:"
               "1px;}"
               "QTabBar::tab:hover{border:1px solid rgb(20,140,210);border-bottom:3px solid rgb(20,140,210);}"
               "QTabBar::tab:selected{%2background:%3;border-bottom:3px solid %4;}"
               "QTabBar::tab:!selected{margin-top:2px;}")
        .arg(borderless ? QStringLiteral("QTabWidget::tab-bar{left:2px;}") : QString(), noBorder,
             selectedBackground, selectedLine);
}

}  // namespace StyleSheets
