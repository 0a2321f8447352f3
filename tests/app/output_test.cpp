// "выдать" driven like an operator: the sound reaches ALSA's device, the charts show the run, file errors play nothing.
#include "application.hpp"
#include "chart_helper.hpp"
#include "main_window.hpp"
#include "program_state.hpp"
#include "wave_file.hpp"

#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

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
        released_.wait(lock, [this] { return open_; });
    }
    void Release() {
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
    void windowPaintsButTakesNoInputWhilePlaying();
    void fileErrorsPlayNothing_data();
    void fileErrorsPlayNothing();

private:
    MainWindow& Start(std::unique_ptr<velmar::SoundOutput> output = {});
    void Output() {
        form_->findChild<QPushButton*>(QStringLiteral("formFrameButton"))->click();
        form_->findChild<QPushButton*>(QStringLiteral("sendButton"))->click();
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
    asoundrc.write(QStringLiteral("pcm.!default { type file slave.pcm \"null\" file \"|cat >> %1\" format \"raw\" }\n")
                       .arg(home_.filePath(QStringLiteral("captured.raw")))
                       .toUtf8());
    asoundrc.close();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        ::setenv(name, qPrintable(home_.path()), 1);
    }
    ::unsetenv("VELMAR_ALSA_DEVICE");
    ::unsetenv("PULSE_SERVER");
}

void OutputTest::init() {
    workDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(workDir_->isValid());
    QVERIFY(QDir::setCurrent(workDir_->path()));
    QFile::remove(home_.filePath(QStringLiteral("captured.raw")));
    errors_.clear();
}

void OutputTest::cleanup() {
    form_.reset();
    state_.reset();
    QDir::setCurrent(startDir_);
    workDir_.reset();
}

MainWindow& OutputTest::Start(std::unique_ptr<velmar::SoundOutput> output) {
    state_ = std::make_unique<velmar::ProgramState>(std::move(output));
    form_ = std::make_unique<MainWindow>(*state_, QString(),
                                         [this](QWidget*, const QString& message) { errors_.append(message); });
    return *form_;
}

void OutputTest::playsTheFileThroughAlsa() {
    Start();
    Output();
    const QByteArray first = ReadAll(QStringLiteral("_qq.wav"));
    Output();
    const QByteArray second = ReadAll(QStringLiteral("_qq.wav"));
    // Closing the output ends the file plugin's pipe, so everything played is in the file.
    form_.reset();
    state_.reset();

    QVERIFY(errors_.isEmpty());
    QCOMPARE(first.size(), qsizetype(velmar::kWaveFileSize));
    const QByteArray captured = ReadAll(home_.filePath(QStringLiteral("captured.raw")));
    QCOMPARE(captured.size(), qsizetype(2 * 2 * velmar::kWaveSamples));
    QVERIFY(captured.first(2 * velmar::kWaveSamples) == first.sliced(velmar::kWaveHeaderSize));
    QVERIFY(captured.sliced(2 * velmar::kWaveSamples) == second.sliced(velmar::kWaveHeaderSize));
    // The phase runs on from output to output: the second file has other samples.
    QVERIFY(first != second);
}

void OutputTest::chartsHoldTheRun() {
    Start();
    form_->findChild<QCheckBox*>(QStringLiteral("modulationFilterCheck"))->setChecked(false);
    Output();
    const std::vector<std::uint8_t> symbols(state_->synthesizer.Symbols().begin(), state_->synthesizer.Symbols().end());
    const std::int32_t count = state_->synthesizer.SignalCount();
    Output();
    QCOMPARE(state_->synthesizer.SignalCount(), count);
    QVERIFY(std::equal(symbols.begin(), symbols.end(), state_->synthesizer.Symbols().begin(),
                       state_->synthesizer.Symbols().end()));

    const ChartSeries& wave = ChartIn(QStringLiteral("waveformChart")).Series(0);
    QCOMPARE(wave.Count(), count);
    const auto samples = state_->synthesizer.SignalBuf();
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

void OutputTest::windowPaintsButTakesNoInputWhilePlaying() {
    auto output = std::make_unique<GatedOutput>();
    GatedOutput& gate = *output;
    Start(std::move(output));
    form_->show();
    bool looked = false;
    bool playing = false;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    bool openAfterClose = false;
    // Runs from the window's own event loop while the sound plays: the window goes on handling its events.
    std::function<void()> look = [&] {
        if (!gate.Started()) {
            QTimer::singleShot(1, look);
            return;
        }
        looked = true;
        playing = form_->Playing();
        cursor = QGuiApplication::overrideCursor() != nullptr ? QGuiApplication::overrideCursor()->shape() : cursor;
        form_->close(); // waits for the end of the sound
        openAfterClose = form_->isVisible();
        gate.Release();
    };
    QTimer::singleShot(0, look);
    Output();
    QVERIFY(looked);
    QVERIFY(playing);
    QCOMPARE(cursor, Qt::WaitCursor);
    QVERIFY(openAfterClose);
    QVERIFY(!form_->Playing());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(gate.Played(), velmar::kWaveSamples);
    QTRY_VERIFY(!form_->isVisible()); // then it closes
}

void OutputTest::fileErrorsPlayNothing_data() {
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<bool>("synthesized");
    // Running as root, permissions do not stop a write: /proc takes no new files, a directory is no file.
    QTest::newRow("working directory takes no files") << "/proc" << QString() << false;
    QTest::newRow("9_fmsig.h cannot be created") << QString() << "9_fmsig.h" << true;
}

void OutputTest::fileErrorsPlayNothing() {
    QFETCH(QString, dir);
    QFETCH(QString, blocked);
    QFETCH(bool, synthesized);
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
    QCOMPARE(ChartIn(QStringLiteral("waveformChart")).Series(0).Count(),
             synthesized ? state_->synthesizer.SignalCount() : 0);
}

QTEST_MAIN(OutputTest)
#include "output_test.moc"
