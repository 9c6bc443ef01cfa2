#include "ui/window/rightwidget.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include "ui/window/controlwidget.h"
#include "ui/window/controlwordwidget.h"
#include "ui/window/infowidget.h"
#include "ui_rightwidget.h"

RightWidget::RightWidget(QWidget* parent) : QWidget(parent), ui(new Ui::RightWidget) {
    ui->setupUi(this);
    // The panels scroll when the window is shorter than they are; their width always fits.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("rightScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->rLayout->addWidget(scroll);
    m_splitter = new QSplitter(Qt::Vertical);
    scroll->setWidget(m_splitter);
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
    scroll->verticalScrollBar()->ensurePolished();
    const int content = qMax(360, m_splitter->minimumSizeHint().width());
    setMinimumWidth(content + scroll->verticalScrollBar()->sizeHint().width());
}

QSize RightWidget::sizeHint() const {
    return QSize(minimumWidth(), QWidget::sizeHint().height());
}

RightWidget::~RightWidget() {
    delete ui;
}
