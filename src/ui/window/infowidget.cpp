#include "ui/window/infowidget.h"

#include <QHeaderView>

#include "ui/style/stylesheets.h"
#include "ui/window/modelformotorinfo.h"
#include "ui_infowidget.h"

InfoWidget::InfoWidget(QWidget* parent) : QWidget(parent), ui(new Ui::InfoWidget) {
    ui->setupUi(this);
    m_model = new ModelForMotorInfo(this);
    ui->tableView->setModel(m_model);
    ui->tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->tableView->horizontalHeader()->hide();
    ui->tableView->verticalHeader()->hide();
    ui->tableView->verticalHeader()->setDefaultSectionSize(25);
    ui->tableView->verticalHeader()->setMinimumSectionSize(25);
    ui->tableView->setSelectionMode(QAbstractItemView::NoSelection);
    ui->tableView->setShowGrid(false);
    // All seven rows stay visible.
    ui->tableView->setMinimumHeight(7 * 25 + 2 * ui->tableView->frameWidth());
    ui->tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

InfoWidget::~InfoWidget() {
    delete ui;
}

void InfoWidget::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    StyleSheets::paintBackground(this);
}
