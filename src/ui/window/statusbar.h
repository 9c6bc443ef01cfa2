#pragma once

#include <QList>
#include <QStatusBar>

class QLabel;
class IType;
class IShowItemInterface;
struct PdoMapping;

// The bar at the bottom of the main window: device state, working mode, control mode and control
// state, then one live label per object that the current working mode maps into a PDO.
class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    // A live label of the type's value type for the mapping, without parent; none for a type without one.
    static IShowItemInterface* createItem(const IType* type, const PdoMapping& mapping);

    QLabel* connectionLabel() const { return m_connection; }
    QLabel* workingModeLabel() const { return m_workingMode; }
    QLabel* ctlModeLabel() const { return m_ctlMode; }
    QLabel* ctlStateLabel() const { return m_ctlState; }
    const QList<IShowItemInterface*>& liveItems() const { return m_items; }

public slots:
    void updateConnectState();
    void updateWorkingMode();
    void updateCtlState();
    void updateShowItem();

private:
    void clearItems();
    bool isConnected() const;

    QLabel* m_connection;
    QLabel* m_workingMode;
    QLabel* m_ctlMode;
    QLabel* m_ctlState;
    QList<IShowItemInterface*> m_items;  // owned; unregistered before deletion
};
