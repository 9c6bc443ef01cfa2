#pragma once

#include <QDate>
#include <QString>
#include <QWidget>
#include <cstdint>

namespace Ui {
class AdminWidget;
}
class QLineEdit;
class QProgressDialog;

// The administration page: encoder alignment of older and newer drive revisions, keeping the output
// position across a power cycle, the production date and serial-number write with its registration on
// the record server, parameter verification against a reference file and the calibration of the initial
// angle. Every action works on the current node; a field that does not hold a number is refused before
// anything is written.
class AdminWidget : public QWidget {
    Q_OBJECT
public:
    // Command values of the drive firmware, written as UNSIGNED32.
    static constexpr uint32_t AlignCommand = 0x414C4E47;       // 0x210D: run the encoder alignment
    static constexpr uint32_t AlignClearCommand = 0x434C5241;  // 0x210D: clear the encoder alignment
    static constexpr uint32_t WriteEnableValue = 0x57524954;   // 0x210C: allow the production-date write

    explicit AdminWidget(QWidget* parent = nullptr);
    ~AdminWidget() override;

    // "1" followed by the date as yyMMdd: seven decimal digits.
    static QString dateCode(const QDate& date);
    // The encoder offset computed from both encoder values (their low 16 bits).
    static uint32_t encoderOffset(int32_t first, int32_t second);
    // The 14-digit record code of a date code and a serial number (7 digits each; only the serial's
    // 7 when the date code is 0).
    static QString recordCode(uint32_t dateCode, uint32_t serial);
    // The calibration threshold of a mechanical angle in degrees for the pole pairs.
    static unsigned calibrationThreshold(int polePairs, double angle);

    // The calibration's progress window while a calibration runs, else null.
    QProgressDialog* calibrationProgress() const { return m_progress; }

public slots:
    void on_btnRead_clicked();
    void on_btnWrite_clicked();
    void on_btnReadOffset_clicked();
    void on_btnRecord_clicked();
    void on_btnResetOriginalPoint_clicked();
    void on_btnRead607c_clicked();
    void on_btnWriteDate_clicked();
    void on_btnReadDate_clicked();
    void on_btnAlign_clicked();
    void on_btnReadAlignRes_clicked();
    void on_btnSave_clicked();
    void on_btnClear_clicked();
    // btnVertifyParam is kept on purpose: the form names the button so.
    void on_btnVertifyParam_clicked();
    void on_btnCalibrate_clicked();
    void on_btnSave_2_clicked();
    void on_btnOpenConfig_clicked();

private:
    // The adapter's device index and the current node; false (after telling the operator) without one.
    bool currentNode(uint8_t& device, uint8_t& node);
    void warning(const QString& text);
    void information(const QString& text);
    // The whole 32-bit decimal number in the field; false after warning with `failText` when it holds none.
    bool fieldNumberOrWarn(const QLineEdit* field, int32_t& value, const QString& failText);
    // Reads object index:0 of node n as `type` into `value`; false when the read fails, after `tell` showed
    // `failText`.
    template <typename T>
    bool readObjectOrTell(uint8_t d, uint8_t n, uint16_t index, int type, T& value, const QString& failText,
                          void (AdminWidget::*tell)(const QString&) = &AdminWidget::warning);
    // Writes `value` to object index:0 of node n as `type`; false when the write fails, after `tell` showed
    // `failText`.
    template <typename T>
    bool writeObjectOrTell(uint8_t d, uint8_t n, uint16_t index, int type, T value, const QString& failText,
                           void (AdminWidget::*tell)(const QString&) = &AdminWidget::warning);
    // Stores the drive's parameters: a failure is warned about, success shows nothing.
    void saveOrWarn();
    // Stores the drive's parameters and tells either outcome.
    void saveAndTell();

    Ui::AdminWidget* ui;
    QProgressDialog* m_progress = nullptr;  // lives on the calibration slot's stack
};
