// The chart view drawn by Qt Charts: the module velmar-charts, loaded by the window when it first shows a chart.
#include "chart_view.hpp"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <QWidget>
#include <algorithm>
#include <span>
#include <type_traits>

namespace {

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

// Sets range and tick spacing, each only when it changes, in an order that never lays out more ticks than either
// setting needs: every change lays out the ticks and their labels at once (about half a millisecond), and a small
// spacing over a large range would make tens of thousands.
void SetRange(QValueAxis* axis, std::pair<double, double> range, int ticks) {
    const double interval = NiceTickInterval(range.second - range.first, ticks);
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

class QtChartView {
public:
    QtChartView(QWidget* place, const ChartSeriesStyle* styles, int count) {
        chart_ = new QChart;
        chart_->legend()->hide();
        chart_->setBackgroundRoundness(0);
        chart_->setBackgroundBrush(Qt::white);
        chart_->setPlotAreaBackgroundVisible(false);
        chart_->setMargins(QMargins(2, 4, 8, 2));
        chart_->layout()->setContentsMargins(0, 0, 0, 0);
        QFont labels = place->font();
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

        for (const ChartSeriesStyle& style : std::span(styles, static_cast<std::size_t>(count))) {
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
        }

        view_ = new QChartView(chart_, place);
        view_->setObjectName(place->objectName() + QStringLiteral("_View"));
        view_->setFrameShape(QFrame::NoFrame);
        view_->setFocusPolicy(Qt::NoFocus);
        view_->setGeometry(place->contentsRect());
    }

    QAbstractScrollArea* Widget() const { return view_; }

    void SetRanges(std::pair<double, double> bottom, int bottomTicks, std::pair<double, double> left, int leftTicks) {
        if (axisX_->min() == bottom.first && axisX_->max() == bottom.second && axisY_->min() == left.first &&
            axisY_->max() == left.second) {
            return;
        }
        const QList<QAbstractSeries*> lines = chart_->series();
        for (QAbstractSeries* line : lines) {
            static_cast<QLineSeries*>(line)->clear();
        }
        SetRange(axisX_, bottom, bottomTicks);
        SetRange(axisY_, left, leftTicks);
    }

    int PlotWidth() const { return static_cast<int>(chart_->plotArea().width()); }

    void ReplacePoints(int series, const QList<QPointF>& points) { Line(series)->replace(points); }

    QList<QPointF> Points(int series) const { return Line(series)->points(); }

private:
    // The series in the order of their styles (the chart holds them; a copy of a vector of pointers would be the
    // module's only use of memmove, which the package's hardening check counts as unprotected).
    QLineSeries* Line(int series) const { return static_cast<QLineSeries*>(chart_->series().at(series)); }

    QChartView* view_ = nullptr; // owned by the place
    QChart* chart_ = nullptr;    // owned by the view
    QValueAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
};

QtChartView* Of(void* view) {
    return static_cast<QtChartView*>(view);
}

const ChartViewFunctions kFunctions = {
    [](void* view) { return Of(view)->Widget(); },
    [](void* view, std::pair<double, double> bottom, int bottomTicks, std::pair<double, double> left, int leftTicks) {
        Of(view)->SetRanges(bottom, bottomTicks, left, leftTicks);
    },
    [](void* view) { return Of(view)->PlotWidth(); },
    [](void* view, int series, const QList<QPointF>& points) { Of(view)->ReplacePoints(series, points); },
    [](void* view, int series) { return Of(view)->Points(series); },
    [](void* view) { delete Of(view); },
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* velmar_make_chart_view(QWidget* place,
                                                                               const ChartSeriesStyle* styles,
                                                                               int count,
                                                                               const ChartViewFunctions** functions) {
    *functions = &kFunctions;
    return new QtChartView(place, styles, count);
}
static_assert(std::is_same_v<decltype(velmar_make_chart_view), MakeChartViewFunction>);
