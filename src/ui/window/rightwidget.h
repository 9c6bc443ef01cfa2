#pragma once

#include <QWidget>

namespace Ui {
class RightWidget;
}
class QSplitter;
class InfoWidget;
class ControlWordWidget;
class ControlWidget;

// The right-hand column of the main window, top to bottom: node identity and controlword panel, stacked
// in a vertical splitter whose handles cannot be moved inside a scroll area (a short window scrolls them
// instead of growing), and the control page, always shown whole below them.
class RightWidget : public QWidget {
    Q_OBJECT
public:
    explicit RightWidget(QWidget* parent = nullptr);
    ~RightWidget() override;

    InfoWidget* infoWidget() const { return m_info; }
    ControlWordWidget* controlWordWidget() const { return m_controlWord; }
    ControlWidget* controlWidget() const { return m_control; }

    // As wide as the panels need, so the pages get the rest of the window.
    QSize sizeHint() const override;

private:
    Ui::RightWidget* ui;
    QSplitter* m_splitter;
    InfoWidget* m_info;
    ControlWordWidget* m_controlWord;
    ControlWidget* m_control;
};
