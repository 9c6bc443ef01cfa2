#pragma once

#include <QWidget>
#include <cstdint>

#include "device/ishowiteminterface.h"

namespace Ui {
class ControlWordWidget;
}
class QCheckBox;

// "控制字": seven buttons that write the CiA 402 controlword of the current node, and the statusword
// (0x6041 of the local dictionary) as a hexadecimal number and sixteen bit boxes, refreshed as a live item.
class ControlWordWidget : public QWidget, public IShowItemInterface {
    Q_OBJECT
public:
    explicit ControlWordWidget(QWidget* parent = nullptr);
    ~ControlWordWidget() override;

    void refresh() override;
    void reset() override;

    // Shows one statusword: "0x<hex>" and the boxes of the bits that are set.
    void showStatusWord(uint16_t word);
    QString statusWordText() const;
    QCheckBox* bitBox(int bit) const;

public slots:
    void on_btnShutDown_clicked();
    void on_btnSwitchOn_clicked();
    void on_btnEnableOperation_clicked();
    void on_btnDisableVoltage_clicked();
    void on_btnHalt_clicked();
    void on_btnFaultReset_clicked();
    void on_btnQuickStop_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void sendControlword(uint16_t word);

    Ui::ControlWordWidget* ui;
    QList<QCheckBox*> m_bits;
};
