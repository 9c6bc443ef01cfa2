#include "ui/window/rightwidget.h"

#include <QSplitter>

#include "ui/window/controlwidget.h"
#include "ui/window/controlwordwidget.h"
#include "ui/window/infowidget.h"
#include "ui_rightwidget.h"

RightWidget::RightWidget(QWidget* parent) : QWidget(parent), ui(new Ui::RightWidget) {
    ui->setupUi(this);
    m_splitter = new QSplitter(Qt::Vertical, this);
    ui->rLayout->addWidget(m_splitter);
    m_info = new InfoWidget(this);
    m_controlWord = new ControlWordWidget(this);
    m_control = new ControlWidget(this);
    m_splitter->insertWidget(0, m_info);
    m_splitter->insertWidget(1, m_controlWord);
    m_splitter->insertWidget(2, m_control);
    // The control page takes the height the identity table and the controlword panel leave.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setStretchFactor(2, 1);
    m_splitter->setChildrenCollapsible(false);
    // Never narrower than the panels' content (button rows, bit boxes, the widest control page).
    ensurePolished();
    setMinimumWidth(qMax(360, m_splitter->minimumSizeHint().width()));
}

RightWidget::~RightWidget() {
    delete ui;
}
