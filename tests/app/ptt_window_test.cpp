// The PTT trainer through the window on a stepped clock: diagram, cursor, indicator, caption, timer and edge tones.
#include "alsa_output.hpp"
#include "application.hpp"
#include "chart_helper.hpp"
#include "main_window.hpp"
#include "monitor_recording.hpp"
#include "program_state.hpp"
#include "ptt_trainer.hpp"
#include "spin_edit.hpp"
#include "started_window.hpp"
#include "stepped_clock.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <iostream>
#include <sstream>

using namespace std::chrono_literals;

namespace {

// Keeps every play, so a test can tell an 800 Hz press tone from a 600 Hz release tone.
class RecordingOutput : public velmar::SoundOutput {
public:
    void Play(std::span<const std::int16_t> samples) override { plays.emplace_back(samples.begin(), samples.end()); }
    std::vector<std::vector<std::int16_t>> plays;
};

} // namespace

class PttWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void diagramAtStart();
    void workedExampleEdgeByEdge();
    void stopWhileOnLeavesRed();
    void durationChangeMidRunStopsTheTicksButKeepsStop();
    void soundOffIsSilent();
    void aBeepDeviceThatFailsIsSaidOncePerRun();
    void aRunWithSoundOnAPulseAudioSink();

private:
    // Presses "старт" and returns the time of the press.
    void Press() { Find<QPushButton>(QStringLiteral("trainerButton"))->click(); }
    // One tick of the trainer's timer at `at` after the press of "старт".
    void TickAt(std::chrono::nanoseconds at) {
        clock_->now = start_ + at;
        form_->TrainerTick();
    }
    template <typename T> T* Find(const QString& name) { return velmar::test::FindNamed<T>(*form_, name); }
    QString Caption() { return Find<QPushButton>(QStringLiteral("trainerButton"))->text(); }
    QColor ShapeColor() { return Find<QFrame>(QStringLiteral("pttIndicator"))->palette().color(QPalette::Window); }
    bool LabelShown() { return !Find<QLabel>(QStringLiteral("pttIndicatorCaption"))->isHidden(); }
    Chart& PttChart() { return *Chart::Of(Find<QWidget>(QStringLiteral("pttChart"))); }
    QTimer* TrainerTimer() { return form_->findChild<QTimer*>(QStringLiteral("trainerTimer")); }
    // One run of the worked example on the steady clock, recorded from the sink's monitor; what broke a bound, or
    // nothing.
    QString RunWithSoundOnce();
    std::vector<QPointF> Cursor(double x) { return {{x, velmar::kCursorLow}, {x, velmar::kCursorHigh}}; }

    std::unique_ptr<velmar::ProgramState> state_;
    std::unique_ptr<MainWindow> form_;
    RecordingOutput* output_ = nullptr;
    velmar::test::SteppedClock* clock_ = nullptr;
    std::chrono::steady_clock::time_point start_;
};

void PttWindowTest::initTestCase() {
    QLocale::setDefault(QLocale::c());
    PrepareApplication();
}

void PttWindowTest::init() {
    auto output = std::make_unique<RecordingOutput>();
    auto clock = std::make_unique<velmar::test::SteppedClock>();
    output_ = output.get();
    clock_ = clock.get();
    start_ = clock_->now;
    state_ = std::make_unique<velmar::ProgramState>(std::move(output), std::move(clock));
    form_ = std::make_unique<MainWindow>(*state_, QString(),
                                         [](QWidget*, const QString& message) { QFAIL(qPrintable(message)); });
}

void PttWindowTest::cleanup() {
    form_.reset();
    state_.reset();
}

void PttWindowTest::diagramAtStart() {
    const std::vector<QPointF> diagram{{-2.5, 0}, {0, 0}, {0, 1}, {2, 1}, {2, 0},
                                       {5, 0},    {5, 1}, {9, 1}, {9, 0}, {11, 0}};
    QCOMPARE(PttChart().Series(0).Points(), diagram);
    QCOMPARE(PttChart().Series(1).Points(), Cursor(velmar::kCursorRest));
    QCOMPARE(PttChart().BottomRange(), std::make_pair(-2.5, 11.0));
    QCOMPARE(PttChart().LeftRange(), std::make_pair(-0.5, 1.5));
    QCOMPARE(Caption(), QStringLiteral("старт"));
    QCOMPARE(ShapeColor(), QColor(Qt::white));
    QVERIFY(LabelShown());
    QVERIFY(!TrainerTimer()->isActive());
}

void PttWindowTest::workedExampleEdgeByEdge() {
    Press();
    QCOMPARE(Caption(), QStringLiteral("стоп"));
    QVERIFY(TrainerTimer()->isActive());
    QCOMPARE(TrainerTimer()->interval(), 10);
    QCOMPARE(TrainerTimer()->timerType(), Qt::PreciseTimer);

    const auto press = velmar::SoundBeeper::ToneSamples(800, 20);
    const auto release = velmar::SoundBeeper::ToneSamples(600, 20);
    struct Step {
        std::chrono::nanoseconds at; // after the press of "старт"; t = at - 2 s
        bool on;
        const std::vector<std::int16_t>* tone;
    };
    const std::vector<Step> steps{
        {10ms, false, nullptr},      {2s, false, nullptr},   {2s + 10ms, true, &press},
        {4s, false, &release},       {7s, false, nullptr},   {7s + 10ms, true, &press},
        {11s - 10ms, true, nullptr}, {11s, false, &release}, {12s, false, nullptr},
    };
    for (const Step& step : steps) {
        const std::size_t plays = output_->plays.size();
        TickAt(step.at);
        const QString where = QStringLiteral("at %1 ms").arg(step.at.count() / 1000000);
        QVERIFY2(LabelShown() == step.on, qPrintable(where));
        QVERIFY2(ShapeColor() == (step.on ? QColor(Qt::red) : QColor(Qt::white)), qPrintable(where));
        QVERIFY2(output_->plays.size() == plays + (step.tone != nullptr ? 1 : 0), qPrintable(where));
        if (step.tone != nullptr) {
            QVERIFY2(output_->plays.back() == *step.tone, qPrintable(where));
        }
        const double t = std::chrono::duration<double>(step.at).count() - velmar::kLeadIn;
        QCOMPARE(PttChart().Series(1).Points(), Cursor(t));
        QCOMPARE(Caption(), QStringLiteral("стоп")); // t = RunEnd exactly still runs
    }
    // The first tick past RunEnd begins the 1 s wait, the first tick past it stops: "старт", cursor at rest, no
    // more ticks. Nothing in the run held the window's thread.
    TickAt(12s + 10ms);
    TickAt(13s + 10ms);
    QCOMPARE(Caption(), QStringLiteral("стоп"));
    QVERIFY(TrainerTimer()->isActive());
    TickAt(13s + 20ms);
    QCOMPARE(clock_->slept, 0ns);
    QCOMPARE(Caption(), QStringLiteral("старт"));
    QVERIFY(!TrainerTimer()->isActive());
    QCOMPARE(PttChart().Series(1).Points(), Cursor(velmar::kCursorRest));
}

void PttWindowTest::stopWhileOnLeavesRed() {
    Press();
    TickAt(3s);
    QCOMPARE(ShapeColor(), QColor(Qt::red));
    Press();
    QCOMPARE(Caption(), QStringLiteral("старт"));
    QVERIFY(!TrainerTimer()->isActive());
    QCOMPARE(ShapeColor(), QColor(Qt::red));
    QVERIFY(LabelShown());
    QCOMPARE(PttChart().Series(1).Points(), Cursor(velmar::kCursorRest));
}

void PttWindowTest::durationChangeMidRunStopsTheTicksButKeepsStop() {
    Press();
    TickAt(3s);
    Find<SpinEdit>(QStringLiteral("pressPauseEdit"))->setValue(6);
    QVERIFY(!TrainerTimer()->isActive());
    QCOMPARE(Caption(), QStringLiteral("стоп"));
    QCOMPARE(ShapeColor(), QColor(Qt::red));
    QCOMPARE(PttChart().Series(0).Points().back(), QPointF(14, 0)); // 2 + 6 + 4, then 2 s more
    QCOMPARE(PttChart().BottomRange().second, 14.0);
    QCOMPARE(PttChart().Series(1).Points(), Cursor(velmar::kCursorRest));
    Press(); // the stop branch
    QCOMPARE(Caption(), QStringLiteral("старт"));
    QVERIFY(!TrainerTimer()->isActive());
    Press(); // a new run
    QCOMPARE(Caption(), QStringLiteral("стоп"));
    QVERIFY(TrainerTimer()->isActive());
}

void PttWindowTest::soundOffIsSilent() {
    Find<QCheckBox>(QStringLiteral("trainerSoundCheck"))->click();
    Press();
    TickAt(3s);
    TickAt(5s);
    QCOMPARE(ShapeColor(), QColor(Qt::white));
    QVERIFY(output_->plays.empty());
}

void PttWindowTest::aBeepDeviceThatFailsIsSaidOncePerRun() {
    cleanup();
    // The device when the settings name none, as they do here.
    ::setenv("VELMAR_ALSA_DEVICE", "velmar_no_such_device", 1);
    struct Unset {
        ~Unset() { ::unsetenv("VELMAR_ALSA_DEVICE"); }
    } unset;
    auto clock = std::make_unique<velmar::test::SteppedClock>();
    clock_ = clock.get();
    state_ = std::make_unique<velmar::ProgramState>(std::make_unique<velmar::AlsaOutput>(), std::move(clock));
    form_ = std::make_unique<MainWindow>(*state_, QString(),
                                         [](QWidget*, const QString& message) { QFAIL(qPrintable(message)); });
    // Else the redraw after start-up may stop the beeps before the beeper's thread has tried the device.
    QVERIFY(velmar::test::StartUpOver(*form_));
    auto* status = Find<QLabel>(QStringLiteral("statusText"));
    // The whole line: an elided one carries it in its tooltip.
    const auto shown = [status] { return status->toolTip().isEmpty() ? status->text() : status->toolTip(); };
    std::ostringstream said;
    struct Redirect {
        std::streambuf* const saved;
        ~Redirect() { std::cerr.rdbuf(saved); }
    } redirect{std::cerr.rdbuf(said.rdbuf())};
    const QString expected = QStringLiteral("Тренажёр: звук не выдан: устройство «velmar_no_such_device» не "
                                            "открывается: такого устройства нет");
    for (int run = 1; run <= 2; ++run) {
        start_ = clock_->now;
        Press();
        // The beeper finds the device missing on its own thread; a tick of the lead-in says so.
        const auto lines = [&said] {
            const std::string text = said.str();
            return std::count(text.begin(), text.end(), '\n');
        };
        for (int tick = 1; tick < 150 && lines() < run; ++tick) {
            TickAt(tick * 10ms);
            // A loaded machine may take a while to run the beeper's thread: the lead-in waits for it.
            for (int wait = 0; wait < 20 && lines() < run; ++wait) {
                QTest::qWait(5);
            }
        }
        for (int tick = 150; tick < 1100; ++tick) { // the rest of the run, with its beeps, says nothing more
            TickAt(tick * 10ms);
        }
        QCOMPARE(shown(), expected);
        QCOMPARE(status->palette().color(QPalette::WindowText), QColor(192, 0, 0));
        Press(); // "стоп"
    }
    QCOMPARE(QString::fromStdString(said.str()), expected + u'\n' + expected + u'\n');
}

void PttWindowTest::aRunWithSoundOnAPulseAudioSink() {
    const QByteArray server = qgetenv("VELMAR_TEST_PULSE_SERVER");
    if (server.isEmpty()) {
        QSKIP("needs a private PulseAudio: run through tests/app/with_private_pulseaudio.sh");
    }
    ::setenv("PULSE_SERVER", server.constData(), 1);
    ::setenv("VELMAR_ALSA_DEVICE", "pulse:velmar", 1);
    cleanup();
    state_ = std::make_unique<velmar::ProgramState>(); // ALSA's device and the steady clock
    form_ = std::make_unique<MainWindow>(*state_, QString(),
                                         [](QWidget*, const QString& message) { QFAIL(qPrintable(message)); });
    form_->show();
    QVERIFY(velmar::test::StartUpOver(*form_));
    // A thread that blocks the loop (a beep that opens a stream, a keying call) fails every run; a machine loaded
    // by other work delays one now and then, so the first of three runs that keeps to the bounds counts.
    QStringList failures;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString failure = RunWithSoundOnce();
        if (failure.isEmpty()) {
            break;
        }
        failures << failure;
        QVERIFY2(attempt < 2, qPrintable(failures.join(QStringLiteral("; "))));
    }
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("VELMAR_ALSA_DEVICE");
}

QString PttWindowTest::RunWithSoundOnce() {
    velmar::test::MonitorRecording recording;
    if (!recording.WaitForSamples(10s)) {
        return QStringLiteral("parec recorded nothing");
    }
    // A 0 ms timer posted again and again: the gaps between its calls are how long the loop could not answer.
    // Each call also notes when the indicator and the button change.
    using SteadyTime = std::chrono::steady_clock::time_point;
    std::vector<std::pair<SteadyTime, bool>> indicator;
    SteadyTime stopped{};
    double longestGap = 0;
    SteadyTime last = std::chrono::steady_clock::now();
    bool probing = true;
    std::function<void()> probe = [&] {
        const SteadyTime now = std::chrono::steady_clock::now();
        longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
        last = now;
        const bool red = ShapeColor() == QColor(Qt::red);
        if (indicator.empty() ? red : red != indicator.back().second) {
            indicator.emplace_back(now, red);
        }
        if (stopped == SteadyTime{} && Caption() == QStringLiteral("старт")) {
            stopped = now;
        }
        if (probing) {
            QTimer::singleShot(0, probe);
        }
    };
    Press();
    // The diagram's times count from the start the trainer took, on the same steady clock.
    const SteadyTime pressed = form_->Trainer().RunStart();
    last = std::chrono::steady_clock::now();
    QTimer::singleShot(0, probe);
    const bool ended = QTest::qWaitFor([&] { return stopped != SteadyTime{}; }, 20000);
    probing = false;
    QTest::qWait(20);
    const std::vector<double> onsets = velmar::test::ToneOnsets(recording.Stop());
    if (!ended) {
        return QStringLiteral("the run did not end");
    }

    const auto since = [pressed](SteadyTime at) { return std::chrono::duration<double>(at - pressed).count(); };
    qInfo("longest the loop did not answer: %.1f ms", longestGap * 1000);
    for (std::size_t i = 0; i < indicator.size(); ++i) {
        qInfo("indicator change %zu at %.4f s", i, since(indicator[i].first));
    }
    qInfo("stopped at %.4f s", since(stopped));
    for (double onset : onsets) {
        qInfo("tone at %.4f s of the recording", onset);
    }
    if (longestGap >= 0.050) {
        return QStringLiteral("the loop did not answer for %1 s").arg(longestGap);
    }
    // The worked example: on from 2 s to 4 s and from 7 s to 11 s after the start, each change on the first tick
    // past its time; stopped 1 s after the first tick past 12 s.
    const std::vector<double> edges{2, 4, 7, 11};
    // An edge is taken on the first tick past it: 20 ms of the diagram beyond the tick's own 10 ms.
    constexpr double kTick = velmar::kTickInterval / 1000.0;
    if (indicator.size() != edges.size()) {
        return QStringLiteral("%1 changes of the indicator").arg(indicator.size());
    }
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const double at = since(indicator[i].first);
        if (indicator[i].second != (i % 2 == 0) || at < edges[i] || at >= edges[i] + kTick + 0.020) {
            return QStringLiteral("indicator change %1 at %2 s").arg(i).arg(at);
        }
    }
    if (since(stopped) <= 13.0 || since(stopped) >= 13.0 + kTick + 0.020) {
        return QStringLiteral("stopped at %1 s").arg(since(stopped));
    }
    // The beeps as the sink played them: one at each edge, spaced as the edges are.
    if (onsets.size() != edges.size()) {
        return QStringLiteral("%1 tones").arg(onsets.size());
    }
    for (std::size_t i = 1; i < onsets.size(); ++i) {
        const double spacing = onsets[i] - onsets[0];
        if (std::abs(spacing - (edges[i] - edges[0])) >= 0.020) {
            return QStringLiteral("tone %1 at %2 s after the first").arg(i).arg(spacing);
        }
    }
    return {};
}

QTEST_MAIN(PttWindowTest)
#include "ptt_window_test.moc"
