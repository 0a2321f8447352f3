// Stopping a sound and a keyed transmission from another thread, against a private PulseAudio's null sink (the test
// runs inside with_private_pulseaudio.sh), the sink's monitor recorded with parec and the PTT state read back from
// a private rigctld.
#include "alsa_output.hpp"
#include "keyed_transmission.hpp"
#include "rigctld.hpp"
#include "system_tone.hpp"
#include "temporary_directory.hpp"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmar {
namespace {

using namespace std::chrono_literals;
using test::PttEdge;
using test::PttRecorder;
using test::Rigctld;
using Clocked = std::chrono::steady_clock;

constexpr const char* kSink = "pulse:velmar";

// parec on the null sink's monitor, into a raw file, from construction to Stop.
class MonitorRecording {
public:
    explicit MonitorRecording(std::filesystem::path path) : path_(std::move(path)) {
        const char* argv[] = {"parec",        "-d",           "velmar.monitor",    "--format=s16le",
                              "--rate=16000", "--channels=1", "--latency-msec=20", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = ::posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw std::runtime_error("cannot start parec");
        }
        std::this_thread::sleep_for(300ms); // connected and recording
    }
    ~MonitorRecording() { Stop(); }
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // Ends the recording and returns how many of its samples are loud: the signal, not the sink's silence.
    std::size_t StopAndCountLoud() {
        std::this_thread::sleep_for(300ms); // what the sink still held
        Stop();
        std::ifstream in(path_, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::size_t loud = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                         static_cast<std::uint8_t>(bytes[i + 1]) << 8);
            loud += std::abs(int{value}) > 1000;
        }
        return loud;
    }

private:
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    std::filesystem::path path_;
    pid_t pid_ = -1;
};

// Waits until the output has played at least that many samples; false when it did not within 10 s.
bool WaitUntilPlayed(const SoundOutput& output, std::size_t samples) {
    const auto deadline = Clocked::now() + 10s;
    while (output.PlayedSamples() < samples) {
        if (Clocked::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

SoundError::Stage StageOf(std::future<void>& playing) {
    try {
        playing.get();
    } catch (const SoundError& error) {
        return error.stage();
    }
    return SoundError::Stage::Other;
}

class SoundStopTest : public ::testing::Test {
protected:
    const test::TemporaryDirectory work{"velmar-sound-stop"};
    // 4 s of the test tone, loud in every sample but the fades.
    const std::vector<std::int16_t> tone = TestToneSamples(4000);
};

TEST_F(SoundStopTest, InterruptStopsThePlayAtOnceAndDropsTheRest) {
    AlsaOutput output(kSink);
    MonitorRecording recording(work.path() / "monitor.raw");
    auto playing = std::async(std::launch::async, [&] { output.Play(tone); });
    ASSERT_TRUE(WaitUntilPlayed(output, 8000)); // half a second has left
    const auto interrupted = Clocked::now();
    output.Interrupt();
    EXPECT_EQ(StageOf(playing), SoundError::Stage::Interrupted);
    // At once: not the 3.5 s the sound had left, nor the half second the buffer held.
    EXPECT_LT(Clocked::now() - interrupted, 300ms);
    EXPECT_LT(output.PlayedSamples(), tone.size() / 2);
    EXPECT_FALSE(output.IsOpen());
    // The sink heard the first half second and a little more, not the buffered rest.
    const std::size_t loud = recording.StopAndCountLoud();
    EXPECT_GT(loud, 6000u);
    EXPECT_LT(loud, 24000u);

    // The request stays for a play that has not begun until it is cleared; then plays are whole again.
    output.Interrupt();
    try {
        output.Play(tone);
        ADD_FAILURE() << "played while an interrupt was requested";
    } catch (const SoundError& error) {
        EXPECT_EQ(error.stage(), SoundError::Stage::Interrupted);
        EXPECT_EQ(error.device(), kSink);
    }
    EXPECT_FALSE(output.IsOpen());
    output.ClearInterrupt();
    const std::vector<std::int16_t> beep = SoundBeeper::ToneSamples(800, 200);
    output.Play(beep);
    EXPECT_EQ(output.PlayedSamples(), beep.size());

    // Through a level output, as the program plays.
    LevelOutput level(output, -6.0);
    auto levelled = std::async(std::launch::async, [&] { level.Play(tone); });
    ASSERT_TRUE(WaitUntilPlayed(level, 1600));
    level.Interrupt();
    EXPECT_EQ(StageOf(levelled), SoundError::Stage::Interrupted);
    EXPECT_TRUE(level.InterruptRequested());
    level.ClearInterrupt();
    EXPECT_FALSE(output.InterruptRequested());
}

// A transmission stopped in each of its phases: before it begins, in the lead, in the sound, in the tail.
TEST_F(SoundStopTest, StoppedTransmissionReleasesAtOnceWithoutTheTail) {
    Rigctld rigctld;
    const std::unique_ptr<Ptt> ptt = OpenPtt(ParsePttOption(rigctld.PttOption()));
    const std::vector<std::int16_t> shortTone = TestToneSamples(300);
    SteadyClock clock;
    AlsaOutput output(kSink);
    enum class Phase { Before, Lead, Sound, Tail };
    struct Case {
        const char* name;
        Phase phase;
        KeyingTimes times;
        const std::vector<std::int16_t>& samples;
        bool played; // PlayKeyed returns: the whole sound went out
    };
    const std::vector<Case> cases = {
        {"before", Phase::Before, {300ms, 2000ms, 3000ms}, tone, false},
        {"lead", Phase::Lead, {3000ms, 2000ms, 3000ms}, tone, false},
        {"sound", Phase::Sound, {100ms, 2000ms, 3000ms}, tone, false},
        {"tail", Phase::Tail, {100ms, 4000ms, 3000ms}, shortTone, true},
    };
    // One recorder for all: rigctld can lose a client that connects while another one's connection closes.
    PttRecorder recorder(rigctld.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = recorder.Edges().size();
        TransmissionStop stop;
        std::vector<std::string> reports;
        if (c.phase == Phase::Before) {
            stop.Stop();
        }
        auto playing = std::async(std::launch::async, [&] {
            PlayKeyed(
                output, c.samples, *ptt, clock, c.times,
                [&reports](const std::string& message) { reports.push_back(message); }, &stop);
        });
        if (c.phase == Phase::Lead) {
            ASSERT_TRUE(recorder.WaitFor(true, 5s));
        } else if (c.phase == Phase::Sound) {
            ASSERT_TRUE(WaitUntilPlayed(output, 8000));
        } else if (c.phase == Phase::Tail) {
            ASSERT_TRUE(WaitUntilPlayed(output, c.samples.size()));
            std::this_thread::sleep_for(1000ms); // the sound server's latency has passed too
        }
        const auto stopped = Clocked::now();
        stop.Stop();
        if (c.played) {
            try {
                playing.get();
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
        } else {
            EXPECT_EQ(StageOf(playing), SoundError::Stage::Interrupted);
        }
        const auto returned = Clocked::now();
        const std::size_t expected = c.phase == Phase::Before ? 0 : 2;
        recorder.WaitForEdges(before + expected, 2s);
        std::vector<PttEdge> edges = recorder.Edges();
        edges.erase(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(before));
        if (c.phase == Phase::Before) {
            EXPECT_TRUE(edges.empty()); // never keyed
            EXPECT_EQ(output.PlayedSamples(), 0u);
        } else {
            ASSERT_EQ(edges.size(), 2u);
            EXPECT_FALSE(edges[1].keyed);
            // Released at once: well within the tail (2 s or more) that a finished sound would have waited.
            EXPECT_LT(edges[1].by - stopped, 700ms);
        }
        EXPECT_LT(returned - stopped, 700ms);
        if (c.phase == Phase::Lead) {
            EXPECT_EQ(output.PlayedSamples(), 0u); // nothing played after a stop in the lead
        }
        EXPECT_TRUE(reports.empty());
        EXPECT_FALSE(output.InterruptRequested()); // the next transmission plays whole
    }
}

} // namespace
} // namespace velmar
