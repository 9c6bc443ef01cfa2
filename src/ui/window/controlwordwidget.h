#pragma once

#include <QWidget>
#include <cstdint>

#include "device/ishowiteminterface.h"

namespace Ui {
class ControlWordWidget;
}
class QCheckBox;

class StatusWordReader;

// "控制字": seven buttons that write the CiA 402 controlword of the current node, and the statusword
// (0x6041) as a hexadecimal number and sixteen bit boxes, refreshed as a live item. The statusword shown
// is always a current one of the chosen node: the local dictionary's while the node's PDOs keep bringing
// it, else the node's own, read over SDO off the GUI thread at each refresh (never in the listen-only
// working mode, which sends no requests); when neither can be had the panel shows "----".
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

    // The local statusword counts as current while a PDO brought it within this many milliseconds.
    static constexpr qint64 PdoFreshMs = 1000;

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
    // The node's answer to a read asked for at a refresh.
    void onStatusWordRead(int node, bool ok, quint16 word);

    Ui::ControlWordWidget* ui;
    QList<QCheckBox*> m_bits;
    StatusWordReader* m_reader;  // child
    // Counts the resets: an answer to a read asked for before the latest reset is not shown.
    quint64 m_resets = 0;
    quint64 m_resetsAtRequest = 0;
    // The node chosen at the last refresh, whose statusword the panel shows (-1: none).
    int m_shownNode = -1;
};
