#pragma once

#include <QMenuBar>
#include <QProgressDialog>

namespace Ui {
class MenuBar;
}
class ShowItemForErr;

// The strip across the top of the main window: opens and closes the adapter, scans for nodes with a
// progress window, chooses the current node, switches the holding brake and shows the drive's error
// code. While a control mode runs, the node choice, the scan and the close are refused.
class MenuBar : public QMenuBar {
    Q_OBJECT
public:
    explicit MenuBar(QWidget* parent = nullptr);
    ~MenuBar() override;

    QProgressDialog& progressDialog() { return m_progress; }
    ShowItemForErr* errorItem() const { return m_errItem; }

public slots:
    void updateConnectState();
    void updateIdList();
    void on_btnConnect_clicked();
    void on_btnScan_clicked();
    void on_cbxID_activated(int index);
    void on_btnClose_clicked();
    void on_btnOpenBrake_clicked();
    void on_btnCloseBrake_clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onScanFinished();
    // Refuses an action that would pull the running mode's node away; true when refused.
    bool refuseWhileRunning();
    void writeBrake(uint8_t value, const QString& failText);
    void notice(const QString& text);

    Ui::MenuBar* ui;
    QProgressDialog m_progress;
    ShowItemForErr* m_errItem;
};
