#include "ui/window/rightwidget.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include "ui/window/controlwidget.h"
#include "ui/window/controlwordwidget.h"
#include "ui/window/infowidget.h"
#include "ui_rightwidget.h"

RightWidget::RightWidget(QWidget* parent) : QWidget(parent), ui(new Ui::RightWidget) {
    ui->setupUi(this);
    // The identity and controlword panels scroll when the window is shorter than they are; the control
    // page below them always shows whole, so its start and stop button is never scrolled away.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("rightScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->rLayout->addWidget(scroll, 1);
    // The panels keep their own height; a taller column leaves its room below them.
    auto* panels = new QWidget();
    auto* panelsLayout = new QVBoxLayout(panels);
    panelsLayout->setContentsMargins(0, 0, 0, 0);
    panelsLayout->setSpacing(0);
    m_splitter = new QSplitter(Qt::Vertical, panels);
    panelsLayout->addWidget(m_splitter);
    panelsLayout->addStretch(1);
    scroll->setWidget(panels);
    m_info = new InfoWidget(this);
    m_controlWord = new ControlWordWidget(this);
    m_control = new ControlWidget(this);
    m_splitter->insertWidget(0, m_info);
    m_splitter->insertWidget(1, m_controlWord);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setChildrenCollapsible(false);
    // As tall as its tallest mode page, whichever page shows: the mode selector and the start and stop
    // button keep their places when the mode page changes, so a second click where one of them was
    // never lands on another control. The panels above get the rest.
    m_control->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    ui->rLayout->addWidget(m_control, 0);
    // Never narrower than the panels' content (button rows, bit boxes, the widest control page).
    ensurePolished();
    scroll->verticalScrollBar()->ensurePolished();
    const int panelsWidth =
        m_splitter->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width();
    setMinimumWidth(qMax(360, qMax(panelsWidth, m_control->minimumSizeHint().width())));
}

QSize RightWidget::sizeHint() const {
    return QSize(minimumWidth(), QWidget::sizeHint().height());
}

RightWidget::~RightWidget() {
    delete ui;
}
