// The plot canvas: values at a cursor, statistics between the cursors, cursor visibility, coalesced
// refreshes, thinned markers and statistics kept while their inputs stay.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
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
        QCPItemText* box = nullptr;  // the canvas's last text item
        for (int i = 0; i < plot.itemCount(); ++i)
            if (auto* text = qobject_cast<QCPItemText*>(plot.item(i))) box = text;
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
    // Showing also queues a replot of the plot's own (not a refresh), which a loaded machine may not
    // have delivered yet when the request above was served at once: deliver it before counting.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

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

namespace {

// The box a text item draws, in the canvas's pixels.
QRectF itemBox(QCPItemText* text) {
    return QRectF(text->topLeft->pixelPosition(), text->bottomRight->pixelPosition());
}

// The canvas's text items in the order it made them: X1's label, X2's label, the statistics box.
QList<QCPItemText*> textItems(ICustomPlot& plot) {
    QList<QCPItemText*> texts;
    for (int i = 0; i < plot.itemCount(); ++i)
        if (auto* item = qobject_cast<QCPItemText*>(plot.item(i))) texts << item;
    return texts;
}

// Eleven curves, as the Master working mode plots them, at the times 0, 10, 20 and 30 s with the values
// `values(curve)`, on a canvas of `size` showing 0..30 s and -yRange..yRange, with the cursors shown.
void showElevenCurves(ICustomPlot& plot, const QSize& size, double yRange,
                      const std::function<QVector<double>(int)>& values) {
    const QStringList names = {"[电机温度]", "[错误码]",   "[状态字]",   "[期望位置]",
                               "[实际位置]", "[实际速度]", "[目标扭矩]", "[实际扭矩]",
                               "[电压]",     "[目标位置]", "[目标速度]"};
    plot.resize(size);
    plot.setViewport(QRect(QPoint(0, 0), size));
    plot.xAxis->setRange(0, 30);
    plot.yAxis->setRange(-yRange, yRange);
    for (int i = 0; i < names.size(); ++i) addGraph(plot, names[i], {0, 10, 20, 30}, values(i));
    plot.setCursorVisible(true);
}

}  // namespace

// Eleven curves, as the Master working mode plots them: on the canvas of a 1366 x 768 screen, of a
// 1920 x 1080 one and on a small one, with the cursors apart, close together and on one time, both
// cursor labels lie whole inside the plot area, neither covers the other, and the time axis's labels
// stand apart.
TEST(Canvas, CursorLabelsStayInsideThePlotAreaAndApartWithElevenCurves) {
    const QSize canvases[] = {{470, 600}, {960, 880}, {420, 420}};
    const QPair<double, double> cursors[] = {{0.333, 0.666}, {0.45, 0.5}, {0.6, 0.6}, {0.02, 0.98}};
    for (const QSize& size : canvases) {
        for (const auto& fractions : cursors) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " cursors "
                                            << fractions.first << ", " << fractions.second);
            ICustomPlot plot;
            showElevenCurves(plot, size, 65536, [](int i) {
                return QVector<double>{-48000.0 + i, 1000.0 * i, 25.0 * i, 48000.0};
            });
            plot.setCursorFractions(fractions.first, fractions.second);
            plot.replot();

            const QRectF area = plot.axisRect()->rect();
            const QList<QCPItemText*> texts = textItems(plot);
            ASSERT_EQ(texts.size(), 3);
            QCPItemText* x1 = texts[0];
            QCPItemText* x2 = texts[1];
            ASSERT_EQ(x1->text(), plot.cursorLabelX1());
            ASSERT_EQ(x2->text(), plot.cursorLabelX2());
            const QRectF box1 = itemBox(x1);
            const QRectF box2 = itemBox(x2);
            // Half a pixel of rounding either way.
            const QRectF inside = area.adjusted(-0.5, -0.5, 0.5, 0.5);
            EXPECT_TRUE(inside.contains(box1)) << "X1 label outside the plot area";
            EXPECT_TRUE(inside.contains(box2)) << "X2 label outside the plot area";
            EXPECT_FALSE(box1.adjusted(0.5, 0.5, -0.5, -0.5).intersects(box2))
                << "the cursor labels overlap " << box1.x() << "," << box1.y() << " " << box1.width() << "x"
                << box1.height() << " / " << box2.x() << "," << box2.y() << " " << box2.width() << "x"
                << box2.height() << " area " << area.width() << "x" << area.height() << " pt "
                << x1->font().pointSize();
            EXPECT_GE(x1->font().pointSize(), ICustomPlot::MinLabelPointSize);

            const QVector<double> ticks = plot.xAxis->tickVector();
            const QVector<QString> tickTexts = plot.xAxis->tickVectorLabels();
            const QFontMetrics metrics(plot.xAxis->tickLabelFont());
            for (int i = 1; i < ticks.size(); ++i) {
                const double gap =
                    plot.xAxis->coordToPixel(ticks[i]) - plot.xAxis->coordToPixel(ticks[i - 1]);
                const double needed =
                    (metrics.horizontalAdvance(tickTexts[i]) + metrics.horizontalAdvance(tickTexts[i - 1])) /
                    2.0;
                EXPECT_GT(gap, needed) << "time labels " << tickTexts[i - 1].toStdString() << " and "
                                       << tickTexts[i].toStdString() << " collide";
            }
        }
    }
}

// A tall statistics box never hangs past the foot of the plot area.
TEST(Canvas, TheStatisticsBoxStaysAboveTheFootOfThePlotArea) {
    ICustomPlot plot;
    plot.resize(600, 420);
    plot.setViewport(QRect(0, 0, 600, 420));
    plot.xAxis->setRange(0, 10);
    for (int i = 0; i < 11; ++i) addGraph(plot, QString("[g%1]").arg(i), {0, 5, 10}, {1, 2, 3});
    plot.setCursorVisible(true);
    plot.replot();
    ASSERT_EQ(textItems(plot).size(), 3);
    QCPItemText* box = textItems(plot)[2];
    ASSERT_EQ(box->text(), plot.statistics());
    EXPECT_LE(itemBox(box).bottom(), plot.axisRect()->rect().bottom() + 1.5);
    EXPECT_GE(itemBox(box).top(), plot.axisRect()->rect().top() - 0.5);
}

// Eleven curves with wide figures on the canvas of a 1366 x 768 screen, of a 1920 x 1080 one and on a
// small one: the statistics box lies whole inside the plot area (the canvas clips it there), keeps every
// figure of every line (a long line may go on, indented, on the next) and stays readable. With
// TK_UI_SCREENSHOTS set to a directory, each canvas is saved there.
TEST(Canvas, TheStatisticsBoxFitsInsideThePlotAreaWithElevenCurves) {
    const QSize canvases[] = {{550, 560}, {960, 880}, {420, 420}};
    for (const QSize& size : canvases) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        ICustomPlot plot;
        showElevenCurves(plot, size, 1e6, [](int i) {
            return QVector<double>{-987654.0 - i, 123456.0 * i, 25.0 * i, 876543.21};
        });
        plot.setCursorFractions(0.02, 0.98);
        plot.replot();

        const QList<QCPItemText*> texts = textItems(plot);
        ASSERT_EQ(texts.size(), 3);
        QCPItemText* box = texts[2];
        const QRectF area = plot.axisRect()->rect();
        const QRectF drawn = itemBox(box);
        EXPECT_TRUE(area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn))
            << "box " << drawn.left() << ".." << drawn.right() << " x " << drawn.top() << ".."
            << drawn.bottom() << ", plot area " << area.left() << ".." << area.right() << " x " << area.top()
            << ".." << area.bottom() << ", " << box->font().pointSize() << " pt";
        // The drawn box holds the whole text.
        const QSize needed = QFontMetrics(box->font())
                                 .boundingRect(QRect(), Qt::TextDontClip | Qt::AlignLeft, box->text())
                                 .size();
        EXPECT_GE(drawn.width() + 0.5, needed.width() + box->padding().left() + box->padding().right());
        EXPECT_GE(drawn.height() + 0.5, needed.height() + box->padding().top() + box->padding().bottom());
        // Nothing left out: the shown lines, their continuations joined back, are the statistics.
        QString shown = box->text();
        shown.replace(QRegularExpression("\n +"), " ");
        EXPECT_EQ(shown, plot.statistics());
        EXPECT_EQ(plot.statistics().count('\n'), 11);
        EXPECT_TRUE(plot.statistics().contains("Fluct="));
        EXPECT_GE(box->font().pointSize(), ICustomPlot::MinStatisticsPointSize);
        const QString dir = qEnvironmentVariable("TK_UI_SCREENSHOTS");
        if (!dir.isEmpty())
            plot.toPixmap(size.width(), size.height())
                .save(
                    QString("%1/canvas_statistics_%2x%3.png").arg(dir).arg(size.width()).arg(size.height()));
    }
}
