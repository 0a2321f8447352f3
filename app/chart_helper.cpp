// The chart helper: series data in ascending X, the reduced view and the lazily made Qt Charts view.
#include "chart_helper.hpp"

#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QPainter>
#include <QTimer>
#include <QValueAxis>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr const char* kChartProperty = "velmarChart";

QImage MarkerImage(const ChartSeriesStyle& style) {
    const int size = std::max(1, style.markerSize);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.color);
    if (style.marker == ChartSeriesStyle::Marker::Circle) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawEllipse(QRectF(0, 0, size, size));
    } else {
        painter.drawRect(QRect(0, 0, size, size));
    }
    return image;
}

// A tick spacing of 1, 2 or 5 times a power of ten that gives about `ticks` intervals over span.
double NiceInterval(double span, int ticks) {
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : {1.0, 2.0, 5.0}) {
        if (raw <= step * power) {
            return step * power;
        }
    }
    return 10.0 * power;
}

// Sets range and tick spacing, each only when it changes, in an order that never lays out more ticks than either
// setting needs: every change lays out the ticks and their labels at once (about half a millisecond), and a small
// spacing over a large range would make tens of thousands.
void SetRange(QValueAxis* axis, std::pair<double, double> range, int ticks) {
    const double interval = NiceInterval(range.second - range.first, ticks);
    if (interval > axis->tickInterval()) {
        axis->setTickInterval(interval);
    }
    if (axis->min() != range.first || axis->max() != range.second) {
        axis->setRange(range.first, range.second);
    }
    if (interval != axis->tickInterval()) {
        axis->setTickInterval(interval);
    }
}

} // namespace

void ChartSeries::Clear() {
    points_.clear();
    changed_ = true;
}

void ChartSeries::AddXY(double x, double y) {
    if (points_.empty() || points_.back().x() <= x) {
        points_.emplace_back(x, y);
    } else {
        const auto after = std::upper_bound(points_.begin(), points_.end(), x,
                                            [](double value, const QPointF& point) { return value < point.x(); });
        points_.insert(after, QPointF(x, y));
    }
    changed_ = true;
}

void ChartSeries::AddPoints(std::span<const QPointF> points) {
    const bool ascending =
        std::is_sorted(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    if (ascending && (points_.empty() || points.empty() || points_.back().x() <= points.front().x())) {
        points_.insert(points_.end(), points.begin(), points.end());
        changed_ = true;
        return;
    }
    for (const QPointF& point : points) {
        AddXY(point.x(), point.y());
    }
}

Chart::Chart(QWidget* place, std::vector<ChartSeriesStyle> series, ChartAxisRange bottom, ChartAxisRange left)
    : QObject(place), place_(place), styles_(std::move(series)), series_(styles_.size()), bottom_(bottom), left_(left) {
    place_->setProperty(kChartProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    place_->installEventFilter(this);
}

Chart::~Chart() = default;

Chart* Chart::Of(const QWidget* place) {
    return place == nullptr ? nullptr : qobject_cast<Chart*>(place->property(kChartProperty).value<QObject*>());
}

bool Chart::eventFilter(QObject* watched, QEvent* event) {
    // The place has been painted as an empty frame: the view follows right after, outside the first paint.
    if (watched == place_ && event->type() == QEvent::Paint && view_ == nullptr && !viewPending_) {
        viewPending_ = true;
        QTimer::singleShot(0, this, &Chart::EnsureView);
    }
    if (watched == place_ && event->type() == QEvent::Show && view_ != nullptr) {
        Sync();
    }
    return QObject::eventFilter(watched, event);
}

void Chart::EnsureView() {
    if (view_ != nullptr) {
        return;
    }
    chart_ = new QChart;
    chart_->legend()->hide();
    chart_->setBackgroundRoundness(0);
    chart_->setBackgroundBrush(Qt::white);
    chart_->setPlotAreaBackgroundVisible(false);
    chart_->setMargins(QMargins(2, 4, 8, 2));
    chart_->layout()->setContentsMargins(0, 0, 0, 0);
    QFont labels = place_->font();
    labels.setPixelSize(10);

    axisX_ = new QValueAxis;
    axisY_ = new QValueAxis;
    for (QValueAxis* axis : {axisX_, axisY_}) {
        axis->setLabelsFont(labels);
        axis->setLabelFormat(QStringLiteral("%g"));
        axis->setRange(0.0, 1.0);
        axis->setTickInterval(0.5);
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(0.0);
        axis->setGridLineColor(QColor(0xD8, 0xD8, 0xD8));
        axis->setLinePenColor(Qt::black);
    }
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);

    for (const ChartSeriesStyle& style : styles_) {
        auto* line = new QLineSeries;
        QPen pen(style.color, style.width, style.penStyle);
        pen.setCapStyle(Qt::FlatCap);
        line->setPen(pen);
        if (style.marker != ChartSeriesStyle::Marker::None) {
            line->setMarkerSize(style.markerSize);
            line->setLightMarker(MarkerImage(style));
            line->setPointsVisible(true);
        }
        chart_->addSeries(line);
        line->attachAxis(axisX_);
        line->attachAxis(axisY_);
        shown_.push_back(line);
    }

    view_ = new QChartView(chart_, place_);
    view_->setObjectName(place_->objectName() + QStringLiteral("_View"));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setGeometry(place_->contentsRect());
    for (ChartSeries& series : series_) {
        series.changed_ = true;
    }
    Sync();
    view_->show();
}

void Chart::Repaint() {
    // A place that is not seen (the hidden page, the diagnostic controls of the normal layout) is brought up to
    // date when it is shown.
    if (view_ == nullptr || !place_->isVisible()) {
        return;
    }
    Sync();
    view_->viewport()->update();
}

std::pair<double, double> Chart::BottomRange() const {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const ChartSeries& series : series_) {
        if (!series.points_.empty()) {
            low = std::min(low, series.points_.front().x());
            high = std::max(high, series.points_.back().x());
        }
    }
    double min = bottom_.min.value_or(std::isfinite(low) ? low : 0.0);
    double max = bottom_.max.value_or(std::isfinite(high) ? high : min + 1.0);
    if (!(max > min)) {
        max = min + 1.0;
    }
    return {min, max};
}

std::pair<double, double> Chart::LeftRange() const {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    if (!left_.min || !left_.max) {
        for (const ChartSeries& series : series_) {
            for (const QPointF& point : series.points_) {
                low = std::min(low, point.y());
                high = std::max(high, point.y());
            }
        }
    }
    if (std::isfinite(low) && high > low) {
        // Automatic ends on whole ticks: the scale stays put while a new output moves its extremes a little.
        const double interval = NiceInterval(high - low, LeftTicks());
        low = std::floor(low / interval) * interval;
        high = std::ceil(high / interval) * interval;
    }
    double min = left_.min.value_or(std::isfinite(low) ? low : 0.0);
    double max = left_.max.value_or(std::isfinite(high) ? high : min + 1.0);
    if (!(max > min)) {
        // A flat line (the filter plot while the filter is off) sits in the middle.
        min -= 1.0;
        max = min + 2.0;
    }
    return {min, max};
}

int Chart::BottomTicks() const {
    return std::max(2, place_->width() / 70);
}

int Chart::LeftTicks() const {
    return std::max(2, place_->height() / 30);
}

QList<QPointF> Chart::ShownPoints(int index) const {
    return view_ == nullptr ? QList<QPointF>() : shown_.at(static_cast<std::size_t>(index))->points();
}

QList<QPointF> Chart::Reduce(const std::vector<QPointF>& points, double xMin, double xMax, int columns) {
    columns = std::max(columns, 1);
    if (points.size() <= 2 * static_cast<std::size_t>(columns) || !(xMax > xMin)) {
        return QList<QPointF>(points.begin(), points.end());
    }
    QList<QPointF> shown;
    shown.reserve(2 * columns + 2);
    const double scale = columns / (xMax - xMin);
    std::size_t i = 0;
    while (i < points.size()) {
        const auto column = static_cast<long long>(std::floor((points[i].x() - xMin) * scale));
        std::size_t low = i;
        std::size_t high = i;
        std::size_t j = i + 1;
        for (; j < points.size() && static_cast<long long>(std::floor((points[j].x() - xMin) * scale)) == column; ++j) {
            if (points[j].y() < points[low].y()) {
                low = j;
            }
            if (points[j].y() > points[high].y()) {
                high = j;
            }
        }
        shown.append(points[std::min(low, high)]);
        if (low != high) {
            shown.append(points[std::max(low, high)]);
        }
        i = j;
    }
    return shown;
}

void Chart::Sync() {
    const bool changed = std::any_of(series_.begin(), series_.end(), [](const ChartSeries& s) { return s.changed_; });
    if (view_ == nullptr || !changed) {
        return;
    }
    const auto bottom = BottomRange();
    const auto left = LeftRange();
    // Every change of an axis range makes Qt Charts lay out and stroke each shown line anew: the old points go
    // first, so only the new ones are laid out, once.
    if (axisX_->min() != bottom.first || axisX_->max() != bottom.second || axisY_->min() != left.first ||
        axisY_->max() != left.second) {
        for (QLineSeries* line : shown_) {
            line->clear();
        }
        SetRange(axisX_, bottom, BottomTicks());
        SetRange(axisY_, left, LeftTicks());
    }
    const int plotWidth = static_cast<int>(chart_->plotArea().width());
    const int columns = plotWidth > 0 ? plotWidth : place_->width();
    for (std::size_t n = 0; n < series_.size(); ++n) {
        shown_[n]->replace(Reduce(series_[n].points_, bottom.first, bottom.second, columns));
        series_[n].changed_ = false;
    }
}
