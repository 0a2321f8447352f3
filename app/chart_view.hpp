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

// What the module does with a view it made: plain functions over the view's address rather than a class with
// virtual functions, whose type information would exist twice (in the program and in the module, which is loaded
// with its symbols kept to itself), so that the sanitizers' type checks would take the module's view for a foreign
// object.
struct ChartViewFunctions {
    QAbstractScrollArea* (*widget)(void* view);
    // Sets both axes' ranges with about that many tick intervals; where a range changes, every series' shown
    // points are dropped first (each range change lays out and strokes every shown line anew).
    void (*setRanges)(void* view, std::pair<double, double> bottom, int bottomTicks, std::pair<double, double> left,
                      int leftTicks);
    // The plot area's width in pixels (0 before the first layout).
    int (*plotWidth)(void* view);
    void (*replacePoints)(void* view, int series, const QList<QPointF>& points);
    QList<QPointF> (*points)(void* view, int series);
    // Deletes the view's own state; its widget belongs to the place.
    void (*destroy)(void* view);
};

// A view of line series over two value axes in a place of the form, made by the module; its widget is a child of
// the place.
class ChartView {
public:
    ChartView(void* view, const ChartViewFunctions& functions) : view_(view), functions_(functions) {}
    ChartView(const ChartView&) = delete;
    ChartView& operator=(const ChartView&) = delete;
    ~ChartView() { functions_.destroy(view_); }

    QAbstractScrollArea* Widget() const { return functions_.widget(view_); }
    void SetRanges(std::pair<double, double> bottom, int bottomTicks, std::pair<double, double> left, int leftTicks) {
        functions_.setRanges(view_, bottom, bottomTicks, left, leftTicks);
    }
    int PlotWidth() const { return functions_.plotWidth(view_); }
    void ReplacePoints(int series, const QList<QPointF>& points) { functions_.replacePoints(view_, series, points); }
    QList<QPointF> Points(int series) const { return functions_.points(view_, series); }

private:
    void* view_;
    const ChartViewFunctions& functions_;
};

// The module's one function, found by this name: a new view in place with one line series per style, and the
// functions that work on it.
using MakeChartViewFunction = void*(QWidget* place, const ChartSeriesStyle* styles, int count,
                                    const ChartViewFunctions** functions);
inline constexpr const char* kMakeChartViewSymbol = "velmar_make_chart_view";
