// The chart view's interface: what the window asks of the module that draws charts with Qt Charts. The module
// (velmar-charts, a shared object loaded the first time a chart is shown) implements it, so that the window's
// start loads neither Qt Charts nor what Qt Charts needs.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <Qt>
#include <cmath>
#include <utility>

class QAbstractScrollArea;
class QWidget;

// How a series is drawn.
struct ChartSeriesStyle {
    QColor color;
    int width = 1;
    Qt::PenStyle penStyle = Qt::SolidLine;
    enum class Marker { None, Circle, Rectangle } marker = Marker::None;
    int markerSize = 3;
};

// A tick spacing of 1, 2 or 5 times a power of ten that gives about `ticks` intervals over span.
inline double NiceTickInterval(double span, int ticks) {
    const double raw = span / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double step : {1.0, 2.0, 5.0}) {
        if (raw <= step * power) {
            return step * power;
        }
    }
    return 10.0 * power;
}

// A view of line series over two value axes in a place of the form; its widget is a child of the place.
class ChartView {
public:
    ChartView() = default;
    ChartView(const ChartView&) = delete;
    ChartView& operator=(const ChartView&) = delete;
    virtual ~ChartView() = default;

    virtual QAbstractScrollArea* Widget() const = 0;
    // Sets both axes' ranges with about that many tick intervals; where a range changes, every series' shown
    // points are dropped first (each range change lays out and strokes every shown line anew).
    virtual void SetRanges(std::pair<double, double> bottom, int bottomTicks, std::pair<double, double> left,
                           int leftTicks) = 0;
    // The plot area's width in pixels (0 before the first layout).
    virtual int PlotWidth() const = 0;
    virtual void ReplacePoints(int series, const QList<QPointF>& points) = 0;
    virtual QList<QPointF> Points(int series) const = 0;
};

// The module's one function, found by this name: a new view in place with one line series per style.
using MakeChartViewFunction = ChartView*(QWidget* place, const ChartSeriesStyle* styles, int count);
inline constexpr const char* kMakeChartViewSymbol = "velmar_make_chart_view";
