#pragma once

#include <QDialog>

#include "device/deviceparams.h"

class QAbstractButton;
class QButtonGroup;

namespace Ui {
class ConnectDialog;
}

// "联机设置": working mode, PDO trigger way and sampling period, plot refresh and retention, dictionary
// read, adapter kind and bit rate. Confirming stores the choices, switches the working mode, opens the
// adapter and starts the node scan. The dialog always ends by closing itself (exec() gives Rejected).
class ConnectDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConnectDialog(QWidget* parent = nullptr);
    ~ConnectDialog() override;

public slots:
    void on_btnSubmit_clicked();
    void on_btnCancel_clicked();
    void updateCheckboxState(QAbstractButton* btn);

private:
    void loadSettings();
    DeviceParams deviceParams() const;

    Ui::ConnectDialog* ui;
    QButtonGroup* m_modeGroup;
    QButtonGroup* m_trigerGroup;
};
