#pragma once

#include <qcustomplot.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QVector>

// The plot page's canvas: a dark QCustomPlot with time on x and values on y, dragging and zooming of both
// axes, two draggable vertical cursors X1 and X2 with value labels, and a box with minimum, maximum,
// average and fluctuation of every visible graph between the cursors. The page owns the graphs; the canvas
// owns its cursor and statistics items. GUI thread only.
//
// Live data asks for refreshes through requestRefresh: they are coalesced and run at most MaxRefreshRate
// times a second, and not at all while the canvas is hidden (the next show catches up). Star markers are
// thinned out where points pile up closer than MarkerSpacingPx, and the statistics are recomputed only
// when the cursors, the data around them or the shown graphs changed.
class ICustomPlot : public QCustomPlot {
    Q_OBJECT
public:
    explicit ICustomPlot(QWidget* parent = nullptr);

    // Re-places, restyles and relabels the cursors and rebuilds the statistics when they are shown; then
    // replots.
    void refreshCursors();
    void setCursorVisible(bool visible);
    // A coalesced refreshCursors: now when the last replot is at least MinRefreshIntervalMs old, else once
    // when it is; while the canvas is hidden, at the next show.
    void requestRefresh();
    bool refreshPending() const { return m_refreshPending; }
    static constexpr int MinRefreshIntervalMs = 33;  // at most about 30 refreshes a second
    // Star markers closer than this along the time axis are skipped.
    static constexpr double MarkerSpacingPx = 8.0;
    // Times the statistics were computed since construction (they are kept while their inputs stay).
    quint64 statisticsComputations() const { return m_statisticsComputations; }
    bool cursorVisible() const { return m_cursorVisible; }

    // Steps of the refresh.
    void updateStatistics();
    // The statistics box hangs from the right edge of the plot area. Where the area is narrower or lower
    // than the box, the box takes a smaller font (down to MinStatisticsPointSize) and, if still too wide,
    // goes on with each line's average and fluctuation on an indented line of its own; what still does
    // not fit hangs from the left edge, so the graph names and the first figures stay in view. It is
    // raised where its foot would pass the bottom of the plot area.
    void placeStatistics();
    static constexpr int StatisticsPointSize = 10;
    static constexpr int MinStatisticsPointSize = 7;
    // Places the cursor labels in the plot area, clear of each other and of the statistics box: beside
    // their cursor at their height where there is room, else moved up or down, to the cursor's other
    // side or in a smaller font (down to MinLabelPointSize).
    void placeCursorLabels();
    static constexpr int LabelPointSize = 12;
    static constexpr int MinLabelPointSize = 8;
    // The time axis asks for no more ticks than labels fit side by side (at most ten).
    void updateTimeTicks();
    void setStatisticsText(const QString& text);
    void updateCursorLabel(QCPItemStraightLine* line, QCPItemText* label, QCPItemLine* leader,
                           const QColor& colour, double fraction);
    void styleCursor(QCPItemStraightLine* line, QCPItemText* label, QCPItemLine* leader, const QColor& colour,
                     double x);
    // The graph's value at time x ('f', 2 decimals): the point at x, else interpolated between the points
    // around it, else the nearest end point; "--" without graph or data.
    static QString valueAt(QCPGraph* graph, double x);

    // The cursors' time values and their fractions of the time axis's visible range.
    double cursorX1() const;
    double cursorX2() const;
    void setCursorFractions(double x1, double x2);
    // The statistics as computed, one line a graph (the box may show long lines in two).
    QString statistics() const { return m_statistics; }
    QString cursorLabelX1() const { return m_cursorTextX1->text(); }
    QString cursorLabelX2() const { return m_cursorTextX2->text(); }

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void refreshBody();
    // Replots and notes when (every replot of the canvas goes through here).
    void replotNow();
    // Each graph's scatter skip, so that markers keep MarkerSpacingPx apart on screen.
    void updateScatterSkip();
    // What the statistics depend on: the cursors, the shown graphs and the data around the cursors.
    QVector<double> statisticsInputs(double lo, double hi) const;

    QCPItemStraightLine* m_cursorLineX1;
    QCPItemStraightLine* m_cursorLineX2;
    QCPItemText* m_cursorTextX1;
    QCPItemText* m_cursorTextX2;
    QCPItemLine* m_cursorLeaderX1;
    QCPItemLine* m_cursorLeaderX2;
    QCPItemText* m_statisticsText;
    QString m_statistics;  // the text computed; the box shows it in the font and lines placeStatistics chose
    QSize m_statisticsSize;  // of the shown text, padding included, in pixels
    QSize m_statisticsArea;  // the plot area the shown text was chosen for
    bool m_draggingX1 = false;
    bool m_draggingX2 = false;
    bool m_cursorVisible = false;
    double m_cursorFractionX1 = 0.333;
    double m_cursorFractionX2 = 0.666;
    bool m_refreshPending = false;
    QTimer m_refreshTimer;  // single shot: the coalesced refresh
    QElapsedTimer m_sinceReplot;
    QVector<double> m_statisticsInputs;  // of the shown text
    quint64 m_statisticsComputations = 0;
};
