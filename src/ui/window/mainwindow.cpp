#include "ui/window/mainwindow.h"

#include <QButtonGroup>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include "manager/controlmanager.h"
#include "motor/src/imotordebug.h"
#include "motor/src/imotormanager.h"
#include "motor/src/nodeid.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"
#include "ui/admin/adminvertifydialog.h"
#include "ui/admin/adminwidget.h"
#include "ui/debug/debugwidget.h"
#include "ui/plot/plotwidget.h"
#include "ui/style/screenfit.h"
#include "ui/style/stylesheets.h"
#include "ui/ui_parasallwidget/allparaswidget.h"
#include "ui/ui_parasallwidget/basicparaswidget.h"
#include "ui/ui_parasallwidget/customparaswidget.h"
#include "ui/window/currentpagesize.h"
#include "ui/window/menubar.h"
#include "ui/window/rightwidget.h"
#include "ui/window/runguard.h"
#include "ui/window/statusbar.h"
#include "ui_mainwindow.h"

namespace {

// Set the first time the administrator password dialog is accepted; never reset.
bool s_adminVerified = false;

}  // namespace

bool MainWindow::adminVerified() {
    return s_adminVerified;
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow) {
    ui->setupUi(this);
    // Never larger than the screen at the start, also where the window is not shown maximised.
    ScreenFit::boundToAvailable(this);
    setWindowTitle(windowTitleText());

    m_menuBar = new MenuBar(this);
    ui->menuLayout->addWidget(m_menuBar);

    m_rightWidget = new RightWidget(this);
    ui->infoLayout->addWidget(m_rightWidget);
    // The splitter may not squeeze the panel below what its content needs.
    ui->infoWidget->setMinimumWidth(qMax(350, ui->infoLayout->minimumSize().width()));

    const int product = productId();
    // Pages in button order: plot, basic parameters, all parameters, custom parameters, debug and, for
    // product 0 only, administration.
    m_pages << new PlotWidget(this) << new BasicParasWidget(this) << new AllParasWidget(this)
            << new CustomParasWidget(this) << new DebugWidget(this);
    if (product == IProduct::QX) m_pages << new AdminWidget(this);

    m_statusBar = new StatusBar(this);

    for (QWidget* page : m_pages) ui->stackedWidget->addWidget(page);

    ui->btnTwoMotorCtl->hide();
    if (product == IProduct::QXW || product == IProduct::VZ) ui->btnAdmin->hide();

    // The live labels of a working mode with many objects are wider than a small screen: they scroll
    // sideways in the status bar instead of widening the window. The bar's height never changes, so
    // the panels above it stay where they are whether the labels scroll or not: the scroll bar sits at
    // the right end of the labels' row, shown only while they do not fit.
    auto* statusScroll = new QScrollArea(ui->statusBarWidget);
    statusScroll->setObjectName(QStringLiteral("statusBarScroll"));
    statusScroll->setFrameShape(QFrame::NoFrame);
    statusScroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget{background:transparent;}"));
    statusScroll->setWidgetResizable(true);
    statusScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    statusScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    statusScroll->setWidget(m_statusBar);
    ui->statusBarLayout->addWidget(statusScroll, 1);
    auto* statusScrollBar = new QScrollBar(Qt::Horizontal, ui->statusBarWidget);
    statusScrollBar->setObjectName(QStringLiteral("statusBarScrollBar"));
    statusScrollBar->setFixedWidth(160);
    statusScrollBar->setSingleStep(20);
    statusScrollBar->hide();
    ui->statusBarLayout->addWidget(statusScrollBar, 0, Qt::AlignVCenter);
    ui->statusBarLayout->addSpacing(6);
    // Showing the bar narrows the labels' room, which only widens the range: it never hides again
    // until the labels fit the narrower room. The bar follows the scroll area's own range once the
    // scroll area is done: shown from within its update, it would lay the strip out anew there and
    // leave the range of the wider room.
    QScrollBar* labelsBar = statusScroll->horizontalScrollBar();
    connect(
        labelsBar, &QScrollBar::rangeChanged, statusScrollBar,
        [statusScroll, labelsBar, statusScrollBar] {
            statusScrollBar->setRange(labelsBar->minimum(), labelsBar->maximum());
            statusScrollBar->setPageStep(statusScroll->viewport()->width());
            statusScrollBar->setVisible(labelsBar->maximum() > labelsBar->minimum());
        },
        Qt::QueuedConnection);
    connect(labelsBar, &QScrollBar::valueChanged, statusScrollBar, &QScrollBar::setValue);
    connect(statusScrollBar, &QScrollBar::valueChanged, labelsBar, &QScrollBar::setValue);

    m_pageButtons = new QButtonGroup(this);
    m_pageButtons->addButton(ui->btnPlot, 0);
    m_pageButtons->addButton(ui->btnParas, 1);
    m_pageButtons->addButton(ui->btnLoad, 2);
    m_pageButtons->addButton(ui->btnCustomParas, 3);
    m_pageButtons->addButton(ui->btnDebug, 4);
    if (product == IProduct::QX) m_pageButtons->addButton(ui->btnAdmin, 5);
    connect(m_pageButtons, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &MainWindow::changeCurrentOption);

    // One wide page does not widen the window for all; a page larger than the room left scrolls inside
    // the page area.
    CurrentPageSize::follow(ui->stackedWidget);
    // The page area first among the splitter's children again (the splitter raises the widgets it is
    // given), so a search of the window meets the page stack before the control page's own stack.
    ui->pageScrollArea->lower();

    ui->splitter->setStretchFactor(0, 999);
    ui->splitter->setStretchFactor(1, 0);

    changeCurrentOption(ui->btnPlot);
}

MainWindow::~MainWindow() {
    delete ui;
}

int MainWindow::productId() const {
    IProductManager* pm = ControlManager::instance().productManager();
    return pm && pm->product() ? pm->product()->id() : IProduct::VZ;
}

int MainWindow::currentPage() const {
    return ui->stackedWidget->currentIndex();
}

void MainWindow::changeCurrentOption(QAbstractButton* btn) {
    const int id = m_pageButtons->id(btn);
    if (id < 0) return;
    if (productId() == IProduct::QX && id == 5 && !s_adminVerified) {
        // A rejected dialog leaves the page and the selection as they were.
        AdminVertifyDialog dialog;
        if (dialog.exec() != QDialog::Accepted) return;
        s_adminVerified = true;
    }
    for (QAbstractButton* b : m_pageButtons->buttons())
        b->setProperty("selected", m_pageButtons->id(b) == id);
    StyleSheets::reapply(ui->btnsWidget);
    ui->stackedWidget->setCurrentIndex(id);
}

QString MainWindow::titleFor(const QString& productName, const QString& buildDate) {
    static const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QStringList parts = buildDate.split(' ', Qt::SkipEmptyParts);
    const QString head = QString("TavikCanOpenTool(%1)_V").arg(productName);
    if (parts.size() != 3) return head + "000000";
    const int month = months.indexOf(parts.at(0)) + 1;
    const int year = parts.at(2).toInt() % 100;
    const int day = parts.at(1).toInt();
    return head + QString("%1%2%3")
                      .arg(year, 2, 10, QLatin1Char('0'))
                      .arg(month, 2, 10, QLatin1Char('0'))
                      .arg(day, 2, 10, QLatin1Char('0'));
}

QString MainWindow::windowTitleText() const {
    IProductManager* pm = ControlManager::instance().productManager();
    const QString name = pm && pm->product() ? pm->product()->name() : QString();
    return titleFor(name, buildDate());
}

QString MainWindow::buildDate() {
    return QString::fromLatin1(__DATE__);
}

void MainWindow::on_btnSetOriginalPoint_clicked() {
    // The running mode's set-points refer to the present zero; moving it under them would make the next
    // set-point a jump.
    if (RunGuard::refuse(this)) return;
    IMotorManager* mm = ControlManager::instance().motorManager();
    const int node = mm ? mm->currentId() : -1;
    if (!mm || !NodeId::isValid(node) || !mm->motorDebug()) {
        QMessageBox::warning(this, tr("提示"), tr("请先选择电机!"), QMessageBox::Yes, QMessageBox::NoButton);
        return;
    }
    const auto answer =
        QMessageBox::question(this, tr("提示"), tr("确定将电机%1的当前位置设置为零点吗?").arg(node),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    if (RunGuard::refuse(this)) return;  // a run may have started while the question was open

    QString note;
    if (mm->motorDebug()->setOrigin(note)) {
        QString text = tr("写入成功!");
        if (!note.isEmpty()) text += QString("(%1)").arg(note);
        QMessageBox::information(this, tr("提示"), text, QMessageBox::Yes, QMessageBox::NoButton);
    } else {
        QMessageBox::warning(this, tr("提示"), tr("写入失败!"), QMessageBox::Yes, QMessageBox::NoButton);
    }
}
