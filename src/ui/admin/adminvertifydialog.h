#pragma once

#include <QDialog>

namespace Ui {
class AdminVertifyDialog;
}

// Asks for the administrator password before the administration page opens. Accepted on the first
// correct entry; a wrong entry shows "密码错误!" and keeps the dialog open; cancel or closing rejects.
// The name (and the files adminvertifydialog.*) is kept on purpose: the form and its callers use it.
class AdminVertifyDialog : public QDialog {
    Q_OBJECT
public:
    explicit AdminVertifyDialog(QWidget* parent = nullptr);
    ~AdminVertifyDialog() override;

public slots:
    void on_btnSubmit_clicked();
    void on_btnCancel_clicked();

private:
    Ui::AdminVertifyDialog* ui;
};
