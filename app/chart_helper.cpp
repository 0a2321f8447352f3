// The chart helper: series data in ascending X, the reduced view and the lazily made Qt Charts view.
#include "chart_helper.hpp"

#include "shared_library.hpp"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace {

constexpr const char* kChartProperty = "velmarChart";
constexpr const char* kChartModuleName = "velmar-charts.so";

// The chart module's factory, loaded once and kept for the program's life. The module lies beside the program in
// the build tree, in the program's private library folder when installed; VELMAR_CHART_MODULE names another file
// (the tests' build tree, a missing module). A failed load is tried again by the next chart.
MakeChartViewFunction* ChartViewFactory() {
    static MakeChartViewFunction* factory = nullptr;
    if (factory == nullptr) {
        const std::filesystem::path program = QCoreApplication::applicationDirPath().toStdString();
        const std::filesystem::path installed =
            (program / VELMAR_CHARTS_FROM_BINDIR / kChartModuleName).lexically_normal();
        std::filesystem::path module = program / kChartModuleName;
        std::error_code error;
        if (!std::filesystem::exists(module, error)) {
            module = installed;
        }
        static const velmar::SharedLibrary library(module.string(), "VELMAR_CHART_MODULE", "velmar-programmer");
        factory = library.Find<MakeChartViewFunction>(kMakeChartViewSymbol);
    }
    return factory;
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
    // The place has been painted as an empty frame: the view follows right after, outside the first paint, if the
    // place is still seen then (not when the window was closed or the page turned meanwhile; its next paint asks
    // again).
    if (watched == place_ && event->type() == QEvent::Paint && view_ == nullptr && !viewPending_) {
        viewPending_ = true;
        QTimer::singleShot(0, this, [this] {
            viewPending_ = false;
            if (place_->isVisible()) {
                EnsureView();
            }
        });
    }
    if (watched == place_ && event->type() == QEvent::Show && view_ != nullptr) {
        Sync();
    }
    return QObject::eventFilter(watched, event);
}

void Chart::EnsureView() {
    if (view_ != nullptr || missingModule_ != nullptr) {
        return;
    }
    try {
        const ChartViewFunctions* functions = nullptr;
        void* made = ChartViewFactory()(place_, styles_.data(), static_cast<int>(styles_.size()), &functions);
        view_ = std::make_unique<ChartView>(made, *functions);
    } catch (const velmar::MissingLibrary& missing) {
        // No chart, and the place says why; the rest of the window works on.
        missingModule_ = new QLabel(QString::fromStdString(missing.what()), place_);
        missingModule_->setObjectName(place_->objectName() + QStringLiteral("_MissingModule"));
        missingModule_->setWordWrap(true);
        missingModule_->setAlignment(Qt::AlignCenter);
        missingModule_->setGeometry(place_->contentsRect());
        missingModule_->show();
        return;
    }
    for (ChartSeries& series : series_) {
        series.changed_ = true;
    }
    Sync();
    view_->Widget()->show();
}

QAbstractScrollArea* Chart::View() const {
    return view_ == nullptr ? nullptr : view_->Widget();
}

void Chart::Repaint() {
    // A place that is not seen (the hidden page, the diagnostic controls of the normal layout) is brought up to
    // date when it is shown.
    if (view_ == nullptr || !place_->isVisible()) {
        return;
    }
    Sync();
    view_->Widget()->viewport()->update();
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
        const double interval = NiceTickInterval(high - low, LeftTicks());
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
    return view_ == nullptr ? QList<QPointF>() : view_->Points(index);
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
    // Every change of an axis range makes Qt Charts lay out and stroke each shown line anew: the view drops the
    // old points first, so only the new ones are laid out, once.
    view_->SetRanges(bottom, BottomTicks(), left, LeftTicks());
    const int plotWidth = view_->PlotWidth();
    const int columns = plotWidth > 0 ? plotWidth : place_->width();
    for (std::size_t n = 0; n < series_.size(); ++n) {
        view_->ReplacePoints(static_cast<int>(n), Reduce(series_[n].points_, bottom.first, bottom.second, columns));
        series_[n].changed_ = false;
    }
}
