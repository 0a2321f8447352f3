// The PTT trainer through the window on a stepped clock: diagram, cursor, indicator, caption, timer and edge tones.
#include "application.hpp"
#include "chart_helper.hpp"
#include "main_window.hpp"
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

QTEST_MAIN(PttWindowTest)
#include "ptt_window_test.moc"
