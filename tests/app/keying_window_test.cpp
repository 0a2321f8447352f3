// Keying the transmitter from the window through a private rigctld: the trainer's pattern on a stepped clock,
// released by a stop and by closing the window; an interface that fails is reported before anything keys.
#include "application.hpp"
#include "keying_settings.hpp"
#include "main_window.hpp"
#include "program_state.hpp"
#include "ptt_trainer.hpp"
#include "rigctld.hpp"
#include "started_window.hpp"
#include "stepped_clock.hpp"
#include "wave_file.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <mutex>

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
    void Press() {
        TrainerButton()->click();
        start_ = clock_->now;
    }
    // One tick of the trainer's timer at `at` after the press of "старт", and the transmitter's state then.
    bool KeyedAfterTickAt(std::chrono::nanoseconds at) {
        clock_->now = start_ + at;
        window_->TrainerTick();
        return probe_->Keyed();
    }

    void Send() { window_->findChild<QPushButton*>(QStringLiteral("sendButton"))->click(); }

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
    KeyedAfterTickAt(13010ms); // past the run's end: stops after its 1 s wait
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
    QCOMPARE(errors_, QStringList{QStringLiteral("Не удалось подключиться к передатчику (RTS порта /dev/ttyVELMAR9): "
                                                 "нет такого устройства; тренажёр не запущен")});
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
        QCOMPARE(played.played, velmar::kWaveSamples);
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
    QCOMPARE(
        section.findChild<QLabel*>(QStringLiteral("pttCheckResult"))->text(),
        QStringLiteral("Не удалось подключиться к передатчику (DTR порта /dev/ttyVELMAR9): нет такого устройства"));
    section.Save(*UserSettings());
    const KeyingSettings saved = KeyingSettings::Load(*UserSettings());
    QCOMPARE(velmar::PttSpecText(saved.ptt), std::string("dtr:/dev/ttyVELMAR9"));
    QVERIFY(saved.trainerKeys);
    QCOMPARE(saved.times.lead, 300ms);
}

QTEST_MAIN(KeyingWindowTest)
#include "keying_window_test.moc"
