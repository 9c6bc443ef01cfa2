// The administrator gate of the main window with product QX: the administration page is the sixth page,
// its button asks for the password once, a rejected dialog keeps the previous page, and an accepted one
// is remembered for the rest of the process. With TK_UI_SCREENSHOTS set it saves the window on the page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include "manager/controlmanager.h"
#include "messageboxcatcher.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"
#include "ui/admin/adminvertifydialog.h"
#include "ui/admin/adminwidget.h"
#include "ui/window/mainwindow.h"
#include "uitestsupport.h"

namespace {

// Answers every password dialog that opens: types the entries in order, then cancels or stops after the
// last entry (which then should be the right one).
class DialogDriver : public QObject {
public:
    DialogDriver() {
        connect(&m_timer, &QTimer::timeout, this, &DialogDriver::poll);
        m_timer.start(10);
    }
    void script(const QStringList& entries, bool cancelAtEnd) {
        m_entries = entries;
        m_cancel = cancelAtEnd;
    }
    int opened() const { return m_opened; }

private:
    void poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<AdminVertifyDialog*>(w);
            if (!dialog || !dialog->isVisible() || dialog->property("tkDriven").toBool()) continue;
            dialog->setProperty("tkDriven", true);
            ++m_opened;
            EXPECT_EQ(dialog->parentWidget(), nullptr);
            for (const QString& e : m_entries) {
                dialog->findChild<QLineEdit*>("txtPswd")->setText(e);
                dialog->findChild<QPushButton*>("btnSubmit")->click();
            }
            if (m_cancel) dialog->findChild<QPushButton*>("btnCancel")->click();
        }
    }
    QTimer m_timer;
    QStringList m_entries;
    bool m_cancel = true;
    int m_opened = 0;
};

QList<int> selectedIds(QButtonGroup* group) {
    QList<int> ids;
    for (QAbstractButton* b : group->buttons())
        if (b->property("selected").toBool()) ids << group->id(b);
    return ids;
}

}  // namespace

TEST(AdminGate, AskedOnceRememberedAndARejectionKeepsThePreviousPage) {
    uitest::startCore("simbus:admin-gate");
    ControlManager::instance().productManager()->setProduct(IProduct::QX);
    MessageBoxCatcher boxes;
    DialogDriver driver;

    MainWindow window;
    window.show();
    EXPECT_TRUE(window.windowTitle().startsWith("TavikCanOpenTool(QX)_V"));
    QButtonGroup* group = window.pageButtons();
    auto* stack = window.findChild<QStackedWidget*>("stackedWidget");
    auto* admin = window.findChild<QAbstractButton*>("btnAdmin");
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(stack->count(), 6);
    EXPECT_NE(qobject_cast<AdminWidget*>(stack->widget(5)), nullptr);
    EXPECT_EQ(group->id(admin), 5);
    EXPECT_FALSE(admin->isHidden());
    EXPECT_FALSE(MainWindow::adminVerified());

    // From the debug page: cancelled, after a wrong entry, then cancelled again without one.
    window.findChild<QAbstractButton*>("btnDebug")->click();
    EXPECT_EQ(window.currentPage(), 4);
    driver.script({"wrong"}, true);
    admin->click();
    EXPECT_EQ(driver.opened(), 1);
    EXPECT_EQ(boxes.texts(), QStringList{"密码错误!"});
    EXPECT_EQ(window.currentPage(), 4);
    EXPECT_EQ(selectedIds(group), QList<int>{4});
    driver.script({}, true);
    admin->click();
    EXPECT_EQ(driver.opened(), 2);
    EXPECT_EQ(window.currentPage(), 4);
    EXPECT_FALSE(MainWindow::adminVerified());

    // The right password opens the page and is remembered.
    driver.script({"Palk", "palk"}, false);
    admin->click();
    EXPECT_EQ(driver.opened(), 3);
    EXPECT_EQ(window.currentPage(), 5);
    EXPECT_EQ(selectedIds(group), QList<int>{5});
    EXPECT_TRUE(MainWindow::adminVerified());

    window.findChild<QAbstractButton*>("btnPlot")->click();
    EXPECT_EQ(window.currentPage(), 0);
    admin->click();
    EXPECT_EQ(driver.opened(), 3);
    EXPECT_EQ(window.currentPage(), 5);

    const QString dir = uitest::screenshotDir();
    if (!dir.isEmpty()) {
        window.resize(1366, 768);
        QApplication::processEvents();
        window.grab().save(dir + "/main_window_admin_page.png");
    }
}
