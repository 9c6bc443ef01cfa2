#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QWidget>

#include "device/dictindex.h"

class QAction;
class QCheckBox;
class QHBoxLayout;
class QMenu;
class QPushButton;
class QTabWidget;
class ParamsView;

// What the three parameter pages share: the tab with the table, the row of buttons (read all, write,
// save to the drive's memory, hexadecimal values), the context menu with its one action.
class IParasWidget : public QWidget {
    Q_OBJECT
public:
    ParamsView* view() const { return tableView; }
    QAction* action() const { return m_action; }

public slots:
    void on_btnUpdate_clicked();
    void on_btnWrite_clicked();
    void on_btnSave_clicked();
    void on_cbxHex_stateChanged(int state);
    void menuSlot(QPoint point);
    void actionSlot(bool checked);

protected:
    IParasWidget(const QString& tabText, const QString& actionText, QWidget* parent);
    // Shows the model (steps common to every page) and applies the unchecked hexadecimal switch.
    void showModel(QAbstractItemModel* model);
    // The model row of a view index (through the page's proxy where it has one).
    virtual int modelRow(const QModelIndex& viewIndex) const { return viewIndex.row(); }
    virtual void actOn(const DictIndex& key) = 0;

    QTabWidget* tabWidget = nullptr;
    ParamsView* tableView = nullptr;
    QHBoxLayout* controls = nullptr;
    QPushButton* btnUpdate = nullptr;
    QPushButton* btnWrite = nullptr;
    QPushButton* btnSave = nullptr;
    QCheckBox* cbxHex = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_action = nullptr;
};
