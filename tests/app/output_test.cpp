// "выдать" driven like an operator: the sound reaches ALSA's device, the charts show the run, file errors play nothing.
#include "application.hpp"
#include "chart_helper.hpp"
#include "file_access.hpp"
#include "main_window.hpp"
#include "program_state.hpp"
#include "ptt_trainer.hpp"
#include "settings_dialog.hpp"
#include "sound_output.hpp"
#include "spin_edit.hpp"
#include "started_window.hpp"
#include "transmission_log.hpp"
#include "wave_file.hpp"
#include "wave_reader.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Holds every play until the test lets it go, so the test can look at the window while the sound "plays".
class GatedOutput : public velmar::SoundOutput {
public:
    void Play(std::span<const std::int16_t> samples) override {
        std::unique_lock lock(mutex_);
        started_ = true;
        played_ += samples.size();
        half_ = samples.size() / 2; // the progress shows half of it played
        released_.wait(lock, [this] { return open_; });
    }
    std::size_t PlayedSamples() const override { return half_.load(); }
    void LetGo() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        released_.notify_all();
    }
    bool Started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::size_t Played() {
        std::lock_guard lock(mutex_);
        return played_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    bool started_ = false;
    std::size_t played_ = 0;
    std::atomic<std::size_t> half_{0};
};

// Counts how often the window lets go of the device.
class CountingOutput : public velmar::NullOutput {
public:
    void Release() override { ++releases; }
    int releases = 0;
};

QString LastLogLine(const QString& home) {
    const QList<QByteArray> lines = ReadAll(home + QStringLiteral("/state/velmar/transmissions.log")).split('\n');
    return lines.size() >= 2 ? QString::fromUtf8(lines[lines.size() - 2]) : QString();
}

// Everything written to stderr while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : path_(path) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(qPrintable(path), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { Stop(); }
    QString Stop() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        return QString::fromUtf8(ReadAll(path_));
    }

private:
    QString path_;
    int saved_ = -1;
};

} // namespace

class OutputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playsTheFileThroughAlsa();
    void chartsHoldTheRun();
    void missingChartModuleIsSaidInThePlace();
    void windowTakesInputWhilePlaying();
    void fileErrorsPlayNothing_data();
    void fileErrorsPlayNothing();
    void failedSoundIsSaidOutLoud_data();
    void failedSoundIsSaidOutLoud();
    void levelScalesOnlyThePlayedSound();
    void settingsDialogKeepsDeviceAndLevelAndPlaysTheTestTone();
    void deviceIsLetGoWhenIdle();
    void idleWindowHoldsNoPulseAudioStream();

private:
    MainWindow& Start(std::unique_ptr<velmar::SoundOutput> output = {});
    // "сформировать", "выдать", and the wait until the transmission has ended (it runs on a worker thread).
    void Output() {
        form_->findChild<QPushButton*>(QStringLiteral("formFrameButton"))->click();
        form_->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Playing(), 30000);
    }
    Chart& ChartIn(const QString& place) { return *Chart::Of(form_->findChild<QWidget*>(place)); }

    QTemporaryDir home_;
    QString startDir_;
    std::unique_ptr<QTemporaryDir> workDir_;
    std::unique_ptr<velmar::ProgramState> state_;
    std::unique_ptr<MainWindow> form_;
    QStringList errors_;
};

void OutputTest::initTestCase() {
    QLocale::setDefault(QLocale::c());
    PrepareApplication();
    startDir_ = QDir::currentPath();
    // ALSA's default device appends everything played to one raw file; ALSA reads this before its first use.
    QVERIFY(home_.isValid());
    QFile asoundrc(home_.filePath(QStringLiteral(".asoundrc")));
    QVERIFY(asoundrc.open(QIODevice::WriteOnly));
    asoundrc.write(
        QStringLiteral("pcm.!default { type file slave.pcm \"null\" file \"|cat >> %1\" format \"raw\" }\n"
                       "pcm.velmar_full { type file slave.pcm \"null\" file \"/dev/full\" format \"raw\" }\n")
            .arg(home_.filePath(QStringLiteral("captured.raw")))
            .toUtf8());
    asoundrc.close();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        ::setenv(name, qPrintable(home_.path()), 1);
    }
    ::setenv("XDG_STATE_HOME", qPrintable(home_.filePath(QStringLiteral("state"))), 1);
    ::unsetenv("VELMAR_ALSA_DEVICE");
    ::unsetenv("PULSE_SERVER");
}

void OutputTest::init() {
    workDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(workDir_->isValid());
    QVERIFY(QDir::setCurrent(workDir_->path()));
    QFile::remove(home_.filePath(QStringLiteral("captured.raw")));
    UserSettings()->clear();
    errors_.clear();
}

void OutputTest::cleanup() {
    form_.reset();
    state_.reset();
    ::unsetenv("VELMAR_ALSA_DEVICE");
    QDir::setCurrent(startDir_);
    workDir_.reset();
}

MainWindow& OutputTest::Start(std::unique_ptr<velmar::SoundOutput> output) {
    return velmar::test::StartWindow(state_, form_, errors_, QString(),
                                     std::make_unique<velmar::ProgramState>(std::move(output)));
}

void OutputTest::playsTheFileThroughAlsa() {
    Start();
    Output();
    const QByteArray first = ReadAll(QStringLiteral("_qq.wav"));
    const auto firstCount = static_cast<qsizetype>(state_->lastSignal.samples.size());
    Output();
    const QByteArray second = ReadAll(QStringLiteral("_qq.wav"));
    const auto secondCount = static_cast<qsizetype>(state_->lastSignal.samples.size());
    // Closing the output ends the file plugin's pipe, so everything played is in the file.
    form_.reset();
    state_.reset();

    QVERIFY(errors_.isEmpty());
    QCOMPARE(first.size(), qsizetype(velmar::kWaveFileSize));
    // What is played is what the file holds up to the last signal sample; the file's silence after it is not
    // played (the transmitter would stay keyed through it).
    QVERIFY(firstCount > 0 && firstCount < qsizetype(velmar::kWaveSamples));
    const QByteArray captured = ReadAll(home_.filePath(QStringLiteral("captured.raw")));
    QCOMPARE(captured.size(), 2 * (firstCount + secondCount));
    QVERIFY(captured.first(2 * firstCount) == first.sliced(velmar::kWaveHeaderSize, 2 * firstCount));
    QVERIFY(captured.sliced(2 * firstCount) == second.sliced(velmar::kWaveHeaderSize, 2 * secondCount));
    QVERIFY(second.sliced(velmar::kWaveHeaderSize + 2 * secondCount).count('\0') ==
            2 * (qsizetype(velmar::kWaveSamples) - secondCount));
    // The phase runs on from output to output: the second file has other samples.
    QVERIFY(first != second);
}

void OutputTest::chartsHoldTheRun() {
    Start();
    form_->findChild<QCheckBox*>(QStringLiteral("modulationFilterCheck"))->setChecked(false);
    Output();
    const auto symbols = state_->lastSignal.symbols;
    const auto count = static_cast<int>(state_->lastSignal.samples.size());
    Output();
    QCOMPARE(static_cast<int>(state_->lastSignal.samples.size()), count);
    QCOMPARE(state_->lastSignal.symbols, symbols);

    const ChartSeries& wave = ChartIn(QStringLiteral("waveformChart")).Series(0);
    QCOMPARE(wave.Count(), count);
    const std::vector<std::int16_t>& samples = state_->lastSignal.samples;
    for (int i = 0; i < wave.Count(); ++i) {
        const QPointF point = wave.Points()[static_cast<std::size_t>(i)];
        if (point != QPointF(i, samples[static_cast<std::size_t>(i)])) {
            QFAIL(
                qPrintable(QStringLiteral("waveformChart point %1 is (%2, %3)").arg(i).arg(point.x()).arg(point.y())));
        }
    }
    // The filter chart holds this run only (it is cleared first), preamble and data, all zero lag.
    Chart& filter = ChartIn(QStringLiteral("filterChart"));
    QCOMPARE(filter.Series(0).Count(), count - velmar::kTailSamples);
    QCOMPARE(filter.Series(1).Count(), 0);
    for (const QPointF& point : filter.Series(0).Points()) {
        QCOMPARE(point.y(), 0.0);
    }
    QCOMPARE(filter.Series(0).Points().back().x(), double(count - velmar::kTailSamples - 1));

    // The view, made on demand, shows at most two points per pixel column of the same data.
    filter.EnsureView();
    const QList<QPointF> shown = filter.ShownPoints(0);
    QVERIFY(!shown.isEmpty());
    QVERIFY(shown.size() <= 2 * form_->findChild<QWidget*>(QStringLiteral("filterChart"))->width());
}

void OutputTest::missingChartModuleIsSaidInThePlace() {
    // The module is loaded once per process: CTest's output_test_without_chart_module runs this alone.
    const QString module = qEnvironmentVariable("VELMAR_CHART_MODULE");
    if (module.isEmpty() || QFileInfo::exists(module)) {
        QSKIP("needs VELMAR_CHART_MODULE naming a missing file: run as output_test_without_chart_module");
    }
    MainWindow& window = Start();
    window.show();
    Output();
    for (const QString& place : {QStringLiteral("waveformChart"), QStringLiteral("filterChart")}) {
        Chart& chart = ChartIn(place);
        chart.EnsureView();
        chart.Repaint();
        QVERIFY(!chart.HasView());
        QVERIFY(chart.View() == nullptr);
        const QLabel* said = chart.MissingModuleLabel();
        QVERIFY2(said != nullptr, qPrintable(place));
        QVERIFY2(said->text().startsWith(QStringLiteral("не удалось загрузить библиотеку ") + module),
                 qPrintable(said->text()));
        QVERIFY(said->isVisibleTo(form_->findChild<QWidget*>(place)));
    }
    // The sound went out all the same.
    QVERIFY(QFileInfo(home_.filePath(QStringLiteral("captured.raw"))).size() > 0);
}

void OutputTest::windowTakesInputWhilePlaying() {
    auto output = std::make_unique<GatedOutput>();
    GatedOutput& gate = *output;
    Start(std::move(output));
    form_->show();
    auto* status = form_->findChild<QLabel*>(QStringLiteral("statusText"));
    form_->findChild<QPushButton*>(QStringLiteral("formFrameButton"))->click();
    form_->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
    // The click returns at once; the sound plays on a worker thread.
    QTRY_VERIFY(gate.Started());
    QVERIFY(form_->Playing());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // The progress: repainted by its timer from what the device has played.
    auto* progressTimer = form_->findChild<QTimer*>(QStringLiteral("progressTimer"));
    QVERIFY(progressTimer->isActive());
    QMetaObject::invokeMethod(progressTimer, "timeout");
    QCOMPARE(status->text(), QStringLiteral(" передача: 1,9 из 3,9 с"));
    // Input is handled meanwhile, not afterwards.
    auto* field = form_->findChild<SpinEdit*>(QStringLiteral("voxThresholdEdit"));
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("42"));
    QCOMPARE(field->Value(), 42);
    // Closing waits for the release, then closes.
    form_->close();
    QVERIFY(form_->isVisible());
    gate.LetGo();
    QTRY_VERIFY(!form_->isVisible());
    QVERIFY(!form_->Playing());
    QCOMPARE(gate.Played(), state_->lastSignal.samples.size());
}

void OutputTest::fileErrorsPlayNothing_data() {
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<bool>("synthesized");
    QTest::addColumn<QString>("reason"); // in Russian whatever the locale (the test runs in the C locale)
    // /proc takes no new files, a directory is no file; a read-only folder refuses even root here.
    QTest::newRow("working directory takes no files")
        << "/proc" << QString() << false << "Нет такого файла или каталога";
    QTest::newRow("9_fmsig.h cannot be created") << QString() << "9_fmsig.h" << true << "Это каталог";
    QTest::newRow("read-only folder") << "read-only" << QString() << false << "Отказано в доступе";
}

void OutputTest::fileErrorsPlayNothing() {
    QFETCH(QString, dir);
    QFETCH(QString, blocked);
    QFETCH(bool, synthesized);
    QFETCH(QString, reason);
    std::optional<velmar::test::WithoutFileOverride> asOtherUsers;
    if (dir == QStringLiteral("read-only")) {
        QVERIFY(QDir().mkdir(dir));
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        asOtherUsers.emplace();
    }
    if (!dir.isEmpty()) {
        QVERIFY(QDir::setCurrent(dir));
    }
    if (!blocked.isEmpty()) {
        QVERIFY(QDir().mkdir(blocked));
    }
    auto output = std::make_unique<velmar::NullOutput>();
    const velmar::NullOutput& played = *output;
    Start(std::move(output));
    Output();
    QCOMPARE(played.played(), std::size_t(0));
    QCOMPARE(errors_.size(), 1);
    const QString file = QDir::current().absoluteFilePath(blocked.isEmpty() ? QStringLiteral("_qq.wav") : blocked);
    QVERIFY2(errors_.first().contains(file), qPrintable(errors_.first()));
    QVERIFY2(errors_.first().startsWith(QStringLiteral("Не удаётся создать файл")), qPrintable(errors_.first()));
    QVERIFY2(errors_.first().endsWith(QLatin1Char('\n') + reason), qPrintable(errors_.first()));
    asOtherUsers.reset();
    QCOMPARE(ChartIn(QStringLiteral("waveformChart")).Series(0).Count(),
             synthesized ? static_cast<int>(state_->lastSignal.samples.size()) : 0);
}

void OutputTest::failedSoundIsSaidOutLoud_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("whole"); // the line is all of it, else a reason in the system's words follows
    QTest::newRow("missing device") << "velmar_no_such_device"
                                    << "Звук не выдан: устройство «velmar_no_such_device» не открывается: такого "
                                       "устройства нет"
                                    << true;
    // ALSA answers a card that does not exist with EINVAL at opening, before any format is set.
    QTest::newRow("missing card") << "hw:57,0"
                                  << "Звук не выдан: устройство «hw:57,0» не открывается: такого устройства нет"
                                  << true;
    QTest::newRow("device failing while playing") << "velmar_full"
                                                  << "Звук прерван: сбой устройства «velmar_full»: " << false;
}

void OutputTest::failedSoundIsSaidOutLoud() {
    QFETCH(QString, device);
    QFETCH(QString, said);
    QFETCH(bool, whole);
    ::setenv("VELMAR_ALSA_DEVICE", qPrintable(device), 1);
    Start();
    StderrCapture capture(home_.filePath(QStringLiteral("stderr.txt")));
    Output();
    const QString stderrText = capture.Stop();
    auto* status = form_->findChild<QLabel*>(QStringLiteral("statusText"));
    // The whole line is the tooltip when the status line is too short for it.
    const QString message = status->toolTip().isEmpty() ? status->text() : status->toolTip();
    if (whole) {
        QCOMPARE(message, said);
    } else {
        QVERIFY2(message.startsWith(said), qPrintable(message));
        QVERIFY(message.size() > said.size()); // the reason follows
    }
    QVERIFY(status->text() != QStringLiteral(" *** нет ошибок ***"));
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(192, 0, 0));
    QCOMPARE(stderrText, message + u'\n');
    QVERIFY(errors_.isEmpty()); // the status line says it; no message box
    QVERIFY(QFile::exists(QStringLiteral("_qq.wav")));
    QVERIFY(QFile::exists(QStringLiteral("9_fmsig.h")));
    const QString hex = QString::fromStdString(velmar::HexLine(velmar::FrameOf(state_->transmitArray)));
    const QString line = LastLogLine(home_.path());
    QVERIFY2(line.contains(QStringLiteral("\t%1\t%2\t0.0 dB\tfailed: ").arg(hex, device)), qPrintable(line));
    // The next frame assembly clears it.
    form_->findChild<QPushButton*>(QStringLiteral("formFrameButton"))->click();
    QCOMPARE(status->text(), QStringLiteral(" *** нет ошибок ***"));
    QVERIFY(status->palette().color(QPalette::WindowText) != QColor(192, 0, 0));
}

void OutputTest::levelScalesOnlyThePlayedSound() {
    Start();
    Output();
    const QByteArray fullLevel = ReadAll(QStringLiteral("_qq.wav"));
    QVERIFY(LastLogLine(home_.path()).endsWith(QStringLiteral("\tdefault\t0.0 dB\tplayed")));
    state_->output->Release();
    QFile::remove(home_.filePath(QStringLiteral("captured.raw")));
    {
        auto settings = UserSettings();
        SoundSettings{QString(), -6.02}.Save(*settings);
    }
    form_.reset();
    Start(); // a new run: the same first output, at the saved level
    Output();
    state_->output->Release(); // the file plugin's pipe is closed: everything played is in the file
    QCOMPARE(ReadAll(QStringLiteral("_qq.wav")), fullLevel);
    std::vector<std::int16_t> file = velmar::ReadWaveFile("_qq.wav");
    file.resize(state_->lastSignal.samples.size()); // the signal, without the silence
    const QByteArray played = ReadAll(home_.filePath(QStringLiteral("captured.raw")));
    QCOMPARE(static_cast<std::size_t>(played.size()), 2 * file.size());
    const double gain = std::pow(10.0, -6.02 / 20.0);
    int peak = 0;
    int playedPeak = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(played[2 * i]) |
                                                      static_cast<std::uint8_t>(played[2 * i + 1]) << 8);
        QVERIFY(std::abs(sample - gain * file[i]) <= 0.5);
        peak = std::max(peak, std::abs(int{file[i]}));
        playedPeak = std::max(playedPeak, std::abs(int{sample}));
    }
    QVERIFY(std::abs(2 * playedPeak - peak) <= 2);
    const QString hex = QString::fromStdString(velmar::HexLine(velmar::FrameOf(state_->transmitArray)));
    QVERIFY(LastLogLine(home_.path()).endsWith(QStringLiteral("\t%1\tdefault\t-6.0 dB\tplayed").arg(hex)));
}

void OutputTest::settingsDialogKeepsDeviceAndLevelAndPlaysTheTestTone() {
    Start();
    form_->show();
    bool seen = false;
    QString outcome;
    // The dialog is modal: it is worked from the event loop it runs.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        seen = true;
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("deviceCombo"));
        QCOMPARE(combo->currentData().toString(), QStringLiteral("default"));
        auto* level = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("levelEdit"));
        // A decimal comma whatever the locale (the test runs in the C locale).
        QCOMPARE(level->text(), QStringLiteral("0,0 дБ"));
        level->setValue(-20.0);
        QCOMPARE(level->text(), QStringLiteral("-20,0 дБ"));
        dialog->findChild<QPushButton*>(QStringLiteral("testToneButton"))->click(); // plays, then returns
        outcome = dialog->findChild<QLabel*>(QStringLiteral("toneOutcome"))->text();
        combo->setEditText(QStringLiteral("velmar_full"));
        dialog->accept();
    });
    form_->findChild<QPushButton*>(QStringLiteral("settingsButton"))->click();
    QVERIFY(seen);
    QCOMPARE(outcome, QStringLiteral("Пробный тон выдан."));
    const std::vector<std::int16_t> tone = velmar::AtLevel(velmar::TestToneSamples(), -20.0);
    QCOMPARE(ReadAll(home_.filePath(QStringLiteral("captured.raw"))),
             QByteArray(reinterpret_cast<const char*>(tone.data()), static_cast<qsizetype>(2 * tone.size())));
    const SoundSettings saved = SoundSettings::Load(*UserSettings());
    QCOMPARE(saved.device, QStringLiteral("velmar_full"));
    QCOMPARE(saved.levelDb, -20.0);
    QCOMPARE(state_->sound.DeviceName(), std::string("velmar_full"));
    QCOMPARE(state_->sound.levelDb(), -20.0);
    // The button lies in the free corner beside the output panel, on the parameter page of both layouts.
    const QRect button = form_->findChild<QPushButton*>(QStringLiteral("settingsButton"))->geometry();
    QVERIFY(!button.intersects(form_->findChild<QWidget*>(QStringLiteral("outputPanel"))->geometry()));
    QVERIFY(!button.intersects(form_->findChild<QWidget*>(QStringLiteral("pttPatternGroup"))->geometry()));
}

void OutputTest::deviceIsLetGoWhenIdle() {
    auto output = std::make_unique<CountingOutput>();
    CountingOutput& counting = *output;
    Start(std::move(output));
    auto* release = form_->findChild<QTimer*>(QStringLiteral("soundReleaseTimer"));
    QVERIFY(!release->isActive());
    Output();
    QCOMPARE(counting.played(), state_->lastSignal.samples.size());
    QVERIFY(release->isActive());
    QVERIFY(release->interval() < 5000);
    QCOMPARE(counting.releases, 0);
    QMetaObject::invokeMethod(release, "timeout");
    QCOMPARE(counting.releases, 1);
    // While the trainer runs it keeps the device.
    form_->findChild<QPushButton*>(QStringLiteral("trainerButton"))->click();
    QVERIFY(form_->Trainer().Ticking());
    QMetaObject::invokeMethod(release, "timeout");
    QCOMPARE(counting.releases, 1);
    QVERIFY(release->isActive());
    form_->findChild<QPushButton*>(QStringLiteral("trainerButton"))->click();
    QVERIFY(!form_->Trainer().Ticking());
    QMetaObject::invokeMethod(release, "timeout");
    QCOMPARE(counting.releases, 2);
}

// The streams PulseAudio has from its clients ("pactl list short sink-inputs"), one a line.
QByteArray SinkInputs() {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished();
    return pactl.readAllStandardOutput().trimmed();
}

void OutputTest::idleWindowHoldsNoPulseAudioStream() {
    const QByteArray server = qgetenv("VELMAR_TEST_PULSE_SERVER");
    if (server.isEmpty()) {
        QSKIP("needs a private PulseAudio: run through tests/app/with_private_pulseaudio.sh");
    }
    ::setenv("PULSE_SERVER", server.constData(), 1);
    ::setenv("VELMAR_ALSA_DEVICE", "pulse:velmar", 1);
    Start();
    form_->show();
    QVERIFY(SinkInputs().isEmpty()); // nothing is opened before a sound
    Output();
    QCOMPARE(form_->findChild<QLabel*>(QStringLiteral("statusText"))->text(), QStringLiteral(" *** нет ошибок ***"));
    QVERIFY(!SinkInputs().isEmpty()); // kept for a following sound
    auto* release = form_->findChild<QTimer*>(QStringLiteral("soundReleaseTimer"));
    QVERIFY(release->isActive());
    QVERIFY(release->interval() <= 5000);
    QMetaObject::invokeMethod(release, "timeout"); // five seconds later at the most
    QVERIFY(SinkInputs().isEmpty());
    ::unsetenv("PULSE_SERVER");
}

QTEST_MAIN(OutputTest)
#include "output_test.moc"
