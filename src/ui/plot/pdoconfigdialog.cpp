#include "ui/plot/pdoconfigdialog.h"

#include "ui/plot/pdoconfigitem.h"
#include "ui/style/screenfit.h"
#include "ui_pdoconfigdialog.h"

namespace {

constexpr int PdoCount = 4;

}  // namespace

PDOConfigDialog::PDOConfigDialog(QWidget* parent) : QDialog(parent), m_ui(new Ui::PDOConfigDialog) {
    m_ui->setupUi(this);
    setWindowTitle(tr("PDO配置"));
    for (int n = 0; n < PdoCount; ++n) {
        auto* item = new PDOConfigItem(n, this);
        m_ui->vLayout->addWidget(item);
        m_items.append(item);
    }
    // The form's four tables side by side are wider than many line PCs' screens.
    ScreenFit::boundToAvailable(this);
}

PDOConfigDialog::~PDOConfigDialog() {
    delete m_ui;
}
