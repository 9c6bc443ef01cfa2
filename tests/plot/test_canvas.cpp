// The plot canvas: values at a cursor, statistics between the cursors, cursor visibility, coalesced
// refreshes, thinned markers and statistics kept while their inputs stay.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <functional>

#include "messageboxcatcher.h"
#include "ui/plot/icustomplot.h"

namespace {

QCPGraph* addGraph(ICustomPlot& plot, const QString& name, const QVector<double>& keys,
                   const QVector<double>& values) {
    QCPGraph* g = plot.addGraph();
    g->setName(name);
    g->setData(keys, values);
    return g;
}

}  // namespace

TEST(Canvas, ValueAtACursor) {
    ICustomPlot plot;
    QCPGraph* g = addGraph(plot, "g", {1, 2, 4}, {10, 20, 40});
    QCPGraph* single = addGraph(plot, "s", {3}, {7});
    QCPGraph* empty = addGraph(plot, "e", {}, {});
    struct Case {
        QCPGraph* graph;
        double x;
        const char* text;
    } cases[] = {
        {g, 2, "20.00"},     {g, 3, "30.00"},      {g, 1.5, "15.00"}, {g, 0, "10.00"},  // left of the first
        {g, 9, "40.00"},                                                                // right of the last
        {single, 0, "7.00"}, {single, 10, "7.00"}, {empty, 1, "--"},  {nullptr, 1, "--"},
    };
    for (const Case& c : cases) EXPECT_EQ(ICustomPlot::valueAt(c.graph, c.x), c.text) << c.x;
}

TEST(Canvas, StatisticsBetweenTheCursors) {
    ICustomPlot plot;
    plot.xAxis->setRange(0, 10);
    addGraph(plot, "[a]", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    addGraph(plot, "", {2, 3, 4}, {-5, 0, 5});  // symmetric around zero: Fluct 0
    addGraph(plot, "[far]", {100}, {1});
    QCPGraph* hidden = addGraph(plot, "[hidden]", {1}, {1});
    hidden->setVisible(false);
    plot.setCursorVisible(true);
    // X2 left of X1: the header names the smaller one X1.
    plot.setCursorFractions(0.45, 0.25);
    EXPECT_DOUBLE_EQ(plot.cursorX1(), 4.5);
    EXPECT_DOUBLE_EQ(plot.cursorX2(), 2.5);
    const QStringList lines = plot.statistics().split('\n');
    ASSERT_EQ(lines.size(), 4) << plot.statistics().toStdString();
    EXPECT_EQ(lines[0], "Statistics between X1 (2.50) and X2 (4.50):");
    // Points 3..5 and one neighbour on each side: keys 2..5.
    EXPECT_EQ(lines[1], "[a]: Min=3.00, Max=6.00, Avg=4.50, Fluct=33.33%");
    EXPECT_EQ(lines[2], "Graph 2: Min=-5.00, Max=5.00, Avg=0.00, Fluct=0.00%");
    // The neighbour on the right is still taken: only a graph without points around the cursors has none.
    EXPECT_EQ(lines[3], "[far]: Min=1.00, Max=1.00, Avg=1.00, Fluct=0.00%");

    // Both cursors on one point: that point plus one neighbour on each side.
    plot.setCursorFractions(0.3, 0.3);
    EXPECT_TRUE(plot.statistics().contains("[a]: Min=3.00, Max=5.00, Avg=4.00"))
        << plot.statistics().toStdString();

    ICustomPlot none;
    none.xAxis->setRange(0, 10);
    addGraph(none, "[x]", {}, {});
    none.setCursorVisible(true);
    EXPECT_TRUE(none.statistics().endsWith("\n[x]: No data")) << none.statistics().toStdString();
}

// On a canvas narrower than the statistics the box hangs from the plot area's left edge, so the names and
// first figures stay in view; where it fits it hangs from the right edge.
TEST(Canvas, TheStatisticsBoxStaysInsideThePlotAreaOnItsLeft) {
    for (int width : {320, 1400}) {
        SCOPED_TRACE(width);
        ICustomPlot plot;
        plot.resize(width, 400);
        plot.setViewport(QRect(0, 0, width, 400));  // the size a hidden canvas lays out in
        plot.xAxis->setRange(0, 10);
        addGraph(plot, "[a rather long graph name]", {0, 5, 10}, {123456.0, 234567.0, 345678.0});
        addGraph(plot, "[another long graph name]", {0, 5, 10}, {-98765.0, 87654.0, 76543.0});
        plot.setCursorVisible(true);
        plot.setCursorFractions(0.2, 0.8);
        plot.replot();
        QCPItemText* box = nullptr;
        for (int i = 0; i < plot.itemCount(); ++i) {
            auto* text = qobject_cast<QCPItemText*>(plot.item(i));
            if (text && text->text() == plot.statistics()) box = text;
        }
        ASSERT_NE(box, nullptr);
        const QRect area = plot.axisRect()->rect();
        const double left = box->topLeft->pixelPosition().x();
        const double right = box->topRight->pixelPosition().x();
        EXPECT_GE(left, area.left() - 0.5) << "the start of each line is in view; box " << left << ".."
                                           << right << ", plot area " << area.left() << ".." << area.right();
        if (right - left <= 0.95 * area.width())
            EXPECT_NEAR(right, area.left() + 0.95 * area.width(), 1.0)
                << "a box that fits hangs from the right";
        else
            EXPECT_NEAR(left, area.left(), 1.0);
    }
}

TEST(Canvas, CursorLabelsFollowTheViewAndHideWithTheCursors) {
    ICustomPlot plot;
    plot.xAxis->setRange(0, 30);
    addGraph(plot, "[a]", {0, 30}, {0, 300});
    addGraph(plot, "", {0}, {5});
    EXPECT_FALSE(plot.cursorVisible());
    plot.setCursorVisible(true);
    EXPECT_EQ(plot.cursorLabelX1(), "time(s): 9.990\n[a]: 99.90\n曲线2: 5.00");
    plot.xAxis->setRange(30, 60);
    plot.refreshCursors();
    EXPECT_NEAR(plot.cursorX1(), 39.99, 1e-9);
    plot.setCursorVisible(false);
    plot.xAxis->setRange(0, 30);
    plot.refreshCursors();  // hidden: nothing is re-placed
    EXPECT_NEAR(plot.cursorX1(), 39.99, 1e-9);
}

TEST(Canvas, RefreshesAskedForInABurstAreCoalesced) {
    ICustomPlot plot;
    plot.resize(800, 400);
    plot.xAxis->setRange(0, 10);
    QCPGraph* g = addGraph(plot, "[a]", {0, 1}, {0, 1});
    plot.setCursorVisible(true);
    int replots = 0;
    QObject::connect(&plot, &QCustomPlot::afterReplot, [&] { ++replots; });

    // Hidden: nothing is drawn, the request waits for the next show.
    plot.requestRefresh();
    EXPECT_EQ(replots, 0);
    EXPECT_TRUE(plot.refreshPending());

    plot.show();
    ASSERT_TRUE(waitUntil([&] { return !plot.refreshPending(); }, 5000));
    EXPECT_GE(replots, 1);

    // A burst of requests, as fast flush ticks give: at most one replot per interval, the last one with the
    // newest data.
    replots = 0;
    QElapsedTimer burst;
    burst.start();
    for (int i = 2; i < 202; ++i) {
        g->addData(i * 0.01, i);
        plot.requestRefresh();
    }
    const qint64 spent = burst.elapsed();
    ASSERT_TRUE(waitUntil([&] { return !plot.refreshPending(); }, 5000));
    EXPECT_LE(replots, 2 + int(spent / ICustomPlot::MinRefreshIntervalMs)) << spent << " ms";
    // The cursor lies right of the newest point, so its label shows that point.
    EXPECT_TRUE(plot.cursorLabelX1().contains("[a]: 201.00")) << plot.cursorLabelX1().toStdString();

    // A direct refresh serves a pending request.
    plot.requestRefresh();
    plot.refreshCursors();
    EXPECT_FALSE(plot.refreshPending());
}

TEST(Canvas, StarMarkersAreThinnedWherePointsPileUp) {
    ICustomPlot plot;
    plot.resize(900, 400);
    QVector<double> keys, values;
    for (int i = 0; i < 10000; ++i) {
        keys << i * 0.001;  // 10 s at 1 ms
        values << i % 7;
    }
    QCPGraph* g = addGraph(plot, "[a]", keys, values);
    g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssStar, 3.0));
    QCPGraph* plain = addGraph(plot, "[b]", keys, values);
    struct Case {
        double lo, hi;
        bool thinned;
    } cases[] = {
        {0, 10, true},     // 10000 points across the axis
        {0, 1, true},      // 1000
        {5, 5.05, false},  // 50 points: far enough apart to see every marker
        {20, 30, false},   // no point shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lo);
        plot.xAxis->setRange(c.lo, c.hi);
        plot.refreshCursors();
        const int width = plot.axisRect()->width();
        ASSERT_GT(width, 500);
        const auto shown = g->data()->findEnd(c.hi, true) - g->data()->findBegin(c.lo, true);
        const int skip = g->scatterSkip();
        if (!c.thinned) {
            EXPECT_EQ(skip, 0);
            continue;
        }
        EXPECT_GT(skip, 0);
        // Markers drawn: one every skip + 1 points; they keep about MarkerSpacingPx apart.
        const double markers = double(shown) / (skip + 1);
        EXPECT_LE(markers, width / ICustomPlot::MarkerSpacingPx + 1);
        EXPECT_GE(markers, width / ICustomPlot::MarkerSpacingPx / 2);
    }
    EXPECT_EQ(plain->scatterSkip(), 0) << "a graph without markers is left alone";
}

TEST(Canvas, StatisticsAreComputedOnlyWhenTheirInputsChange) {
    ICustomPlot plot;
    plot.xAxis->setRange(0, 10);
    QCPGraph* a = addGraph(plot, "[a]", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    QCPGraph* b = addGraph(plot, "[b]", {0, 5}, {1, 1});
    plot.setCursorVisible(true);  // cursors at 3.33 and 6.66
    const QString first = plot.statistics();
    quint64 computed = plot.statisticsComputations();

    struct Step {
        const char* what;
        std::function<void()> change;
        bool recomputed;
    } steps[] = {
        {"nothing changed", [] {}, false},
        {"a point beyond the right neighbour", [&] { a->addData(9.5, 100); }, false},
        {"a point between the cursors", [&] { b->addData(6, 50); }, true},
        {"the oldest point dropped, outside the range", [&] { a->data()->removeBefore(0.5); }, false},
        {"a graph hidden", [&] { b->setVisible(false); }, true},
        {"the cursors moved", [&] { plot.setCursorFractions(0.2, 0.5); }, true},
        {"the view moved", [&] { plot.xAxis->setRange(1, 11); }, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        plot.refreshCursors();
        EXPECT_EQ(plot.statisticsComputations(), computed + (s.recomputed ? 1 : 0));
        computed = plot.statisticsComputations();
    }
    EXPECT_NE(plot.statistics(), first);
    EXPECT_FALSE(plot.statistics().contains("[b]"));
}
