// The administrator password dialog: wrong entries are refused with the warning and can be corrected,
// the right one accepts, cancel and closing reject; the password setting holds a salted record, and the
// typed text reaches no log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "messageboxcatcher.h"
#include "tk_log/LOG_Helper.h"
#include "ui/admin/adminpassword.h"
#include "ui/admin/adminvertifydialog.h"
#include "uitestsupport.h"

namespace {

class PasswordDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { uitest::startCore("simbus:admin-password"); }
    void TearDown() override { config()->setValue(ConfigKey::AdminPassword, AdminPassword::defaultRecord()); }

    static IConfig* config() { return ControlManager::instance().config(); }

    QLineEdit* edit(QDialog& d) { return d.findChild<QLineEdit*>("txtPswd"); }
    QPushButton* button(QDialog& d, const char* name) { return d.findChild<QPushButton*>(name); }

    // Types `text` and presses the submit button; true when the dialog was accepted.
    bool submit(AdminVertifyDialog& dialog, const QString& text) {
        edit(dialog)->setText(text);
        button(dialog, "btnSubmit")->click();
        return dialog.result() == QDialog::Accepted && !dialog.isVisible();
    }

    MessageBoxCatcher boxes;
};

}  // namespace

TEST_F(PasswordDialog, FormShowsAMaskedEntryAndTwoButtons) {
    AdminVertifyDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "管理员验证");
    EXPECT_EQ(dialog.size(), QSize(259, 81));
    ASSERT_NE(edit(dialog), nullptr);
    EXPECT_EQ(edit(dialog)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(button(dialog, "btnSubmit")->text(), "确认");
    EXPECT_EQ(button(dialog, "btnCancel")->text(), "取消");
}

TEST_F(PasswordDialog, WrongEntriesAreRefusedUntilTheRightOne) {
    tk_log::Capture log;
    AdminVertifyDialog dialog;
    dialog.show();
    const QStringList wrong = {"", "palk ", " palk", "PALK", "Palk", "pal", "palkk"};
    for (const QString& text : wrong) {
        boxes.clear();
        EXPECT_FALSE(submit(dialog, text)) << text.toStdString();
        ASSERT_EQ(boxes.count(), 1) << text.toStdString();
        EXPECT_EQ(boxes.at(0).title, "提示");
        EXPECT_EQ(boxes.at(0).text, "密码错误!");
        EXPECT_EQ(boxes.at(0).icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
        // The dialog stays with the typed text unchanged.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(edit(dialog)->text(), text);
    }
    boxes.clear();
    EXPECT_TRUE(submit(dialog, "palk"));
    EXPECT_EQ(boxes.count(), 0);
    for (const tk_log::Record& r : log.records()) {
        EXPECT_EQ(r.message.find("palk"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("PALK"), std::string::npos) << r.message;
    }
}

TEST_F(PasswordDialog, ModalRunReturnsAcceptedOrRejected) {
    struct Case {
        QStringList entries;  // submitted in order
        const char* finish;   // "cancel", "close", "escape" or nullptr (the last entry accepts)
        int result;
    };
    const QList<Case> cases = {
        {{"palk"}, nullptr, QDialog::Accepted}, {{"x", "PALK", "palk"}, nullptr, QDialog::Accepted},
        {{}, "cancel", QDialog::Rejected},      {{"x", "y", "palk "}, "cancel", QDialog::Rejected},
        {{"x"}, "close", QDialog::Rejected},    {{"x"}, "escape", QDialog::Rejected},
    };
    for (const Case& c : cases) {
        AdminVertifyDialog dialog;
        QTimer::singleShot(0, &dialog, [&] {
            for (const QString& e : c.entries) {
                edit(dialog)->setText(e);
                button(dialog, "btnSubmit")->click();
            }
            if (!c.finish) return;
            if (QString(c.finish) == "cancel") button(dialog, "btnCancel")->click();
            if (QString(c.finish) == "close") dialog.close();
            if (QString(c.finish) == "escape") {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&dialog, &esc);
            }
        });
        EXPECT_EQ(dialog.exec(), c.result) << c.entries.join('|').toStdString();
    }
}

TEST_F(PasswordDialog, TheSettingHoldsASaltedRecord) {
    // Two records of one password differ by their salt; both match it and nothing else.
    const QString a = AdminPassword::makeRecord("veltrona-2", 2000);
    const QString b = AdminPassword::makeRecord("veltrona-2", 2000);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith("pbkdf2-sha256$2000$"));
    EXPECT_FALSE(a.contains("veltrona-2"));
    EXPECT_TRUE(AdminPassword::matches(a, "veltrona-2"));
    EXPECT_TRUE(AdminPassword::matches(b, "veltrona-2"));
    EXPECT_FALSE(AdminPassword::matches(a, "veltrona-3"));
    // The default record is that of the factory password.
    EXPECT_TRUE(AdminPassword::matches(AdminPassword::defaultRecord(), "palk"));

    AdminVertifyDialog dialog;
    dialog.show();
    config()->setValue(ConfigKey::AdminPassword, a);
    EXPECT_FALSE(submit(dialog, "palk"));
    EXPECT_TRUE(submit(dialog, "veltrona-2"));

    // A setting that is no valid record lets nobody in, not even with its own text.
    const QStringList malformed = {"palk", "pbkdf2-sha256$100$00112233445566778899$00", "",
                                   AdminPassword::defaultRecord().replace("$100000$", "$99999999999$"),
                                   AdminPassword::defaultRecord().left(40)};
    for (const QString& record : malformed) {
        config()->setValue(ConfigKey::AdminPassword, record);
        EXPECT_FALSE(AdminPassword(config()).check("palk")) << record.toStdString();
        EXPECT_FALSE(AdminPassword(config()).check(record)) << record.toStdString();
    }
}
