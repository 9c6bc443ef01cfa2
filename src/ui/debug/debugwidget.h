#pragma once

#include <QMap>
#include <QModelIndex>
#include <QWidget>

#include "device/sdodata.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QTextEdit;
class ModelForLogging;
class ModelForError;

// The data send and receive page: the CAN frame log and the SDO abort list, an SDO console for one
// command, the SDO command list, and the buttons that save the drive's parameters or restore its
// factory defaults. GUI thread only.
class DebugWidget : public QWidget {
    Q_OBJECT
public:
    // parent: the main window.
    explicit DebugWidget(QWidget* parent = nullptr);
    ~DebugWidget() override;

    // The console's command.
    SDOData sdoDataFromUi() const;

    ModelForLogging* logModel() const { return m_logModel; }
    ModelForError* errorModel() const { return m_errorModel; }
    QSortFilterProxyModel* logProxy() const { return m_logProxy; }

    // The log filter used while PDO frames are hidden.
    static const QString PdoHiddenFilter;

public slots:
    void on_btnExport_clicked();
    void on_btnClearLog_clicked();
    void on_btnClearError_clicked();
    void on_btnImportSDO_clicked();
    void on_btnExportSDO_clicked();
    void on_btnRemoveSDO_clicked();
    void on_btnUpMoveSDO_clicked();
    void on_btnDownMoveSDO_clicked();
    void on_btnSendSDO_clicked();
    void on_btnSave_clicked();
    void on_tbSDO_clicked(const QModelIndex& index);
    void on_tbSDO_doubleClicked(const QModelIndex& index);
    void on_btnSend_clicked();
    void on_btnAdd_clicked();
    void on_btnUpdate_clicked();
    void on_cbxReadWrite_currentIndexChanged(int index);
    void on_cbxType_currentIndexChanged(int index);
    void on_cbxUpdate_stateChanged(int state);
    void on_cbxPdo_stateChanged(int state);
    void on_cbxScroll_stateChanged(int state);
    void on_btnReset_clicked();

private:
    void setupForm();
    void setStatus(const QString& text, bool good);
    static void setupTable(QTableView* view, const QList<int>& widths);

    QMap<SDOData::SDOMode, QString> m_modeTexts;
    ModelForLogging* m_logModel = nullptr;
    ModelForError* m_errorModel = nullptr;
    QSortFilterProxyModel* m_logProxy = nullptr;

    // Form.
    QSplitter* m_hSplitter = nullptr;
    QSplitter* m_vSplitter = nullptr;
    QTabWidget* tabWidget = nullptr;
    QTabWidget* tabWidget_2 = nullptr;
    QWidget* sdoDebugWidget = nullptr;
    QTabWidget* tabWidget11 = nullptr;
    QTabWidget* tabWidget_21 = nullptr;
    QTableView* tbLog = nullptr;
    QTableView* tbError = nullptr;
    QTableView* tbSDO = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnClearLog = nullptr;
    QPushButton* btnClearError = nullptr;
    QCheckBox* cbxUpdate = nullptr;
    QCheckBox* cbxPdo = nullptr;
    QCheckBox* cbxScroll = nullptr;
    QLabel* lbStatus = nullptr;
    QComboBox* cbxReadWrite = nullptr;
    QComboBox* cbxType = nullptr;
    QSpinBox* txtIndex = nullptr;
    QSpinBox* txtSubIndex = nullptr;
    QCheckBox* cbxIsHex = nullptr;
    QLineEdit* txtWriteValue = nullptr;
    QTextEdit* txtRemark = nullptr;
    QPushButton* btnSend = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnUpdate = nullptr;
    QPushButton* btnImportSDO = nullptr;
    QPushButton* btnExportSDO = nullptr;
    QPushButton* btnRemoveSDO = nullptr;
    QPushButton* btnUpMoveSDO = nullptr;
    QPushButton* btnDownMoveSDO = nullptr;
    QPushButton* btnSendSDO = nullptr;
    QPushButton* btnReset = nullptr;
    QPushButton* btnSave = nullptr;
};
