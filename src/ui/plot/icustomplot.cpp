#include "ui/plot/icustomplot.h"

#include <QFont>
#include <QFontMetrics>
#include <QShowEvent>
#include <algorithm>
#include <cmath>

namespace {

const QColor kAxisText(200, 200, 200);
constexpr double LabelX1 = 0.12;  // X1's label sits 12 % below the top, X2's 22 %
constexpr double LabelX2 = 0.22;
constexpr int LabelGapPx = 4;  // between a label and its cursor, the plot area's edge or another box

// The box a text item draws for `text` in `font`, padding included.
QSize textBoxSize(const QString& text, const QFont& font, const QMargins& padding) {
    const QRect r = QFontMetrics(font).boundingRect(QRect(), Qt::TextDontClip | Qt::AlignLeft, text);
    return QSize(r.width() + padding.left() + padding.right(), r.height() + padding.top() + padding.bottom());
}

// The places, best first, where a box of `size` may go beside the cursor at pixel `cursorX`, near the
// top `preferredTop`: inside `area` and clear of every box of `taken`. The preferred side comes first,
// then the other one; on each, the preferred height, then just below or above each box in the way.
QVector<QRect> labelPlaces(const QRect& area, const QVector<QRect>& taken, int cursorX, bool preferRight,
                           int preferredTop, const QSize& size) {
    QVector<QRect> places;
    if (size.width() > area.width() - 2 * LabelGapPx || size.height() > area.height() - 2 * LabelGapPx)
        return places;
    const QRect inner = area.adjusted(LabelGapPx, LabelGapPx, -LabelGapPx, -LabelGapPx);
    auto clampTop = [&](int top) { return std::clamp(top, inner.top(), inner.bottom() + 1 - size.height()); };
    for (bool right : {preferRight, !preferRight}) {
        const int wanted = right ? cursorX + LabelGapPx : cursorX - LabelGapPx - size.width();
        const int left = std::clamp(wanted, inner.left(), inner.right() + 1 - size.width());
        QVector<int> tops{clampTop(preferredTop)};
        for (const QRect& box : taken)
            tops << box.bottom() + 1 + LabelGapPx << box.top() - LabelGapPx - size.height();
        std::stable_sort(tops.begin(), tops.end(), [&](int a, int b) {
            return std::abs(a - preferredTop) < std::abs(b - preferredTop);
        });
        for (int top : tops) {
            const QRect candidate(QPoint(left, top), size);
            if (!inner.contains(candidate) || places.contains(candidate)) continue;
            if (std::none_of(taken.begin(), taken.end(),
                             [&](const QRect& box) { return box.intersects(candidate); }))
                places << candidate;
        }
    }
    return places;
}

void styleAxis(QCPAxis* axis) {
    QFont font;
    font.setPointSize(12);
    axis->setTickLabelFont(font);
    axis->setLabelColor(kAxisText);
    axis->setTickLabelColor(kAxisText);
    const QPen pen(kAxisText, 1.0, Qt::SolidLine);
    axis->setBasePen(pen);
    axis->setTickPen(pen);
    axis->setSubTickPen(pen);
    axis->grid()->setPen(QPen(QColor(150, 150, 150), 1.0, Qt::DotLine));
    axis->grid()->setSubGridPen(QPen(QColor(150, 150, 150, 50), 1.0, Qt::DotLine));
    axis->grid()->setSubGridVisible(true);
    axis->grid()->setZeroLinePen(QPen(QColor(150, 150, 150), 1.0, Qt::SolidLine));
}

}  // namespace

ICustomPlot::ICustomPlot(QWidget* parent) : QCustomPlot(parent) {
    clearItems();
    setNotAntialiasedElements(QCP::aeAll);
    setBackground(QBrush(QColor(35, 38, 41)));
    styleAxis(xAxis);
    styleAxis(yAxis);
    xAxis->setLabel(tr("时间(s)"));
    xAxis->ticker()->setTickCount(10);
    yAxis->setLabel(tr("测量值"));
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    legend->setBrush(QBrush(QColor(255, 255, 255, 0)));

    m_cursorLineX1 = new QCPItemStraightLine(this);
    m_cursorLineX2 = new QCPItemStraightLine(this);
    m_cursorTextX1 = new QCPItemText(this);
    m_cursorTextX2 = new QCPItemText(this);
    m_cursorLeaderX1 = new QCPItemLine(this);
    m_cursorLeaderX2 = new QCPItemLine(this);
    m_statisticsText = new QCPItemText(this);
    for (QCPAbstractItem* item : std::initializer_list<QCPAbstractItem*>{
             m_cursorTextX1, m_cursorTextX2, m_cursorLeaderX1, m_cursorLeaderX2, m_statisticsText})
        item->setSelectable(false);

    m_statisticsText->setLayer(QStringLiteral("overlay"));
    m_statisticsText->position->setType(QCPItemPosition::ptAxisRectRatio);
    m_statisticsText->position->setCoords(0.95, 0.65);
    m_statisticsText->setPositionAlignment(Qt::AlignTop | Qt::AlignRight);
    m_statisticsText->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_statisticsText->setFont(QFont(font().family(), StatisticsPointSize));
    m_statisticsText->setBrush(QBrush(QColor(255, 255, 255, 200)));
    m_statisticsText->setPadding(QMargins(5, 5, 5, 5));
    setStatisticsText(QStringLiteral("Statistics will be shown here"));
    // Labels are placed in pixels, once the plot area of this replot is laid out.
    connect(this, &QCustomPlot::beforeReplot, this, &ICustomPlot::updateTimeTicks);
    connect(this, &QCustomPlot::afterLayout, this, [this] {
        placeStatistics();
        placeCursorLabels();
    });

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        if (m_refreshPending) refreshCursors();
    });

    setCursorVisible(false);
    replotNow();
}

void ICustomPlot::replotNow() {
    // The interval runs from the start of a replot, so the rate holds whatever a replot costs.
    m_sinceReplot.start();
    updateScatterSkip();
    replot(rpRefreshHint);
}

void ICustomPlot::requestRefresh() {
    m_refreshPending = true;
    if (m_refreshTimer.isActive() || !isVisible()) return;
    const qint64 wait = m_sinceReplot.isValid() ? MinRefreshIntervalMs - m_sinceReplot.elapsed() : 0;
    if (wait <= 0)
        refreshCursors();
    else
        m_refreshTimer.start(int(wait));
}

void ICustomPlot::showEvent(QShowEvent* event) {
    QCustomPlot::showEvent(event);
    if (m_refreshPending) requestRefresh();
}

void ICustomPlot::updateScatterSkip() {
    const double width = std::max(1, axisRect()->width());
    const double markers = std::max(1.0, width / MarkerSpacingPx);  // markers that fit across the axis
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph* g = graph(i);
        if (g->scatterStyle().isNone()) continue;
        const QCPRange range = g->keyAxis() ? g->keyAxis()->range() : xAxis->range();
        const QSharedPointer<QCPGraphDataContainer> data = g->data();
        const double shown = double(data->findEnd(range.upper, true) - data->findBegin(range.lower, true));
        g->setScatterSkip(shown > markers ? int(std::ceil(shown / markers)) - 1 : 0);
    }
}

double ICustomPlot::cursorX1() const {
    return m_cursorLineX1->point1->coords().x();
}

double ICustomPlot::cursorX2() const {
    return m_cursorLineX2->point1->coords().x();
}

void ICustomPlot::setCursorFractions(double x1, double x2) {
    m_cursorFractionX1 = x1;
    m_cursorFractionX2 = x2;
    refreshCursors();
}

void ICustomPlot::setCursorVisible(bool visible) {
    m_cursorVisible = visible;
    for (QCPAbstractItem* item : std::initializer_list<QCPAbstractItem*>{
             m_cursorLineX1, m_cursorLineX2, m_cursorTextX1, m_cursorTextX2, m_cursorLeaderX1,
             m_cursorLeaderX2, m_statisticsText})
        item->setVisible(visible);
    if (visible) refreshBody();
    replotNow();
}

void ICustomPlot::refreshCursors() {
    // This refresh serves any that was asked for.
    m_refreshPending = false;
    m_refreshTimer.stop();
    if (m_cursorVisible) refreshBody();
    replotNow();
}

void ICustomPlot::refreshBody() {
    const QCPRange range = xAxis->range();
    const double x1 = range.lower + m_cursorFractionX1 * range.size();
    const double x2 = range.lower + m_cursorFractionX2 * range.size();
    styleCursor(m_cursorLineX1, m_cursorTextX1, m_cursorLeaderX1, Qt::yellow, x1);
    styleCursor(m_cursorLineX2, m_cursorTextX2, m_cursorLeaderX2, Qt::white, x2);
    updateCursorLabel(m_cursorLineX1, m_cursorTextX1, m_cursorLeaderX1, Qt::yellow, LabelX1);
    updateCursorLabel(m_cursorLineX2, m_cursorTextX2, m_cursorLeaderX2, Qt::white, LabelX2);
    updateStatistics();
}

void ICustomPlot::styleCursor(QCPItemStraightLine* line, QCPItemText* label, QCPItemLine* leader,
                              const QColor& colour, double x) {
    line->setPen(QPen(colour, 2.0, Qt::DashLine));
    line->setSelectable(true);
    const QCPRange y = yAxis->range();
    line->point1->setCoords(x, y.lower);
    line->point2->setCoords(x, y.upper);
    label->setColor(colour);
    leader->setHead(QCPLineEnding::esNone);
}

void ICustomPlot::updateCursorLabel(QCPItemStraightLine* line, QCPItemText* label, QCPItemLine* leader,
                                    const QColor& colour, double fraction) {
    const double x = line->point1->coords().x();
    QString text = QStringLiteral("time(s): %1").arg(x, 0, 'f', 3);
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph* g = graph(i);
        if (!g->visible()) continue;
        const QString name = g->name().isEmpty() ? QStringLiteral("曲线%1").arg(i + 1) : g->name();
        text += QStringLiteral("\n%1: %2").arg(name, valueAt(g, x));
    }
    label->setText(text);
    label->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->position->setType(QCPItemPosition::ptPlotCoords);
    const QCPRange xr = xAxis->range();
    const QCPRange yr = yAxis->range();
    const double y = yr.upper - fraction * yr.size();
    if (x > xr.center()) {
        label->setPositionAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->position->setCoords(x - 0.02 * xr.size(), y);
    } else {
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->position->setCoords(x + 0.02 * xr.size(), y);
    }
    label->setFont(QFont(font().family(), LabelPointSize));
    label->setPadding(QMargins(5, 2, 5, 2));
    label->setPen(Qt::NoPen);
    // The canvas's background, a little see-through: the figures stay readable over the curves.
    label->setBrush(QBrush(QColor(35, 38, 41, 210)));
    leader->start->setParentAnchor(label->position);
    leader->end->setCoords(x, yr.upper);
    leader->setPen(QPen(colour, 1.0, Qt::DotLine));
}

QString ICustomPlot::valueAt(QCPGraph* graph, double x) {
    if (!graph || graph->data()->isEmpty()) return QStringLiteral("--");
    const QSharedPointer<QCPGraphDataContainer> data = graph->data();
    auto format = [](double v) { return QString::number(v, 'f', 2); };
    auto it = data->findBegin(x, false);
    if (it != data->constEnd() && qFuzzyCompare(it->key, x)) return format(it->value);
    if (data->size() == 1) return format(data->constBegin()->value);
    if (it == data->constEnd()) return format((data->constEnd() - 1)->value);
    if (it == data->constBegin()) return format(it->value);
    const auto before = it - 1;
    const double v =
        before->value + (it->value - before->value) * (x - before->key) / (it->key - before->key);
    return format(v);
}

QVector<double> ICustomPlot::statisticsInputs(double lo, double hi) const {
    QVector<double> inputs{lo, hi, double(graphCount())};
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph* g = graph(i);
        inputs << (g->visible() ? 1.0 : 0.0);
        if (!g->visible()) continue;
        inputs << double(qHash(g->name()));
        // Points are only ever added at the end and dropped at the front: the data the statistics take
        // changed when its count or either end changed.
        const QSharedPointer<QCPGraphDataContainer> data = g->data();
        const auto begin = data->findBegin(lo, true);
        const auto end = data->findEnd(hi, true);
        inputs << double(quintptr(data.data())) << double(end - begin);
        if (begin != end) inputs << begin->key << begin->value << (end - 1)->key << (end - 1)->value;
    }
    return inputs;
}

void ICustomPlot::updateStatistics() {
    const double lo = std::min(cursorX1(), cursorX2());
    const double hi = std::max(cursorX1(), cursorX2());
    QVector<double> inputs = statisticsInputs(lo, hi);
    // Graph names are part of the text too; a rename comes with a rebuild, which changes the data.
    if (inputs == m_statisticsInputs) return;
    m_statisticsInputs = std::move(inputs);
    ++m_statisticsComputations;
    QString text = tr("Statistics between X1 (%1) and X2 (%2):").arg(lo, 0, 'f', 2).arg(hi, 0, 'f', 2);
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph* g = graph(i);
        if (!g->visible()) continue;
        const QString name = g->name().isEmpty() ? QStringLiteral("Graph %1").arg(i + 1) : g->name();
        const QSharedPointer<QCPGraphDataContainer> data = g->data();
        auto begin = data->findBegin(lo, true);
        auto end = data->findEnd(hi, true);
        if (begin == end) {
            text += QStringLiteral("\n%1: No data").arg(name);
            continue;
        }
        double mn = begin->value, mx = begin->value, sum = 0;
        int count = 0;
        for (auto it = begin; it != end; ++it) {
            mn = std::min(mn, it->value);
            mx = std::max(mx, it->value);
            sum += it->value;
            ++count;
        }
        const double avg = sum / count;
        const double fluct = (mx + mn) != 0 ? (mx - mn) / (mx + mn) * 100 : 0.0;
        text += QStringLiteral("\n%1: Min=%2, Max=%3, Avg=%4, Fluct=%5%")
                    .arg(name)
                    .arg(mn, 0, 'f', 2)
                    .arg(mx, 0, 'f', 2)
                    .arg(avg, 0, 'f', 2)
                    .arg(fluct, 0, 'f', 2);
    }
    setStatisticsText(text);
}

void ICustomPlot::setStatisticsText(const QString& text) {
    m_statistics = text;
    m_statisticsText->setText(text);
    m_statisticsText->setFont(QFont(font().family(), StatisticsPointSize));
    m_statisticsSize = textBoxSize(text, m_statisticsText->font(), m_statisticsText->padding());
    m_statisticsArea = QSize();  // choose the font and lines anew at the next placing
}

void ICustomPlot::placeStatistics() {
    const double right = 0.95;
    const QRect area = axisRect()->rect();
    if (area.size() != m_statisticsArea && area.width() > 0 && area.height() > 0) {
        // The largest font in which the box fits the area whole, first with one line a graph, then with
        // each graph's line broken before its average; else the smallest font and broken lines.
        m_statisticsArea = area.size();
        QString wrapped = m_statistics;
        wrapped.replace(QStringLiteral(", Avg="), QStringLiteral(",\n    Avg="));
        const QSize room(int(right * area.width()), area.height() - 2 * LabelGapPx);
        bool placed = false;
        for (const QString* text : {&m_statistics, &wrapped}) {
            for (int size = StatisticsPointSize; size >= MinStatisticsPointSize && !placed; --size) {
                const QFont font(this->font().family(), size);
                const QSize box = textBoxSize(*text, font, m_statisticsText->padding());
                if (box.width() > room.width() || box.height() > room.height()) continue;
                m_statisticsText->setText(*text);
                m_statisticsText->setFont(font);
                m_statisticsSize = box;
                placed = true;
            }
        }
        if (!placed) {
            m_statisticsText->setText(wrapped);
            m_statisticsText->setFont(QFont(font().family(), MinStatisticsPointSize));
            m_statisticsSize = textBoxSize(wrapped, m_statisticsText->font(), m_statisticsText->padding());
        }
    }
    const bool fits = m_statisticsSize.width() <= right * area.width();
    double top = 0.65;
    const int foot = m_statisticsSize.height() + LabelGapPx;  // the box and a gap above the axis
    if (area.height() > 0 && 0.65 * area.height() + foot > area.height())
        top = std::max(0.0, 1.0 - double(foot) / area.height());
    m_statisticsText->position->setCoords(fits ? right : 0.0, top);
    m_statisticsText->setPositionAlignment(Qt::AlignTop | (fits ? Qt::AlignRight : Qt::AlignLeft));
}

void ICustomPlot::placeCursorLabels() {
    if (!m_cursorVisible) return;
    const QRect area = axisRect()->rect();
    if (area.width() <= 0 || area.height() <= 0) return;
    struct Label {
        QCPItemStraightLine* line;
        QCPItemText* text;
        QCPItemLine* leader;
        double fraction;
    };
    const Label labels[] = {{m_cursorLineX1, m_cursorTextX1, m_cursorLeaderX1, LabelX1},
                            {m_cursorLineX2, m_cursorTextX2, m_cursorLeaderX2, LabelX2}};
    const QCPRange xr = xAxis->range();
    const QRectF statisticsBox(m_statisticsText->topLeft->pixelPosition(),
                               m_statisticsText->bottomRight->pixelPosition());

    // Both labels in one font: the largest in which both find a place, first clear of the statistics
    // box too, then clear of each other only; at the smallest size they go where they were asked for.
    QRect places[2];
    int pointSize = MinLabelPointSize;
    bool placed = false;
    for (bool avoidStatistics : {true, false}) {
        for (int size = LabelPointSize; size >= MinLabelPointSize && !placed; --size) {
            QVector<QRect> taken;
            if (avoidStatistics) taken << statisticsBox.toAlignedRect();
            const QFont font(this->font().family(), size);
            auto placesOf = [&](const Label& l, const QVector<QRect>& around) {
                const double x = l.line->point1->coords().x();
                const QSize box = textBoxSize(l.text->text(), font, l.text->padding());
                const int top = area.top() + int(l.fraction * area.height()) - box.height() / 2;
                return labelPlaces(area, around, int(xAxis->coordToPixel(x)), x <= xr.center(), top, box);
            };
            // X1 takes its best place that leaves X2 one.
            for (const QRect& first : placesOf(labels[0], taken)) {
                const QVector<QRect> second = placesOf(labels[1], QVector<QRect>(taken) << first);
                if (second.isEmpty()) continue;
                places[0] = first;
                places[1] = second.first();
                placed = true;
                pointSize = size;
                break;
            }
        }
        if (placed) break;
    }
    for (int i = 0; i < 2; ++i) {
        const Label& l = labels[i];
        const int cursorX = int(xAxis->coordToPixel(l.line->point1->coords().x()));
        l.text->setFont(QFont(font().family(), pointSize));
        if (!placed) {
            // No free place even in the smallest font: beside the cursor, inside the plot area.
            const QSize box = textBoxSize(l.text->text(), l.text->font(), l.text->padding());
            const int left = std::clamp(cursorX + LabelGapPx, area.left(),
                                        std::max(area.left(), area.right() + 1 - box.width()));
            const int top = std::clamp(area.top() + int(l.fraction * area.height()) - box.height() / 2,
                                       area.top(), std::max(area.top(), area.bottom() + 1 - box.height()));
            places[i] = QRect(QPoint(left, top), box);
        }
        l.text->position->setType(QCPItemPosition::ptAbsolute);
        l.text->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        l.text->position->setCoords(places[i].topLeft());
        // The leader leaves the label from the side that faces its cursor.
        const bool rightOfCursor = places[i].center().x() >= cursorX;
        l.leader->start->setParentAnchor(rightOfCursor ? l.text->left : l.text->right);
    }
}

void ICustomPlot::updateTimeTicks() {
    const QCPRange range = xAxis->range();
    const double widest = std::max(std::abs(range.lower), std::abs(range.upper));
    const QFontMetrics metrics(xAxis->tickLabelFont());
    // A label as wide as the widest end written with one decimal, and as much room again between two.
    const int labelWidth = metrics.horizontalAdvance(QString::number(widest, 'f', 1) + QLatin1Char('0'));
    const int fit = axisRect()->width() / std::max(1, 2 * labelWidth);
    xAxis->ticker()->setTickCount(std::clamp(fit, 2, 10));
}

void ICustomPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_cursorVisible) {
        QCPAbstractItem* item = itemAt(event->pos(), true);
        if (item == m_cursorLineX1) {
            m_draggingX1 = true;
            return;
        }
        if (item == m_cursorLineX2) {
            m_draggingX2 = true;
            return;
        }
    }
    QCustomPlot::mousePressEvent(event);
}

void ICustomPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_draggingX1 = false;
        m_draggingX2 = false;
    }
    QCustomPlot::mouseReleaseEvent(event);
}

void ICustomPlot::mouseMoveEvent(QMouseEvent* event) {
    if (m_draggingX1 || m_draggingX2) {
        const double x = xAxis->pixelToCoord(event->pos().x());
        const QCPRange range = xAxis->range();
        QCPItemStraightLine* line = m_draggingX1 ? m_cursorLineX1 : m_cursorLineX2;
        if (range.size() > 0)
            (m_draggingX1 ? m_cursorFractionX1 : m_cursorFractionX2) = (x - range.lower) / range.size();
        line->point1->setCoords(x, 0);
        line->point2->setCoords(x, 1);
        if (m_draggingX1)
            updateCursorLabel(m_cursorLineX1, m_cursorTextX1, m_cursorLeaderX1, Qt::blue, LabelX1);
        else
            updateCursorLabel(m_cursorLineX2, m_cursorTextX2, m_cursorLeaderX2, Qt::red, LabelX2);
        updateStatistics();
        replotNow();
        return;
    }
    QCustomPlot::mouseMoveEvent(event);
    refreshCursors();
}

void ICustomPlot::wheelEvent(QWheelEvent* event) {
    QCustomPlot::wheelEvent(event);
    refreshCursors();
}
