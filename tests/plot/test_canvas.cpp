// The plot canvas: values at a cursor, statistics between the cursors, cursor visibility.

#include <gtest/gtest.h>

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
