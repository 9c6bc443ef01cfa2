#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include "device/dictindex.h"
#include "device/idevicestate.h"
#include "device/ihandlepdomsg.h"
#include "ui/plot/plotcurve.h"
#include "ui/plot/plotthread.h"

namespace Ui {
class PlotWidget;
}
class ICustomPlot;
class IPlotItem;
class QGridLayout;
class QDialog;

// The curve page of the main window: one graph and one row (check box and live value) for every object the
// current working mode maps into a PDO, cursors and statistics, recording, pause and view controls, zoom
// sliders and NMT buttons. It owns the sampling thread and is the one registered PDO handler: each PDO
// notification marks its object fresh for the thread; a GUI timer moves the sampled points into the graphs.
//
// Everything runs on the GUI thread except handlePDOMsg (the drive library's callback thread).
class PlotWidget : public QWidget, public IHandlePDOMsg {
    Q_OBJECT
public:
    explicit PlotWidget(QWidget* parent = nullptr);
    ~PlotWidget() override;

    void handlePDOMsg(uint16_t index, uint8_t subIndex, veltrona_DataType type) override;
    void updatePauseText();

    // For tests and the window: the canvas, the rows, the curves and the sampler.
    ICustomPlot* plot() const { return m_plot; }
    const QList<IPlotItem*>& items() const { return m_items; }
    const QMap<DictIndex, PlotCurve>& curves() const { return m_curves; }
    PlotThread& sampler() { return m_thread; }
    bool paused() const { return m_paused; }
    int flushTimerId() const { return m_flushTimerId; }
    int retentionSeconds() const { return m_retentionSeconds; }
    Ui::PlotWidget* form() const { return m_ui; }

protected:
    void timerEvent(QTimerEvent* event) override;

public slots:
    void on_cbxStateChanged(int state);
    // sldHorical is kept on purpose: the form names the slider so.
    void on_sldHorical_valueChanged(int value);
    void on_sldVertical_valueChanged(int value);
    void on_btnReset_clicked();
    void on_btnPause_clicked();
    void on_btnOperational_clicked();
    void on_btnStopped_clicked();
    void on_btnPreOperational_clicked();
    void on_btnResetNode_clicked();
    void on_btnResetComm_clicked();
    void on_btnGetNmtState_clicked();
    void on_btnPDOConfig_clicked();
    void on_sldHorical_sliderPressed();
    void on_sldVertical_sliderPressed();
    void updateWorkingMode();
    void updatePlot();
    void updatePickState(bool state);
    void updateDeviceState(IDeviceState::State state);
    void on_btnPick_clicked();
    void on_btnStopPick_clicked();
    void on_cbxCheckAll_stateChanged(int state);
    void on_cbxUncheckAll_stateChanged(int state);
    void on_cbxCursor_stateChanged(int state);

    // One flush tick: buffered points into the graphs, old points trimmed, the time axis moved.
    void flush();

private:
    void clearItems();
    // Sizes the side panel to its rows: each value label as wide as the widest value of its object's type
    // (so the panel keeps its width while the values change), the panel as wide as the widest check box
    // and value label need side by side, and never narrower than its form.
    void fitSidePanel();
    // The PDO mapping dialog of the Custom and Listen working modes, parented to the page.
    QDialog* createPdoDialog();
    // Sends an NMT command (veltrona_NmtCommand) to the current node, or with 0 asks for its NMT state;
    // nothing without an open adapter or a current node.
    void sendNmt(int command);

    Ui::PlotWidget* m_ui;
    ICustomPlot* m_plot = nullptr;
    QGridLayout* m_itemGrid = nullptr;
    QPointer<QDialog> m_pdoDialog;  // only while the working mode is Custom or Listen
    QMap<DictIndex, PlotCurve> m_curves;
    QList<IPlotItem*> m_items;
    bool m_paused = false;
    double m_ySpan = 65536.0;
    double m_xSpan = 30.0;
    PlotThread m_thread;
    int m_flushTimerId = 0;
    int m_retentionSeconds = 30;
    QVector<QCPGraphData> m_scratch;  // reused by every flush
};
