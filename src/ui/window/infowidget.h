#pragma once

#include <QWidget>

namespace Ui {
class InfoWidget;
}
class ModelForMotorInfo;

// "状态显示": the identity table of the current node.
class InfoWidget : public QWidget {
    Q_OBJECT
public:
    explicit InfoWidget(QWidget* parent = nullptr);
    ~InfoWidget() override;

    ModelForMotorInfo* model() const { return m_model; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ui::InfoWidget* ui;
    ModelForMotorInfo* m_model;
};
