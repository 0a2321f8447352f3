// A chart with line series in a place of the form: series by index, clear, add points in ascending X, repaint.
#pragma once

#include "chart_view.hpp"

#include <QObject>
#include <QPointF>
#include <QString>
#include <Qt>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QAbstractScrollArea;
class QLabel;
class QWidget;

// An axis range: each end fixed, or taken from the points of all series.
struct ChartAxisRange {
    std::optional<double> min;
    std::optional<double> max;
};

// The points of one series, kept in ascending X; a point goes after the last point whose X is not greater, so
// equal X keep the order in which they were added.
class ChartSeries {
public:
    void Clear();
    void AddXY(double x, double y);
    // Adds many points at once (the series sorts them in as AddXY would); the way for large series.
    void AddPoints(std::span<const QPointF> points);
    const std::vector<QPointF>& Points() const { return points_; }
    int Count() const { return static_cast<int>(points_.size()); }

private:
    friend class Chart;
    std::vector<QPointF> points_;
    bool changed_ = true;
};

// The chart of one place of the form (a framed container). It holds every point of its series; the view shows a
// reduced copy of at most two points per pixel column (the smallest and largest Y in order), because Qt Charts
// slows down badly with tens of thousands of points. The view is made on first need by the chart module (see
// chart_view.hpp), so start-up neither loads nor pays for Qt Charts; where the module cannot be loaded, the place
// says so.
class Chart : public QObject {
    Q_OBJECT

public:
    Chart(QWidget* place, std::vector<ChartSeriesStyle> series, ChartAxisRange bottom = {}, ChartAxisRange left = {});
    ~Chart() override;

    // The chart attached to a place of the form, or nullptr.
    static Chart* Of(const QWidget* place);

    ChartSeries& Series(int index) { return series_.at(static_cast<std::size_t>(index)); }
    const ChartSeries& Series(int index) const { return series_.at(static_cast<std::size_t>(index)); }
    int SeriesCount() const { return static_cast<int>(series_.size()); }

    // Brings the view up to date with the series and has it painted; before the view exists it only records.
    void Repaint();
    // Makes the view now (it is made by itself after the place's first paint, if the place is still seen then).
    void EnsureView();
    bool HasView() const { return view_ != nullptr; }
    // The view's widget, nullptr before the view exists or when the chart module is missing.
    QAbstractScrollArea* View() const;
    // What the place says instead of a chart when the chart module could not be loaded (nullptr otherwise).
    QLabel* MissingModuleLabel() const { return missingModule_; }

    // The axis ranges the view shows for the present points.
    std::pair<double, double> BottomRange() const;
    std::pair<double, double> LeftRange() const;
    // What the view of series index shows (empty before the view exists).
    QList<QPointF> ShownPoints(int index) const;

    // The copy shown for columns pixel columns over [xMin, xMax]: every point when there are at most two per
    // column, otherwise per column its lowest and highest point, in their order.
    static QList<QPointF> Reduce(const std::vector<QPointF>& points, double xMin, double xMax, int columns);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Sync();
    int BottomTicks() const; // about how many tick intervals fit along the axis
    int LeftTicks() const;

    QWidget* place_;
    std::vector<ChartSeriesStyle> styles_;
    std::vector<ChartSeries> series_;
    ChartAxisRange bottom_;
    ChartAxisRange left_;
    std::unique_ptr<ChartView> view_; // its widget is owned by the place
    QLabel* missingModule_ = nullptr; // owned by the place
    bool viewPending_ = false;
};
