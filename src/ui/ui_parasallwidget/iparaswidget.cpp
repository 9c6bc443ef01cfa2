#include "ui/ui_parasallwidget/iparaswidget.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "manager/controlmanager.h"
#include "motor/src/imotordebug.h"
#include "motor/src/imotormanager.h"
#include "ui/style/stylesheets.h"
#include "ui/ui_parasallwidget/paramsmodel.h"
#include "ui/ui_parasallwidget/paramsview.h"
#include "ui/ui_parasallwidget/simplehexdelegate.h"
#include "ui/window/runguard.h"

namespace {

const char* kButtonSheet =
    "QPushButton{background:rgb(80,95,105);color:rgb(255,255,255);border:1px solid rgb(50,65,75);"
    "padding:5px 10px 5px 10px;border-radius:5px;}"
    "QPushButton:hover{border:1px solid rgb(20,140,210);}"
    "QPushButton:pressed{background:rgb(25,35,45);border:1px solid rgb(20,140,210);}";

}  // namespace

IParasWidget::IParasWidget(const QString& tabText, const QString& actionText, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(QStringLiteral("Form"));
    setStyleSheet(QString::fromLatin1(kButtonSheet) + StyleSheets::darkTabs(QStringLiteral("rgb(80,95,105)"),
                                                                            QStringLiteral("rgb(20,100,160)"),
                                                                            StyleSheets::TabBorder::None));
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    auto* tab = new QWidget();
    auto* tabLayout = new QVBoxLayout(tab);
    tabLayout->setSpacing(0);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tableView = new ParamsView(tab);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->verticalHeader()->setDefaultSectionSize(25);
    tableView->verticalHeader()->setMinimumSectionSize(25);
    tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    tabLayout->addWidget(tableView);
    tabWidget->addTab(tab, tabText);
    outer->addWidget(tabWidget);

    controls = new QHBoxLayout();
    btnUpdate = new QPushButton(tr("刷新读取控制器参数"), this);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    btnWrite = new QPushButton(tr("写入电机"), this);
    btnWrite->setObjectName(QStringLiteral("btnWrite"));
    btnSave = new QPushButton(tr("保存至EEROM"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    cbxHex = new QCheckBox(tr("16进制"), this);
    cbxHex->setObjectName(QStringLiteral("cbxHex"));
    controls->addStretch();
    controls->addWidget(btnUpdate);
    controls->addStretch();
    controls->addWidget(btnWrite);
    controls->addStretch();
    controls->addWidget(btnSave);
    controls->addStretch();
    outer->addLayout(controls);

    m_menu = new QMenu(this);
    m_action = new QAction(actionText, this);
    m_menu->addAction(m_action);
    connect(m_action, &QAction::triggered, this, &IParasWidget::actionSlot);
    connect(tableView, &QWidget::customContextMenuRequested, this, &IParasWidget::menuSlot);
}

void IParasWidget::showModel(QAbstractItemModel* model) {
    tableView->setupModel(model);
    QMetaObject::connectSlotsByName(this);
    on_cbxHex_stateChanged(cbxHex->checkState());
}

void IParasWidget::on_btnUpdate_clicked() {
    ParamsModel::instance().readAll();
}

void IParasWidget::on_btnWrite_clicked() {
    ParamsModel& model = ParamsModel::instance();
    // Under a run, a changed value of an object that moves the zero, switches the mode of operation or
    // drives the state machine refuses the whole write.
    if (RunGuard::running()) {
        const QList<int> changed = model.changedRows();
        const bool touchesRun = std::any_of(changed.cbegin(), changed.cend(), [&](int row) {
            return RunGuard::touchesRun(uint16_t(model.keyAt(row).index));
        });
        if (touchesRun && RunGuard::refuse(this)) return;
    }
    model.writeChanged();
}

void IParasWidget::on_btnSave_clicked() {
    IMotorManager* motors = ControlManager::instance().motorManager();
    if (motors && motors->motorDebug()) motors->motorDebug()->saveParameters();
}

void IParasWidget::on_cbxHex_stateChanged(int /*state*/) {
    if (cbxHex->isChecked()) {
        tableView->setItemDelegateForColumn(3, new SimpleHexDelegate(this));
        tableView->setItemDelegateForColumn(4, new SimpleHexDelegate(this));
    } else {
        tableView->setItemDelegateForColumn(3, nullptr);
        tableView->setItemDelegateForColumn(4, nullptr);
    }
}

void IParasWidget::menuSlot(QPoint point) {
    if (!tableView->indexAt(point).isValid()) return;
    m_menu->exec(QCursor::pos());
}

void IParasWidget::actionSlot(bool /*checked*/) {
    const QModelIndex current = tableView->currentIndex();
    if (!current.isValid()) return;
    const int row = modelRow(current);
    if (row < 0) return;
    actOn(ParamsModel::instance().keyAt(row));
}
