#pragma once

#include <QString>
#include <QVariantMap>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLineEdit;

namespace Ui {
class ControlWidget;
}

// The control page "基本模式": eight control-mode pages whose set-points are turned into a parameter map
// keyed by the mode's settings keys and handed to IMotorControl to start, update or stop the motion.
// Every field must parse as a number within its range; otherwise the request is refused with a message
// naming the field and nothing is sent.
class ControlWidget : public QWidget {
    Q_OBJECT
public:
    explicit ControlWidget(QWidget* parent = nullptr);
    ~ControlWidget() override;

    // The map and control-mode type of the page shown. False with a message naming the first field that
    // does not parse or is out of range; the map is then incomplete and must not be sent.
    bool buildParams(QVariantMap& params, int& type, QString& error) const;
    // True while the control state is Run or Update.
    bool isRunning() const { return m_isRunning; }

public slots:
    void on_cbxMode_currentIndexChanged(int index);
    void on_btnSend_clicked();
    void on_btnUpdate_clicked();
    void updateControlState();
    void on_cbxPPLoop_stateChanged(int state);
    void on_cbxPVLoop_stateChanged(int state);
    void on_cbxTPFixLoop_stateChanged(int state);
    void updateIPPlanEditState(QAbstractButton* btn);
    void updateCSPPlanEditState(QAbstractButton* btn);
    void updateMitEditState(QAbstractButton* btn);
    void on_cbxMitExpand_stateChanged(int state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // One editor of a page: where its text goes in the map and what it must hold.
    struct Field {
        const QLineEdit* edit;
        QString key;
        QString label;
        bool isInt;
        double min;
        double max;
        bool minExclusive;
    };

    void sendParams(bool update);
    void applyMode(int type, const QVariantMap& params, bool update);
    void loadSettings();
    // The editors of one page and branch, in reading order.
    QList<Field> fieldsOf(int page, bool loop) const;
    static bool readField(const Field& field, QVariantMap& params, QString& error);
    void storeLoopFlag(int page) const;
    void showNotice(const QString& text);

    Ui::ControlWidget* ui;
    QButtonGroup* ipPlanGroup;
    QButtonGroup* cspPlanGroup;
    QButtonGroup* mitPlanGroup;
    bool m_isRunning = false;
};
