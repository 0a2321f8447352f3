// Keying the transmitter from the window through a private rigctld: the trainer's pattern on a stepped clock,
// released by a stop and by closing the window; an interface that fails is reported before anything keys; the
// window goes on while an interface that does not answer is being opened.
#include "application.hpp"
#include "keying_settings.hpp"
#include "main_window.hpp"
#include "program_state.hpp"
#include "ptt_trainer.hpp"
#include "release_on_exit.hpp"
#include "rigctld.hpp"
#include "started_window.hpp"
#include "stepped_clock.hpp"
#include "wave_file.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Reads the transmitter's state back when a play starts; then plays at once, fails, or waits for the test.
class ProbedOutput : public velmar::SoundOutput {
public:
    enum class Ending { Played, Fails, Waits };
    ProbedOutput(int rigctldPort, Ending ending) : probe_(rigctldPort), ending_(ending) {}
    void Play(std::span<const std::int16_t> samples) override {
        std::unique_lock lock(mutex_);
        keyedWhilePlaying = probe_.Keyed();
        played += samples.size();
        started_ = true;
        if (ending_ == Ending::Fails) {
            throw velmar::SoundError("hw:5,0", velmar::SoundError::Stage::Play, 19, "No such device");
        }
        if (ending_ == Ending::Waits) {
            changed_.wait(lock, [this] { return released_; });
        }
    }
    void Release() override {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool Started() {
        const std::lock_guard lock(mutex_);
        return started_;
    }
    bool keyedWhilePlaying = false;
    std::size_t played = 0;

private:
    velmar::test::PttProbe probe_;
    Ending ending_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool released_ = false;
};

// The most an interface may take to open (or to fail) in these tests: as long as a busy machine may need; the
// synchronous opening this replaced had no limit at all.
constexpr int kOpening = 30000; // ms

// A rigctld that takes connections and never answers, as one behind a hung host would. It takes them in this
// thread's event loop, so a connection taken shows that the loop ran while the program waited for an answer.
// Hamlib waits up to 20 s for an answer; Hangup closes every connection, which ends that wait at once.
class SilentRigctld {
public:
    SilentRigctld() {
        if (!server_.listen(QHostAddress::LocalHost)) {
            qFatal("no port for the silent rigctld");
        }
        port_ = server_.serverPort();
    }
    std::string PttOption() const { return "rigctld:127.0.0.1:" + std::to_string(port_); }
    std::string Description() const { return "rigctld 127.0.0.1:" + std::to_string(port_); }
    // Whether a connection has been taken (by the event loop) and is held open, unanswered.
    bool Connected() {
        while (server_.hasPendingConnections()) {
            held_.emplace_back(server_.nextPendingConnection());
        }
        return !held_.empty();
    }
    void Hangup() {
        server_.close();
        Connected();
        held_.clear();
    }

private:
    QTcpServer server_;
    quint16 port_ = 0;
    std::vector<std::unique_ptr<QTcpSocket>> held_;
};

// Waits until no interface is being opened any more: the openings' threads belong to a pool of the application.
void WaitForOpenings() {
    if (auto* pool = QCoreApplication::instance()->findChild<QThreadPool*>(QStringLiteral("pttOpeningThreads"))) {
        pool->waitForDone();
    }
}

} // namespace

class KeyingWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void trainerKeysAtTheDiagramsEdges();
    void stoppingOrClosingReleases();
    void aMissingPortIsReportedAndTheRunDoesNotStart();
    void withoutTheOptionTheTrainerKeysNothing();
    void outputKeyedAroundTheSoundReleasedAfterAFailure();
    void closingTheWindowMidOutputReleases();
    void aMissingPortIsReportedAndNothingPlays();
    void settingsSectionShowsAndKeepsEachMethod();
    void checkLeavesTheDialogAliveWhileTheInterfaceOpens();
    void closingTheDialogMidCheckIsSafe();
    void trainerStartLeavesTheWindowAliveWhileTheInterfaceOpens();
    void closingTheWindowWhileTheTrainersInterfaceOpens();
    void trainersInterfaceOpenedWhileASoundPlaysStartsTheRunAfterIt();
    void keyedSendStopsAtOnce_data();
    void signalsReleaseThenQuit_data();
    void signalsReleaseThenQuit();
    void aRigThatStopsAnsweringHoldsNoTick();
    void aRigThatGoesAwayStopsTheRunWithItsReason();
    void keyedSendStopsAtOnce();

private:
    void Save(const std::string& option, bool trainerKeys) {
        KeyingSettings keying;
        keying.ptt = velmar::ParsePttOption(option);
        keying.trainerKeys = trainerKeys;
        keying.Save(*UserSettings());
    }
    void Open(std::unique_ptr<velmar::SoundOutput> output = std::make_unique<velmar::NullOutput>()) {
        auto clock = std::make_unique<velmar::test::SteppedClock>();
        clock_ = clock.get();
        velmar::test::StartWindow(state_, window_, errors_, QString(),
                                  std::make_unique<velmar::ProgramState>(std::move(output), std::move(clock)));
    }
    QPushButton* TrainerButton() { return window_->findChild<QPushButton*>(QStringLiteral("trainerButton")); }
    // A click on the trainer's button; a start that keys waits for the interface to open (on a worker thread, the
    // button busy meanwhile), and the run's clock starts then.
    void Press() {
        TrainerButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(TrainerButton()->isEnabled(), kOpening);
        start_ = clock_->now;
    }
    // One tick of the trainer's timer at `at` after the press of "старт", and the transmitter's state once the
    // keying it asked for (on the keying thread) has reached the rig.
    bool KeyedAfterTickAt(std::chrono::nanoseconds at) {
        clock_->now = start_ + at;
        window_->TrainerTick();
        if (!window_->TrainerKeyingDone(std::chrono::seconds(10))) {
            qWarning("keying not done");
        }
        return probe_->Keyed();
    }

    // A click on "выдать", and the wait until the transmission has ended (it runs on a worker thread).
    void Send() {
        window_->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->Playing(), kOpening);
    }

    QTemporaryDir config_;
    QTemporaryDir work_; // "_qq.wav" and "9_fmsig.h" go here
    std::unique_ptr<velmar::test::Rigctld> rigctld_;
    std::unique_ptr<velmar::test::PttProbe> probe_;
    std::unique_ptr<velmar::ProgramState> state_;
    std::unique_ptr<MainWindow> window_;
    velmar::test::SteppedClock* clock_ = nullptr;
    std::chrono::steady_clock::time_point start_;
    QStringList errors_;
};

void KeyingWindowTest::initTestCase() {
    QLocale::setDefault(QLocale::c());
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    PrepareApplication();
    QVERIFY(QDir::setCurrent(work_.path()));
    // The transmission log goes to the test's own folder, never the user's.
    qputenv("XDG_STATE_HOME", config_.filePath(QStringLiteral("state")).toLocal8Bit());
}

void KeyingWindowTest::init() {
    rigctld_ = std::make_unique<velmar::test::Rigctld>();
    probe_ = std::make_unique<velmar::test::PttProbe>(rigctld_->port());
    errors_.clear();
}

void KeyingWindowTest::cleanup() {
    window_.reset();
    state_.reset();
    probe_.reset();
    rigctld_.reset();
    UserSettings()->clear();
}

void KeyingWindowTest::trainerKeysAtTheDiagramsEdges() {
    Save(rigctld_->PttOption(), true);
    Open();
    Press();
    // The worked example: pressed from 2 s to 4 s and from 7 s to 11 s after "старт"; each edge is taken on the
    // first tick past it, here 10 ms later, with the read-back on both sides of it.
    const std::pair<std::chrono::milliseconds, bool> expected[] = {
        {1990ms, false}, {2010ms, true}, {3000ms, true},  {3990ms, true},   {4010ms, false},
        {6990ms, false}, {7010ms, true}, {10990ms, true}, {11010ms, false}, {12500ms, false},
    };
    for (const auto& [at, keyed] : expected) {
        QCOMPARE(KeyedAfterTickAt(at), keyed);
    }
    KeyedAfterTickAt(13010ms); // past the run's end: its 1 s wait begins
    QCOMPARE(TrainerButton()->text(), QStringLiteral("стоп"));
    KeyedAfterTickAt(14020ms); // and the first tick past it stops the run
    QCOMPARE(TrainerButton()->text(), QStringLiteral("старт"));
    QVERIFY(!probe_->Keyed());
    QVERIFY(errors_.isEmpty());
}

void KeyingWindowTest::stoppingOrClosingReleases() {
    Save(rigctld_->PttOption(), true);
    Open();
    Press();
    QVERIFY(KeyedAfterTickAt(3s));
    Press(); // "стоп"
    QVERIFY(!probe_->Keyed());
    QCOMPARE(TrainerButton()->text(), QStringLiteral("старт"));

    Press();
    QVERIFY(KeyedAfterTickAt(3s));
    window_->close();
    window_.reset();
    QVERIFY(!probe_->Keyed());
    QVERIFY(errors_.isEmpty());
}

void KeyingWindowTest::aMissingPortIsReportedAndTheRunDoesNotStart() {
    Save("rts:/dev/ttyVELMAR9", true);
    Open();
    Press();
    QTRY_COMPARE(errors_, QStringList{QStringLiteral("Не удалось подключиться к передатчику (RTS порта "
                                                     "/dev/ttyVELMAR9): нет такого устройства; тренажёр не запущен")});
    QCOMPARE(TrainerButton()->text(), QStringLiteral("старт"));
    QVERIFY(!window_->Trainer().Ticking());
}

void KeyingWindowTest::withoutTheOptionTheTrainerKeysNothing() {
    Save(rigctld_->PttOption(), false);
    Open();
    Press();
    QVERIFY(!KeyedAfterTickAt(3s));
    QVERIFY(window_->Trainer().PttOn());
}

void KeyingWindowTest::outputKeyedAroundTheSoundReleasedAfterAFailure() {
    Save(rigctld_->PttOption(), false);
    for (const auto ending : {ProbedOutput::Ending::Played, ProbedOutput::Ending::Fails}) {
        auto output = std::make_unique<ProbedOutput>(rigctld_->port(), ending);
        ProbedOutput& played = *output;
        Open(std::move(output));
        Send();
        QVERIFY(played.keyedWhilePlaying);
        QCOMPARE(played.played, state_->lastSignal.samples.size());
        QVERIFY(!probe_->Keyed());
        window_.reset();
    }
}

void KeyingWindowTest::closingTheWindowMidOutputReleases() {
    Save(rigctld_->PttOption(), false);
    auto output = std::make_unique<ProbedOutput>(rigctld_->port(), ProbedOutput::Ending::Waits);
    ProbedOutput& gate = *output;
    Open(std::move(output));
    window_->show();
    bool keyedWhileOpen = false;
    // From the window's own event loop while the sound plays: close it, then let the sound end.
    std::function<void()> closeMidOutput = [&] {
        if (!gate.Started()) {
            QTimer::singleShot(1, closeMidOutput);
            return;
        }
        keyedWhileOpen = probe_->Keyed();
        window_->close();
        gate.Release();
    };
    QTimer::singleShot(0, closeMidOutput);
    Send();
    QVERIFY(keyedWhileOpen);
    QVERIFY(!probe_->Keyed());
    QTRY_VERIFY(!window_->isVisible());
}

void KeyingWindowTest::aMissingPortIsReportedAndNothingPlays() {
    Save("dtr:/dev/ttyVELMAR9", false);
    auto output = std::make_unique<velmar::NullOutput>();
    const velmar::NullOutput& played = *output;
    Open(std::move(output));
    Send();
    const QLabel* status = window_->findChild<QLabel*>(QStringLiteral("statusText"));
    QCOMPARE(status->toolTip().isEmpty() ? status->text() : status->toolTip(),
             QStringLiteral("Звук не выдан: Не удалось подключиться к передатчику (DTR порта /dev/ttyVELMAR9): "
                            "нет такого устройства"));
    QCOMPARE(played.played(), 0u);
}

void KeyingWindowTest::settingsSectionShowsAndKeepsEachMethod() {
    struct Case {
        std::string option;
        std::vector<const char*> shown; // the rows of the form besides the method
    };
    const std::vector<Case> cases = {
        {"none", {}},
        {"rts:/dev/ttyUSB3", {"pttDeviceCombo", "pttLeadEdit", "pttTailEdit"}},
        {"cm108:/dev/hidraw2:4", {"pttDeviceCombo", "pttGpioEdit", "pttLeadEdit", "pttTailEdit"}},
        {"rig:2014:/dev/ttyUSB1:38400",
         {"pttDeviceCombo", "pttRigModelEdit", "pttSpeedCombo", "pttLeadEdit", "pttTailEdit"}},
        {"rigctld:radio.lan:4533", {"pttDeviceCombo", "pttLeadEdit", "pttTailEdit"}},
    };
    for (const Case& c : cases) {
        KeyingSettings stored;
        stored.ptt = velmar::ParsePttOption(c.option);
        stored.times = {450ms, 120ms};
        stored.trainerKeys = c.option != "none";
        stored.Save(*UserSettings());
        KeyingSettingsSection section(KeyingSettings::Load(*UserSettings()));
        QCOMPARE(section.Value(), stored);
        auto* form = section.findChild<QFormLayout*>();
        for (const char* name :
             {"pttDeviceCombo", "pttGpioEdit", "pttRigModelEdit", "pttSpeedCombo", "pttLeadEdit", "pttTailEdit"}) {
            const bool shown = std::find(c.shown.begin(), c.shown.end(), std::string_view(name)) != c.shown.end();
            QVERIFY2(form->isRowVisible(section.findChild<QWidget*>(QString::fromLatin1(name))) == shown, name);
        }
    }
    // A method chosen and a port typed; the check names the device and the reason.
    KeyingSettingsSection section(KeyingSettings{});
    auto* method = section.findChild<QComboBox*>(QStringLiteral("pttMethodCombo"));
    method->setCurrentIndex(method->findData(static_cast<int>(velmar::PttMethod::Dtr)));
    section.findChild<QComboBox*>(QStringLiteral("pttDeviceCombo"))->setEditText(QStringLiteral("/dev/ttyVELMAR9"));
    section.findChild<QCheckBox*>(QStringLiteral("pttTrainerCheck"))->setChecked(true);
    section.findChild<QPushButton*>(QStringLiteral("pttCheckButton"))->click();
    QTRY_COMPARE(
        section.findChild<QLabel*>(QStringLiteral("pttCheckResult"))->text(),
        QStringLiteral("Не удалось подключиться к передатчику (DTR порта /dev/ttyVELMAR9): нет такого устройства"));
    section.Save(*UserSettings());
    const KeyingSettings saved = KeyingSettings::Load(*UserSettings());
    QCOMPARE(velmar::PttOptionText(saved.ptt), std::string("dtr:/dev/ttyVELMAR9"));
    QVERIFY(saved.trainerKeys);
    QCOMPARE(saved.times.lead, 300ms);
}

void KeyingWindowTest::checkLeavesTheDialogAliveWhileTheInterfaceOpens() {
    SilentRigctld silent;
    const struct {
        std::string option;
        QString busyText;
        QString outcome; // the start of the result
    } cases[] = {
        {silent.PttOption(), QString::fromStdString("Подключение: " + silent.Description() + "…"),
         QString::fromStdString("Не удалось подключиться к передатчику (" + silent.Description() + "): ")},
        {rigctld_->PttOption(), QStringLiteral("Подключение: rigctld 127.0.0.1:%1…").arg(rigctld_->port()),
         QStringLiteral("Устройство отвечает, передача отпущена: rigctld 127.0.0.1:%1").arg(rigctld_->port())},
    };
    for (const auto& c : cases) {
        KeyingSettings stored;
        stored.ptt = velmar::ParsePttOption(c.option);
        KeyingSettingsSection section(stored);
        auto* button = velmar::test::FindNamed<QPushButton>(section, QStringLiteral("pttCheckButton"));
        auto* result = velmar::test::FindNamed<QLabel>(section, QStringLiteral("pttCheckResult"));
        button->click();
        // Busy at once, and not to be pressed twice.
        QVERIFY(section.Checking());
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Проверяется…"));
        QCOMPARE(result->text(), c.busyText);
        if (&c == &cases[0]) {
            // The event loop runs while the opening waits for its answer: the silent rigctld's connection is
            // taken by it, and a timer fires.
            bool fired = false;
            QTimer::singleShot(0, [&fired] { fired = true; });
            QTRY_VERIFY(fired && silent.Connected());
            QVERIFY(section.Checking());
            QVERIFY(!button->isEnabled());
            silent.Hangup();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!section.Checking(), kOpening);
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Проверить"));
        QVERIFY2(result->text().startsWith(c.outcome), qPrintable(result->text()));
        QVERIFY(!probe_->Keyed());
    }
}

void KeyingWindowTest::closingTheDialogMidCheckIsSafe() {
    // Closed while the interface does not answer, and while it opens at once (its outcome then comes for nobody
    // and the interface is closed by the worker); neither outcome reaches the gone section.
    SilentRigctld silent;
    for (const std::string& option : {silent.PttOption(), rigctld_->PttOption()}) {
        KeyingSettings stored;
        stored.ptt = velmar::ParsePttOption(option);
        auto section = std::make_unique<KeyingSettingsSection>(stored);
        velmar::test::FindNamed<QPushButton>(*section, QStringLiteral("pttCheckButton"))->click();
        QVERIFY(section->Checking());
        if (option == silent.PttOption()) {
            QTRY_VERIFY(silent.Connected());
        }
        section.reset();
        silent.Hangup();
        WaitForOpenings();
        QCoreApplication::processEvents();
        QVERIFY(!probe_->Keyed());
    }
    // The rigctld that answered serves the next client as before: the worker closed its connection.
    KeyingSettings stored;
    stored.ptt = velmar::ParsePttOption(rigctld_->PttOption());
    KeyingSettingsSection section(stored);
    velmar::test::FindNamed<QPushButton>(section, QStringLiteral("pttCheckButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!section.Checking(), kOpening);
    QVERIFY(velmar::test::FindNamed<QLabel>(section, QStringLiteral("pttCheckResult"))
                ->text()
                .startsWith(QStringLiteral("Устройство отвечает")));
}

void KeyingWindowTest::trainerStartLeavesTheWindowAliveWhileTheInterfaceOpens() {
    SilentRigctld silent;
    Save(silent.PttOption(), true);
    Open();
    TrainerButton()->click();
    QVERIFY(!TrainerButton()->isEnabled());
    QVERIFY(!window_->Trainer().Ticking());
    const QLabel* status = velmar::test::FindNamed<QLabel>(*window_, QStringLiteral("statusText"));
    const QString connecting = QString::fromStdString(" подключение к передатчику: " + silent.Description() + "…");
    QCOMPARE(status->toolTip().isEmpty() ? status->text() : status->toolTip(), connecting);
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    QTRY_VERIFY(fired && silent.Connected());
    // A second click on the busy button starts nothing.
    TrainerButton()->click();
    QVERIFY(!window_->Trainer().Ticking());
    QVERIFY(errors_.isEmpty());
    silent.Hangup();
    QTRY_COMPARE_WITH_TIMEOUT(errors_.size(), 1, kOpening);
    QVERIFY2(errors_[0].startsWith(
                 QString::fromStdString("Не удалось подключиться к передатчику (" + silent.Description() + "): ")),
             qPrintable(errors_[0]));
    QVERIFY(errors_[0].endsWith(QStringLiteral("; тренажёр не запущен")));
    QVERIFY(TrainerButton()->isEnabled());
    QCOMPARE(TrainerButton()->text(), QStringLiteral("старт"));
    QVERIFY(!window_->Trainer().Ticking());
    QVERIFY(status->text() != connecting);

    // The interface answers the next time: the run starts when it has opened, its clock from then on.
    Save(rigctld_->PttOption(), true);
    Press();
    QCOMPARE(TrainerButton()->text(), QStringLiteral("стоп"));
    QVERIFY(!KeyedAfterTickAt(1990ms));
    QVERIFY(KeyedAfterTickAt(2010ms));
}

void KeyingWindowTest::closingTheWindowWhileTheTrainersInterfaceOpens() {
    // While the interface does not answer, and while it opens at once: the run never starts, nothing is keyed,
    // nothing is reported, and the outcome does not reach the gone window.
    SilentRigctld silent;
    for (const std::string& option : {silent.PttOption(), rigctld_->PttOption()}) {
        Save(option, true);
        Open();
        window_->show();
        TrainerButton()->click();
        QVERIFY(!TrainerButton()->isEnabled());
        if (option == silent.PttOption()) {
            QTRY_VERIFY(silent.Connected());
        }
        window_->close();
        QVERIFY(!window_->isVisible());
        QVERIFY(TrainerButton()->isEnabled());
        silent.Hangup();
        WaitForOpenings();
        QCoreApplication::processEvents();
        QVERIFY(!window_->Trainer().Ticking());
        window_.reset();
        QVERIFY(!probe_->Keyed());
        QVERIFY(errors_.isEmpty());
    }
}

void KeyingWindowTest::trainersInterfaceOpenedWhileASoundPlaysStartsTheRunAfterIt() {
    // "старт", then "выдать" before the interface has opened: its outcome comes through the sound's event loop,
    // and the run (which opens the sound device) waits for the sound to end.
    Save(rigctld_->PttOption(), true);
    auto output = std::make_unique<ProbedOutput>(rigctld_->port(), ProbedOutput::Ending::Waits);
    ProbedOutput& gate = *output;
    Open(std::move(output));
    window_->show();
    TrainerButton()->click();
    bool tickingWhilePlaying = true;
    std::function<void()> endSound = [&] {
        if (!gate.Started()) {
            QTimer::singleShot(1, endSound);
            return;
        }
        WaitForOpenings();
        QCoreApplication::processEvents(); // the outcome
        tickingWhilePlaying = window_->Trainer().Ticking() || TrainerButton()->isEnabled();
        gate.Release();
    };
    QTimer::singleShot(0, endSound);
    Send();
    QVERIFY(gate.keyedWhilePlaying);
    QVERIFY(!tickingWhilePlaying);
    QTRY_VERIFY_WITH_TIMEOUT(window_->Trainer().Ticking(), kOpening);
    QVERIFY(TrainerButton()->isEnabled());
    start_ = clock_->now;
    QVERIFY(!KeyedAfterTickAt(1990ms));
    QVERIFY(KeyedAfterTickAt(2010ms));
    Press(); // "стоп"
    QVERIFY(!probe_->Keyed());
}

void KeyingWindowTest::keyedSendStopsAtOnce_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Esc") << true;
    QTest::newRow("presses of выдать") << false;
}

void KeyingWindowTest::keyedSendStopsAtOnce() {
    // In real time: the signal into a private PulseAudio's null sink, keyed through rigctld with the steady clock.
    QFETCH(bool, escape);
    const QByteArray server = qgetenv("VELMAR_TEST_PULSE_SERVER");
    if (server.isEmpty()) {
        QSKIP("needs a private PulseAudio: run through tests/app/with_private_pulseaudio.sh");
    }
    qputenv("PULSE_SERVER", server);
    qputenv("VELMAR_ALSA_DEVICE", "pulse:velmar");
    const QString log = config_.filePath(QStringLiteral("state/velmar/transmissions.log"));
    QFile::remove(log);
    Save(rigctld_->PttOption(), false);
    velmar::test::StartWindow(state_, window_, errors_, QString(), std::make_unique<velmar::ProgramState>());
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    auto* send = velmar::test::FindNamed<QPushButton>(*window_, QStringLiteral("sendButton"));
    velmar::test::PttRecorder recorder(rigctld_->port());

    send->click();
    QVERIFY(window_->Playing());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.KeyedNow() && state_->sound.PlayedSamples() > 0, kOpening);
    if (escape) {
        QTest::keyClick(window_.get(), Qt::Key_Escape);
    } else {
        // Five presses in a row: the first started it, the second stops it, the rest start nothing.
        for (int press = 2; press <= 5; ++press) {
            send->click();
        }
    }
    const QLabel* status = velmar::test::FindNamed<QLabel>(*window_, QStringLiteral("statusText"));
    QCOMPARE(status->text(), QStringLiteral(" передача прервана"));
    QTRY_VERIFY_WITH_TIMEOUT(!window_->Playing(), kOpening);
    QVERIFY(!probe_->Keyed());
    // Cut off: not the whole signal reached the sink.
    QVERIFY(state_->sound.PlayedSamples() < state_->lastSignal.samples.size());
    QCOMPARE(status->text(), QStringLiteral(" передача прервана"));
    // Nothing was queued: after a while there is still only the one transmission, keyed and released once.
    QTest::qWait(500);
    QVERIFY(!window_->Playing());
    const std::vector<velmar::test::PttEdge> edges = recorder.StopAfterEdges(2, 1000ms);
    QCOMPARE(edges.size(), 2u);
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].endsWith("\tpulse:velmar\t0.0 dB\taborted"), lines[0].constData());
    QVERIFY(errors_.isEmpty());
    qunsetenv("PULSE_SERVER");
    qunsetenv("VELMAR_ALSA_DEVICE");
}

void KeyingWindowTest::signalsReleaseThenQuit_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

void KeyingWindowTest::signalsReleaseThenQuit() {
    // A keyed trainer run, then a real signal to this process: released first, then the loop is told to quit.
    QFETCH(int, signal);
    Save(rigctld_->PttOption(), true);
    Open();
    Press();
    QVERIFY(KeyedAfterTickAt(3s));
    int quits = 0;
    bool keyedAtQuit = true;
    const ReleaseOnExit releaseOnExit([this] { window_->ReleaseTransmitter(); },
                                      [&] {
                                          ++quits;
                                          keyedAtQuit = probe_->Keyed();
                                      });
    QCOMPARE(::kill(::getpid(), signal), 0);
    QTRY_COMPARE(quits, 1);
    QVERIFY(!keyedAtQuit);
    QCOMPARE(releaseOnExit.Signal(), signal);
    QVERIFY(!probe_->Keyed());
    QVERIFY(errors_.isEmpty());
}

void KeyingWindowTest::aRigThatStopsAnsweringHoldsNoTick() {
    // rigctld stopped (SIGSTOP) as the press is due: the tick that keys returns with the keying still on its way,
    // the following ticks go on, and once the rig answers again the press and the release reach it in order.
    Save(rigctld_->PttOption(), true);
    Open();
    Press();
    QVERIFY(!KeyedAfterTickAt(1990ms));
    QCOMPARE(::kill(rigctld_->pid(), SIGSTOP), 0);
    clock_->now = start_ + 2010ms;
    window_->TrainerTick();
    QVERIFY(!window_->TrainerKeyingDone(0ms));
    clock_->now = start_ + 3000ms;
    window_->TrainerTick();
    QCOMPARE(window_->Trainer().Cursor()[0].x, 1.0);
    QVERIFY(window_->Trainer().PttOn());
    QCOMPARE(::kill(rigctld_->pid(), SIGCONT), 0);
    QVERIFY(window_->TrainerKeyingDone(10s));
    QVERIFY(probe_->Keyed());
    QVERIFY(!KeyedAfterTickAt(4010ms));
    QVERIFY(errors_.isEmpty());
}

void KeyingWindowTest::aRigThatGoesAwayStopsTheRunWithItsReason() {
    Save(rigctld_->PttOption(), true);
    Open();
    Press();
    QVERIFY(KeyedAfterTickAt(3s));
    probe_.reset();
    rigctld_.reset(); // the release at 4 s cannot reach it
    clock_->now = start_ + 4010ms;
    window_->TrainerTick();
    QVERIFY(window_->TrainerKeyingDone(30s));
    if (window_->Trainer().Ticking()) {
        clock_->now = start_ + 4020ms; // the tick after the failure has come back from the keying thread
        window_->TrainerTick();
    }
    QCOMPARE(TrainerButton()->text(), QStringLiteral("старт"));
    QVERIFY(!window_->Trainer().Ticking());
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].startsWith(QStringLiteral("Не удалось")), qPrintable(errors_[0]));
}

QTEST_MAIN(KeyingWindowTest)
#include "keying_window_test.moc"
