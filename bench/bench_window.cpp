// Benchmarks of the window: a click on "выдать" to the first sample handed to the sound output, and the filter chart.
#include "application.hpp"
#include "chart_helper.hpp"
#include "main_window.hpp"
#include "program_state.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Notes when the first samples arrive (on the sender's worker thread) and returns at once, as a device that takes
// the whole buffer would.
class FirstSampleOutput : public velmar::SoundOutput {
public:
    void Play(std::span<const std::int16_t> samples) override {
        if (!samples.empty()) {
            Clock::rep none = 0;
            first.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        }
    }
    std::atomic<Clock::rep> first{0}; // 0 until the first samples of a play
};

// The diagnostic layout, shown, with all three chart views made: the worst case for an output.
struct ShownWindow {
    ShownWindow() : output(new FirstSampleOutput), state(std::unique_ptr<velmar::SoundOutput>(output)) {
        QDir::setCurrent(dir.path());
        form.emplace(state, QStringLiteral("vq"), [](QWidget*, const QString&) {});
        form->show();
        for (const char* place : {"pttChart", "waveformChart", "filterChart"}) {
            Chart::Of(form->findChild<QWidget*>(QString::fromLatin1(place)))->EnsureView();
        }
        form->findChild<QPushButton*>(QStringLiteral("formFrameButton"))->click();
        QApplication::processEvents();
    }
    QTemporaryDir dir{QStringLiteral("/dev/shm/velmar-bench-XXXXXX")};
    FirstSampleOutput* output; // owned by state
    velmar::ProgramState state;
    std::optional<MainWindow> form;
};

void BM_ClickToFirstSample(benchmark::State& bench) {
    ShownWindow window;
    auto* button = window.form->findChild<QPushButton*>(QStringLiteral("sendButton"));
    for (auto _ : bench) {
        window.output->first = 0;
        const auto start = Clock::now();
        button->click();
        while (window.output->first == 0) {
            std::this_thread::yield();
        }
        const Clock::time_point first{Clock::duration(window.output->first.load())};
        bench.SetIterationTime(std::chrono::duration<double>(first - start).count());
        // The end of the transmission and the charts' paint, outside the measured time.
        while (window.form->Playing()) {
            QApplication::processEvents();
        }
    }
}
BENCHMARK(BM_ClickToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond);

// The filter chart with one output's points: new data (reduction and hand-over to the view) and the paint.
void BM_FilterChartNewDataAndPaint(benchmark::State& bench) {
    ShownWindow window;
    Chart& chart = *Chart::Of(window.form->findChild<QWidget*>(QStringLiteral("filterChart")));
    std::vector<QPointF> points(58000);
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i] = QPointF(static_cast<double>(i), 1.0 + 0.4 * std::sin(static_cast<double>(i) / 300.0));
    }
    for (auto _ : bench) {
        chart.Series(0).Clear();
        chart.Series(0).AddPoints(points);
        chart.Repaint();
        chart.View()->viewport()->repaint();
    }
    bench.counters["shown points"] = static_cast<double>(chart.ShownPoints(0).size());
}
BENCHMARK(BM_FilterChartNewDataAndPaint)->Unit(benchmark::kMillisecond);

// The same chart painted again with unchanged data (an expose of the window).
void BM_FilterChartPaint(benchmark::State& bench) {
    ShownWindow window;
    window.form->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    while (window.form->Playing()) {
        QApplication::processEvents();
    }
    Chart& chart = *Chart::Of(window.form->findChild<QWidget*>(QStringLiteral("filterChart")));
    for (auto _ : bench) {
        chart.Repaint();
        chart.View()->viewport()->repaint();
    }
    bench.counters["points"] = chart.Series(0).Count();
}
BENCHMARK(BM_FilterChartPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    PrepareApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
