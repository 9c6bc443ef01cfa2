#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLineEdit;

namespace Ui {
class ControlWidget;
}

// The control page "基本模式": eight control-mode pages whose set-points are turned into a parameter map
// keyed by the mode's settings keys and handed to IMotorControl to start, update or stop the motion.
// Every field the chosen plan uses must parse as a number within its range, and be whole where the drive
// gets it as a whole number; otherwise the request is refused with a message naming the field and nothing
// is sent.
class ControlWidget : public QWidget {
    Q_OBJECT
public:
    explicit ControlWidget(QWidget* parent = nullptr);
    ~ControlWidget() override;

    // The map and control-mode type of the page shown. False with a message naming the first field the
    // chosen plan uses that does not parse or is out of range; the map is then incomplete and must not be
    // sent. A field the plan does not use goes into the map when it holds a number (it is stored and
    // shown again); otherwise it is left out.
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
    // What an editor must hold, by the range the drive takes.
    enum class Kind {
        Signed32,     // a 32-bit position or velocity the drive gets as a whole number
        Positive32,   // a profile velocity, acceleration, deceleration or slope (unsigned, at least 1)
        Torque,       // per mille in 16 bits
        PlanSigned,   // a signed count of a plan (the sine's amplitude), fractions kept
        PlanRate,     // a plan's velocity, acceleration, deceleration or slope, at least 1, fractions kept
        Period,       // the interpolation period in whole ms
        Delay,        // a loop's wait time in s, above 0
        Frequency,    // the sine plan's frequency in Hz, above 0
        Mit,          // a signed MIT set-point
        MitGain,      // Kp, Kd: not negative
        MitPositive,  // MIT acceleration and deceleration: above 0
        MitVelocity,  // signed, but above 0 for the trapezoidal plan, which divides by it
    };
    // One line editor of a page: where its text goes in the map and comes from in the settings file,
    // what it must hold, its default and how it is shown, and the plans that use it.
    struct Editor {
        int page;
        QLineEdit* edit;
        QString key;      // the key while the page does not loop; empty: used only by the loop
        QString loopKey;  // the key while the page loops; empty: not used by the loop
        QString label;
        Kind kind;
        double defaultValue;
        int decimals;    // at least this many decimals shown; GeneralFormat: 6 significant digits
        unsigned plans;  // bit n set: the plan with id n uses the editor
    };
    // One check box of a page that goes into the map.
    struct Box {
        int page;
        QCheckBox* box;
        QString key;
        QString loopKey;
        bool defaultValue;
    };
    // The limits of one kind for the chosen plan.
    struct Range {
        bool isInt;
        double min;
        double max;
        bool minExclusive;
        bool whole;  // the drive gets it as a whole number: a fraction is refused, never truncated
    };
    static constexpr int GeneralFormat = -1;
    static constexpr unsigned AllPlans = ~0u;

    // Fills the two tables of every page's editors and check boxes: the one place that the map, the
    // range checks and the loading from the settings file read.
    void buildTables();
    void sendParams(bool update);
    void applyMode(int type, const QVariantMap& params, bool update);
    void loadSettings();
    // The id of the plan chosen on the page, -1 for a page without plans.
    int planOf(int page) const;
    static bool usedBy(const Editor& editor, int plan);
    static Range rangeOf(Kind kind, int plan);
    // Checks the editor's text and puts its value into the map under key. A field the plan does not use is
    // never refused: it goes in when it holds a number.
    static bool readField(const Editor& editor, const QString& key, int plan, QVariantMap& params,
                          QString& error);
    // Enables the editors of the page that the plan uses (loop-only ones only while the page loops).
    void updatePlanEditState(int page, int plan);
    bool loopTicked(int page) const;
    void storeLoopFlag(int page) const;
    void showNotice(const QString& text);

    Ui::ControlWidget* ui;
    QButtonGroup* ipPlanGroup;
    QButtonGroup* cspPlanGroup;
    QButtonGroup* mitPlanGroup;
    QList<Editor> m_editors;
    QList<Box> m_boxes;
    bool m_isRunning = false;
};
