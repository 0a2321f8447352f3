// Keying the transmitter through real hamlib: the METHOD:WHERE texts, errors before anything plays, and keyed
// outputs through a private rigctld whose PTT state is read back with timestamps.
#include "alsa_output.hpp"
#include "keyed_transmission.hpp"
#include "ptt_trainer.hpp"
#include "queued_key.hpp"
#include "rigctld.hpp"
#include "stepped_clock.hpp"
#include "system_tone.hpp"
#include "temporary_directory.hpp"
#include "wave_reader.hpp"

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

namespace velmar {
namespace {

using namespace std::chrono_literals;
using test::PttEdge;
using test::PttProbe;
using test::PttRecorder;
using test::Rigctld;
using test::TimePoint;

std::chrono::steady_clock::time_point Now() {
    return std::chrono::steady_clock::now();
}

TEST(PttOption, ReadsEveryMethodAndWritesItBack) {
    struct Case {
        std::string option;
        PttSettings settings;
        std::string text; // what PttOptionText writes for it
    };
    const std::vector<Case> cases = {
        {"none", {}, "none"},
        {"", {}, "none"},
        {"rts:/dev/ttyUSB0", {PttMethod::Rts, "/dev/ttyUSB0"}, "rts:/dev/ttyUSB0"},
        {"DTR:/dev/ttyS0", {PttMethod::Dtr, "/dev/ttyS0"}, "dtr:/dev/ttyS0"},
        {"cm108:/dev/hidraw0", {PttMethod::Cm108, "/dev/hidraw0", 3}, "cm108:/dev/hidraw0:3"},
        {"cm108:/dev/hidraw2:8", {PttMethod::Cm108, "/dev/hidraw2", 8}, "cm108:/dev/hidraw2:8"},
        {"rig:1035:/dev/ttyUSB0", {PttMethod::Rig, "/dev/ttyUSB0", 3, 1035, 0}, "rig:1035:/dev/ttyUSB0"},
        {"rig:2014:/dev/ttyUSB1:38400",
         {PttMethod::Rig, "/dev/ttyUSB1", 3, 2014, 38400},
         "rig:2014:/dev/ttyUSB1:38400"},
        {"rigctld:localhost:4532", {PttMethod::Rigctld, "localhost:4532"}, "rigctld:localhost:4532"},
        {"rigctld:radio.lan", {PttMethod::Rigctld, "radio.lan:4532"}, "rigctld:radio.lan:4532"},
        {"rigctld", {PttMethod::Rigctld, "localhost:4532"}, "rigctld:localhost:4532"},
        {"rigctld:[::1]:4533", {PttMethod::Rigctld, "[::1]:4533"}, "rigctld:[::1]:4533"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const PttSettings settings = ParsePttOption(c.option);
        EXPECT_EQ(settings, c.settings);
        EXPECT_EQ(PttOptionText(settings), c.text);
        EXPECT_EQ(ParsePttOption(PttOptionText(settings)), settings);
    }
}

TEST(PttOption, RefusesWhatNamesNoDevice) {
    for (const char* option :
         {"rts", "rts:", "dtr:", "cm108:", "cm108:/dev/hidraw0:0", "cm108:/dev/hidraw0:9", "rig:/dev/ttyUSB0",
          "rig:1035", "rig:1035:", "rig:x:/dev/ttyUSB0", "rig:1035:/dev/ttyUSB0:12", "rigctld:localhost:0",
          "rigctld:localhost:99999", "rigctld:localhost:port", "rigctld::4532", "rigctld:::1", "serial:/dev/ttyS0",
          "none:/dev/ttyS0"}) {
        SCOPED_TRACE(option);
        EXPECT_THROW(ParsePttOption(option), PttOptionError);
    }
}

// A terminal that nothing answers on: a serial port whose rig is switched off.
class SilentPort {
public:
    SilentPort() : master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
        ::grantpt(master_);
        ::unlockpt(master_);
        path_ = ::ptsname(master_);
    }
    ~SilentPort() { ::close(master_); }
    const std::string& path() const { return path_; }

private:
    int master_;
    std::string path_;
};

TEST(PttOpen, NamesTheDeviceAndTheReason) {
    const SilentPort silent;
    const int closedPort = [] {
        Rigctld gone; // a port that was just free, with nothing listening once it stops
        return gone.port();
    }();
    struct Case {
        std::string option;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"rts:/dev/ttyVELMAR9", "Cannot connect to the transmitter (RTS of port /dev/ttyVELMAR9): no such device"},
        {"dtr:/dev/null", "Cannot connect to the transmitter (DTR of port /dev/null): this is not a serial port"},
        {"cm108:/dev/null:3", "Cannot connect to the transmitter (GPIO 3 of the CM108 sound card /dev/null): this is "
                              "not the hidraw device of a sound card"},
        {"rigctld:127.0.0.1:" + std::to_string(closedPort),
         "Cannot connect to the transmitter (rigctld 127.0.0.1:" + std::to_string(closedPort) +
             "): connection refused: rigctld is not running on this port"},
        {"rig:999999:" + silent.path(), "Cannot connect to the transmitter (CAT of rig model 999999 on " +
                                            silent.path() + "): hamlib has no rig model 999999 (list: rigctl -l)"},
        // Kenwood TS-2000 on a port where no rig answers.
        {"rig:2014:" + silent.path(),
         "Cannot connect to the transmitter (CAT of rig model 2014 on " + silent.path() + "): the rig does not answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        try {
            OpenPtt(ParsePttOption(c.option));
            ADD_FAILURE() << "opened";
        } catch (const PttError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(PttOpen, NoneKeysNothing) {
    const std::unique_ptr<Ptt> ptt = OpenPtt({});
    EXPECT_FALSE(ptt->KeysTransmitter());
    EXPECT_NO_THROW(ptt->SetKeyed(true));
}

// The file backend with timestamps: writes what it is given and takes the sound's own length, as a device does.
class TimedOutput : public SoundOutput {
public:
    explicit TimedOutput(std::filesystem::path path) : file_(std::move(path)) {}
    void Play(std::span<const std::int16_t> samples) override {
        firstSample = Now();
        file_.Play(samples);
        std::this_thread::sleep_until(firstSample + SoundLength(samples.size()));
        afterLastSample = Now();
    }
    TimePoint firstSample;
    TimePoint afterLastSample;

private:
    WaveFileOutput file_;
};

class KeyedOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ptt = OpenPtt(ParsePttOption(rigctld.PttOption()));
        probe = std::make_unique<PttProbe>(rigctld.port());
    }

    PttReport Reporter() {
        return [this](const std::string& message) {
            const std::lock_guard lock(mutex);
            reports.push_back(message);
            reported.notify_all();
        };
    }

    Rigctld rigctld;
    const test::TemporaryDirectory work{"velmar-ptt"};
    const std::filesystem::path& dir = work.path();
    std::unique_ptr<Ptt> ptt;
    std::unique_ptr<PttProbe> probe; // reads the state at once, where the recorder trails it
    SteadyClock clock;
    std::mutex mutex;
    std::condition_variable reported;
    std::vector<std::string> reports;
};

TEST_F(KeyedOutputTest, KeyedTheLeadBeforeTheFirstSampleAndReleasedAfterTheLast) {
    const KeyingTimes times{300ms, 300ms, 3000ms};
    TimedOutput output(dir / "played.wav");
    const std::vector<std::int16_t> samples = SoundBeeper::ToneSamples(800, 500);
    PttRecorder recorder(rigctld.port());
    PlayKeyed(output, samples, *ptt, clock, times, Reporter());
    const std::vector<PttEdge> edges = recorder.StopAfterEdges(2, 2s);
    ASSERT_EQ(edges.size(), 2u);
    ASSERT_TRUE(edges[0].keyed);
    ASSERT_FALSE(edges[1].keyed);
    // The polls bracket each change: it happened after `after` and by `by`. Keyed at least the lead before the first
    // sample to within one poll (the dummy rig answers in 20 ms): the last poll that still saw it released went out
    // at least the lead before it. Released after the last sample for certain: a poll sent after it still saw it
    // keyed (the long tail leaves room for polls on a loaded machine). On a loaded machine rigctld now and then
    // answers a poll sent just after the key command's reply from the state before it (seen up to 3.3 ms), so the
    // lead is allowed a few milliseconds of that; a lead that is missing or cut short is still far outside.
    constexpr auto kStaleAnswer = 10ms;
    EXPECT_GE(output.firstSample - edges[0].after, times.lead - kStaleAnswer);
    EXPECT_GE(edges[1].after, output.afterLastSample);
    EXPECT_GE(edges[1].by - output.afterLastSample, times.tail);
    EXPECT_FALSE(probe->Keyed());
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(ReadWaveFile(dir / "played.wav"), samples);
}

// An output that fails after a while, as a device unplugged mid-way does.
class FailingOutput : public SoundOutput {
public:
    explicit FailingOutput(std::function<void()> fail) : fail_(std::move(fail)) {}
    void Play(std::span<const std::int16_t>) override {
        std::this_thread::sleep_for(50ms);
        fail_();
    }

private:
    std::function<void()> fail_;
};

TEST_F(KeyedOutputTest, ReleasedAtOnceWhenTheSoundFails) {
    const KeyingTimes times{100ms, 1000ms, 3000ms};
    const std::vector<std::int16_t> samples(16000);
    const std::vector<std::pair<std::string, std::function<void()>>> failures = {
        {"sound error", [] { throw SoundError("sound device \"hw:5,0\": cannot play: No such device"); }},
        {"other exception", [] { throw std::runtime_error("unexpected"); }},
    };
    PttRecorder recorder(rigctld.port());
    for (const auto& [name, fail] : failures) {
        SCOPED_TRACE(name);
        FailingOutput output(fail);
        const TimePoint start = Now();
        EXPECT_ANY_THROW(PlayKeyed(output, samples, *ptt, clock, times, Reporter()));
        const TimePoint returned = Now();
        EXPECT_FALSE(probe->Keyed()); // released before the failure came back
        // Without the tail: released right after the failure, not a tail later (hamlib itself waits 50 ms after
        // a release).
        EXPECT_LT(returned - start, times.lead + 50ms + times.tail / 2);
    }
    const std::vector<PttEdge> edges = recorder.StopAfterEdges(4, 2s);
    ASSERT_EQ(edges.size(), 4u);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        EXPECT_EQ(edges[i].keyed, i % 2 == 0);
    }
}

// A sound device that cannot be opened is found before the transmitter is keyed: nothing is keyed at all, not
// even for the lead (the recorder's polls, 20 ms apart, would see a keyed lead of 100 ms).
TEST_F(KeyedOutputTest, MissingSoundDeviceKeysNothing) {
    const KeyingTimes times{100ms, 100ms, 3000ms};
    PttRecorder recorder(rigctld.port());
    AlsaOutput alsa("velmar_no_such_device");
    LevelOutput output(alsa, -6.0);
    EXPECT_THROW(PlayKeyed(output, std::vector<std::int16_t>(1600), *ptt, clock, times, Reporter()), SoundError);
    recorder.Stop();
    EXPECT_TRUE(recorder.Edges().empty());
    EXPECT_FALSE(probe->Keyed());
}

// An output that hangs until the test lets it go: a stalled device.
class StalledOutput : public SoundOutput {
public:
    void Play(std::span<const std::int16_t>) override {
        std::unique_lock lock(mutex_);
        playing_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool Playing() {
        const std::lock_guard lock(mutex_);
        return playing_ && !released_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool playing_ = false;
    bool released_ = false;
};

TEST_F(KeyedOutputTest, WatchdogReleasesWhenPlayingHangsAndSaysSo) {
    const KeyingTimes times{50ms, 50ms, 200ms};
    const std::vector<std::int16_t> samples(1600); // 0.1 s
    StalledOutput output;
    PttRecorder recorder(rigctld.port());
    auto playing = std::async(std::launch::async, [&] { PlayKeyed(output, samples, *ptt, clock, times, Reporter()); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(reported.wait_for(lock, 10s, [this] { return !reports.empty(); }));
    }
    EXPECT_TRUE(output.Playing());
    EXPECT_FALSE(probe->Keyed());
    EXPECT_EQ(reports.front(), "The watchdog released the transmitter (rigctld 127.0.0.1:" +
                                   std::to_string(rigctld.port()) + "): the sound output did not end within 0.4 s");
    output.Release();
    playing.get();
    const std::vector<PttEdge> edges = recorder.StopAfterEdges(2, 2s);
    ASSERT_GE(edges.size(), 2u);
    // Not before the longest the output could take: lead, sound, tail and margin.
    EXPECT_GE(edges[1].by - edges[0].after, KeyedTransmission::WatchdogLimit(times, SoundLength(samples.size())));
    EXPECT_EQ(reports.size(), 1u);
}

TEST(KeyedOutput, KeyingThatFailsPlaysNothing) {
    auto rigctld = std::make_unique<Rigctld>();
    const std::unique_ptr<Ptt> ptt = OpenPtt(ParsePttOption(rigctld->PttOption()));
    rigctld.reset(); // the interface goes away between opening and keying
    NullOutput output;
    SteadyClock clock;
    try {
        PlayKeyed(output, std::vector<std::int16_t>(1600), *ptt, clock, {}, {});
        ADD_FAILURE() << "played";
    } catch (const PttError& error) {
        EXPECT_EQ(error.device(), ptt->Description());
        EXPECT_TRUE(std::string(error.what()).starts_with("Cannot key the transmitter (rigctld 127.0.0.1:"))
            << error.what();
    }
    EXPECT_EQ(output.played(), 0u);
}

// The trainer keying the transmitter through rigctld on a stepped clock, the state read back after every tick.
struct KeyingTrainer {
    explicit KeyingTrainer(Ptt& ptt) { trainer.SetTransmitterKey(&ptt); }
    ~KeyingTrainer() { trainer.SetTransmitterKey(nullptr); }

    PttDurations durations;
    NullOutput output;
    SoundBeeper beeper{output};
    RecordingPorts ports;
    test::SteppedClock clock;
    Speaker speaker{beeper, ports, clock};
    Synthesizer synthesizer;
    PttTrainer trainer{speaker, clock, synthesizer, [this] { return durations; }};
};

TEST(TrainerKeying, KeysThePatternAtTheDiagramsEdges) {
    Rigctld rigctld;
    const std::unique_ptr<Ptt> ptt = OpenPtt(ParsePttOption(rigctld.PttOption()));
    PttProbe probe(rigctld.port());
    // The worked example only: every read-back costs the dummy rig's 20 ms, and a run is 1300 ticks.
    for (const PttDurations durations : {PttDurations{2, 3, 4}}) {
        KeyingTrainer t(*ptt);
        t.durations = durations;
        t.trainer.DurationsChanged();
        t.trainer.StartStop();
        const auto start = t.clock.now;
        // Ticks every 10 ms, 3 ms off the whole seconds; each change of the read-back state is kept.
        t.clock.SleepFor(3ms);
        bool keyed = false;
        std::vector<std::chrono::nanoseconds> changes;
        while (t.trainer.Ticking()) {
            t.clock.SleepFor(10ms);
            const auto at = t.clock.now - start;
            t.trainer.Tick();
            if (probe.Keyed() != keyed) {
                keyed = !keyed;
                changes.push_back(at);
            }
        }
        // The diagram's edges since the press of "старт": 2 s of lead-in, then press, release, press, release.
        const double edges[] = {0, 1.0 * durations.first, 1.0 * durations.first + durations.pause,
                                1.0 * durations.first + durations.pause + durations.second};
        ASSERT_EQ(changes.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const auto edge = std::chrono::duration<double>(kLeadIn + edges[i]);
            EXPECT_LE(std::chrono::abs(std::chrono::duration<double>(changes[i]) - edge), 20ms) << i;
        }
        EXPECT_FALSE(t.trainer.TransmitterKeyed());
    }
}

TEST(TrainerKeying, StoppingOrChangingADurationReleases) {
    Rigctld rigctld;
    const std::unique_ptr<Ptt> ptt = OpenPtt(ParsePttOption(rigctld.PttOption()));
    PttProbe probe(rigctld.port());
    KeyingTrainer t(*ptt);
    t.trainer.DurationsChanged();
    const std::vector<std::pair<std::string, std::function<void()>>> stops = {
        {"stop", [&] { t.trainer.StartStop(); }},
        {"duration changed", [&] { t.trainer.DurationsChanged(); }},
    };
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        if (t.trainer.ButtonCaption() != kCaptionStart) {
            t.trainer.StartStop(); // after a change of a duration the next press stops
        }
        t.trainer.StartStop();
        for (int tick = 0; tick < 300; ++tick) { // 3 s: inside the first press
            t.clock.SleepFor(10ms);
            t.trainer.Tick();
        }
        ASSERT_TRUE(probe.Keyed());
        stop();
        EXPECT_FALSE(t.trainer.Ticking());
        EXPECT_FALSE(probe.Keyed());
        EXPECT_EQ(t.trainer.IndicatorColor(), kShapeRed); // the indicator keeps its state; the transmitter does not
    }
}

TEST(TrainerKeying, AKeyThatFailsStopsTheRun) {
    auto rigctld = std::make_unique<Rigctld>();
    const std::unique_ptr<Ptt> ptt = OpenPtt(ParsePttOption(rigctld->PttOption()));
    KeyingTrainer t(*ptt);
    t.trainer.DurationsChanged();
    t.trainer.StartStop();
    rigctld.reset(); // rigctld goes away before the first press
    try {
        for (int tick = 0; tick < 300 && t.trainer.Ticking(); ++tick) {
            t.clock.SleepFor(10ms);
            t.trainer.Tick();
        }
        ADD_FAILURE() << "no error";
    } catch (const PttError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("Cannot key the transmitter (rigctld")) << error.what();
    }
    EXPECT_FALSE(t.trainer.Ticking());
    EXPECT_EQ(t.trainer.ButtonCaption(), kCaptionStart);
    EXPECT_FALSE(t.trainer.TransmitterKeyed());
}

// The trainer's keying through a queue: a rig that does not answer (rigctld stopped) holds nobody who asks for a
// change, the changes come out in their order once it answers again, and the last one asked for is carried out.
TEST(QueuedKey, AStoppedRigHoldsNoCallerAndTheChangesComeInOrder) {
    Rigctld rigctld;
    const std::unique_ptr<Ptt> ptt = OpenPtt(ParsePttOption(rigctld.PttOption()));
    PttRecorder recorder(rigctld.port());
    {
        QueuedKey key(*ptt);
        ASSERT_EQ(::kill(rigctld.pid(), SIGSTOP), 0);
        for (bool keyed : {true, false, true}) {
            key.SetKeyed(keyed);
        }
        EXPECT_FALSE(key.Idle()); // the first change still waits for the rig, and the caller goes on
        ASSERT_EQ(::kill(rigctld.pid(), SIGCONT), 0);
        EXPECT_TRUE(key.WaitIdle(10s));
        EXPECT_FALSE(key.TakeFailure());
        EXPECT_TRUE(recorder.WaitFor(true, 5s));
        key.SetKeyed(false); // the last change asked for, still queued when the key goes
    }
    const std::vector<PttEdge> edges = recorder.StopAfterEdges(4, 5s);
    EXPECT_FALSE(recorder.KeyedNow());
    // Polling may miss a short press, never the order: keyed edges alternate, starting and ending as asked.
    ASSERT_GE(edges.size(), 2u);
    EXPECT_TRUE(edges.front().keyed);
    EXPECT_FALSE(edges.back().keyed);
    for (std::size_t i = 1; i < edges.size(); ++i) {
        EXPECT_NE(edges[i].keyed, edges[i - 1].keyed);
    }
}

TEST(QueuedKey, AFailureIsKeptAndTakenOnce) {
    auto rigctld = std::make_unique<Rigctld>();
    const std::unique_ptr<Ptt> ptt = OpenPtt(ParsePttOption(rigctld->PttOption()));
    rigctld.reset(); // the interface goes away between opening and keying
    QueuedKey key(*ptt);
    key.SetKeyed(true);
    key.SetKeyed(false);
    key.SetKeyed(true);
    ASSERT_TRUE(key.WaitIdle(30s));
    const std::optional<PttError> failure = key.TakeFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->device(), ptt->Description());
    EXPECT_TRUE(std::string(failure->what()).starts_with("Cannot key the transmitter")) << failure->what();
    EXPECT_FALSE(key.TakeFailure());
}

} // namespace
} // namespace velmar
