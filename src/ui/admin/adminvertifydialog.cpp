#include "ui/admin/adminvertifydialog.h"

#include <QMessageBox>

#include "manager/controlmanager.h"
#include "ui/admin/adminpassword.h"
#include "ui_adminvertifydialog.h"

AdminVertifyDialog::AdminVertifyDialog(QWidget* parent) : QDialog(parent), ui(new Ui::AdminVertifyDialog) {
    ui->setupUi(this);
}

AdminVertifyDialog::~AdminVertifyDialog() {
    delete ui;
}

void AdminVertifyDialog::on_btnSubmit_clicked() {
    // The whole text as typed: no trimming, case-sensitive.
    if (AdminPassword(ControlManager::instance().config()).check(ui->txtPswd->text())) {
        ui->txtPswd->clear();
        accept();
        return;
    }
    QMessageBox::warning(this, tr("提示"), tr("密码错误!"), QMessageBox::Yes, QMessageBox::NoButton);
}

void AdminVertifyDialog::on_btnCancel_clicked() {
    reject();
}
