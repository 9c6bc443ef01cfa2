#pragma once

#include <QMainWindow>

namespace Ui {
class MainWindow;
}
class QAbstractButton;
class QButtonGroup;
class MenuBar;
class StatusBar;
class RightWidget;

// The one top-level window: menu bar on top, page buttons on the left, the page stack, the right-hand
// panel (identity, controlword, control page) and the status bar at the bottom.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // "TavikCanOpenTool(<product>)_V<yymmdd>" from a build date in the compiler's form ("Apr  2 2026").
    static QString titleFor(const QString& productName, const QString& buildDate);
    // The date this program was built, in the compiler's form; the title carries it.
    static QString buildDate();

    MenuBar* menuBarWidget() const { return m_menuBar; }
    StatusBar* statusBarWidget() const { return m_statusBar; }
    RightWidget* rightWidget() const { return m_rightWidget; }
    QButtonGroup* pageButtons() const { return m_pageButtons; }
    int currentPage() const;

    // Set once the administrator password was accepted; lives for the whole process.
    static bool adminVerified();

public slots:
    void changeCurrentOption(QAbstractButton* btn);
    void on_btnSetOriginalPoint_clicked();

private:
    QString windowTitleText() const;
    int productId() const;

    Ui::MainWindow* ui;
    MenuBar* m_menuBar = nullptr;
    StatusBar* m_statusBar = nullptr;
    RightWidget* m_rightWidget = nullptr;
    QButtonGroup* m_pageButtons = nullptr;
    QList<QWidget*> m_pages;
};
