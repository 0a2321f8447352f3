// velmar-signal play keying the transmitter through a private rigctld: the PTT state read back with timestamps
// against the times the sound reached ALSA's file plugin; errors before anything plays; SIGINT, SIGTERM and the
// watchdog release it.
#include "rigctld.hpp"
#include "temporary_directory.hpp"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace velmar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PttEdge;
using test::PttProbe;
using test::PttRecorder;
using test::Rigctld;
using test::TimePoint;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PttPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work / "home");
        fs::create_directories(work / "out");
        probe = std::make_unique<PttProbe>(rigctld.port());
    }
    void TearDown() override {
        if (fifo >= 0) {
            ::close(fifo);
        }
    }

    // The default ALSA device writes into `file`: "|command" for a pipe, else a path.
    void SoundInto(const std::string& file) {
        std::ofstream(work / "home" / ".asoundrc")
            << "pcm.!default { type file slave.pcm \"null\" file \"" << file << "\" format \"raw\" }\n";
    }

    // A sound output that stalls: a FIFO that this test holds open and never reads, so writes block once it is full.
    void StalledSound() {
        const fs::path path = work / "stalled.fifo";
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        fifo = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        SoundInto(path.string());
    }

    // hamlibLibrary, when given, is the file loaded in place of hamlib.
    pid_t Start(const std::vector<std::string>& arguments, const char* alsaDevice = nullptr,
                const char* hamlibLibrary = nullptr) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir((work / "out").c_str()) != 0) {
                ::_exit(127);
            }
            const std::string home = (work / "home").string();
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
            ::setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
            ::unsetenv("PULSE_SERVER");
            if (alsaDevice != nullptr) {
                ::setenv("VELMAR_ALSA_DEVICE", alsaDevice, 1);
            } else {
                ::unsetenv("VELMAR_ALSA_DEVICE");
            }
            if (hamlibLibrary != nullptr) {
                ::setenv("VELMAR_HAMLIB_LIBRARY", hamlibLibrary, 1);
            } else {
                ::unsetenv("VELMAR_HAMLIB_LIBRARY");
            }
            const int out = ::open((work / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open((work / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>(VELMAR_SIGNAL), const_cast<char*>("play")};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(VELMAR_SIGNAL, argv.data());
            ::_exit(127);
        }
        return pid;
    }

    static int Wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    std::string Stderr() const { return ReadText(work / "stderr"); }
    // The last line of the transmission log, without its time and frame.
    std::string LastLogLine() const {
        std::string text = ReadText(work / "state" / "velmar" / "transmissions.log");
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        text = text.substr(text.rfind('\n') + 1);
        // time, frame, device, level, outcome
        for (int column = 0; column < 2 && text.find('\t') != std::string::npos; ++column) {
            text.erase(0, text.find('\t') + 1);
        }
        return text;
    }

    Rigctld rigctld;
    std::unique_ptr<PttProbe> probe;
    const test::TemporaryDirectory workDir{"velmar-ptt-play"};
    const fs::path& work = workDir.path();
    int fifo = -1;
};

TEST_F(PttPlayTest, KeyedTheLeadBeforeTheFirstSampleReachesAlsaAndReleasedAfterTheLast) {
    SoundInto("|" + std::string(TIMESTAMP_SINK) + " " + (work / "times").string());
    PttRecorder recorder(rigctld.port());
    const int status = Wait(Start({"--ptt", rigctld.PttOption(), "--ptt-lead", "300", "--ptt-tail", "300"}));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Stderr();
    const std::vector<PttEdge> edges = recorder.StopAfterEdges(2, 2s);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_FALSE(probe->Keyed());

    // One line per stream the output opened; the silent standby stream beside the playing one brings nothing.
    std::ifstream times(work / "times");
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::uint64_t bytes = 0;
    for (std::int64_t from = 0, to = 0, count = 0; times >> from >> to >> count;) {
        if (count > 0) {
            ASSERT_EQ(bytes, 0u) << "two streams played";
            std::tie(first, last, bytes) = std::tuple(from, to, static_cast<std::uint64_t>(count));
        }
    }
    // Every sample of "_qq.wav" up to its last signal sample, not its trailing silence.
    const std::string wave = ReadText(work / "out" / "_qq.wav");
    ASSERT_EQ(wave.size(), 157580u);
    const std::size_t lastSignalByte = wave.find_last_not_of('\0');
    ASSERT_GT(lastSignalByte, 44u);
    EXPECT_EQ(bytes, (lastSignalByte - 44) / 2 * 2 + 2);
    EXPECT_LT(bytes, 157536u - 16000u);
    const TimePoint firstSample{std::chrono::nanoseconds(first)};
    const TimePoint lastSample{std::chrono::nanoseconds(last)};
    EXPECT_TRUE(edges[0].keyed);
    EXPECT_GE(firstSample - edges[0].after, 300ms);
    EXPECT_GE(edges[1].after, lastSample);
    EXPECT_EQ(Stderr(), "");
}

TEST_F(PttPlayTest, AKeyingThatCannotWorkIsReportedAndNothingPlays) {
    SoundInto("|" + std::string(TIMESTAMP_SINK) + " " + (work / "times").string());
    PttRecorder recorder(rigctld.port());
    struct Case {
        std::vector<std::string> arguments;
        const char* alsaDevice;
        std::string message;
        const char* hamlibLibrary = nullptr;
    };
    const std::vector<Case> cases = {
        {{"--ptt", "rts:/dev/ttyVELMAR9"},
         nullptr,
         "velmar-signal: Cannot connect to the transmitter (RTS of port /dev/ttyVELMAR9): no such device; the signal "
         "was not sent\n"},
        {{"--ptt", "cm108:/dev/null"},
         nullptr,
         "velmar-signal: Cannot connect to the transmitter (GPIO 3 of the CM108 sound card /dev/null): this is not "
         "the hidraw device of a sound card; the signal was not sent\n"},
        // The transmitter is not keyed for a sound device that is not there.
        {{"--ptt", rigctld.PttOption()},
         "velmar_no_such_device",
         "velmar-signal: no sound device: cannot open ALSA device \"velmar_no_such_device\""},
        // Hamlib is loaded only for keying: where it is missing, the message names the library and its package.
        {{"--ptt", rigctld.PttOption()},
         nullptr,
         "velmar-signal: Cannot connect to the transmitter (rigctld 127.0.0.1:" + std::to_string(rigctld.port()) +
             "): cannot load the library libvelmar-absent.so.4 (package libhamlib4): libvelmar-absent.so.4: ",
         "libvelmar-absent.so.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const int status = Wait(Start(c.arguments, c.alsaDevice, c.hamlibLibrary));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
        EXPECT_TRUE(Stderr().starts_with(c.message)) << Stderr();
        EXPECT_FALSE(fs::exists(work / "times")); // ALSA's file plugin never started its sink
        EXPECT_TRUE(fs::exists(work / "out" / "_qq.wav"));
    }
    const auto usage = Wait(Start({"--ptt", "rts"}));
    EXPECT_TRUE(WIFEXITED(usage) && WEXITSTATUS(usage) == 2);
    recorder.Stop();
    EXPECT_TRUE(recorder.Edges().empty()); // never keyed
}

TEST_F(PttPlayTest, EverySignalThatEndsThePlayReleasesTheTransmitterAndIsLogged) {
    StalledSound();
    struct Case {
        int signal;
        const char* name;
    };
    const std::vector<Case> cases = {{SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},
                                     {SIGTERM, "SIGTERM"}, {SIGALRM, "SIGALRM"}, {SIGUSR1, "SIGUSR1"},
                                     {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"}};
    // One recorder for all: rigctld can lose a client that connects while another one's connection closes.
    PttRecorder recorder(rigctld.port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = Start({"--ptt", rigctld.PttOption(), "--ptt-lead", "0"});
        ASSERT_TRUE(recorder.WaitFor(true, 10s)) << Stderr();
        ::kill(pid, c.signal);
        const int status = Wait(pid);
        EXPECT_FALSE(probe->Keyed());
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        const std::string said = std::string("Interrupted by signal ") + c.name +
                                 ": the transmitter was released (rigctld 127.0.0.1:" + std::to_string(rigctld.port()) +
                                 ")";
        EXPECT_EQ(Stderr(), "velmar-signal: " + said + "\n");
        EXPECT_EQ(LastLogLine(), "default\t0.0 dB\taborted: " + std::string(c.name) + ": " + said);
        ASSERT_TRUE(recorder.WaitFor(false, 2s));
    }
}

// rigctld stops answering (SIGSTOP) while the signal plays: the release after the sound cannot hang the play. Each
// command to rigctld is bounded, so the play ends within the watchdog's limit, saying that the signal went out
// and the transmitter was not released; the log says so too.
TEST_F(PttPlayTest, ARigThatStopsAnsweringCannotHoldThePlay) {
    SoundInto("|" + std::string(TIMESTAMP_SINK) + " " + (work / "times").string());
    auto recorder = std::make_unique<PttRecorder>(rigctld.port());
    const pid_t pid = Start({"--ptt", rigctld.PttOption(), "--ptt-lead", "0", "--ptt-tail", "0"});
    ASSERT_TRUE(recorder->WaitFor(true, 10s)) << Stderr();
    const auto keyed = std::chrono::steady_clock::now(); // the watchdog is armed from here
    recorder.reset();                                    // its polls would hang as well
    ::kill(rigctld.pid(), SIGSTOP);
    const int status = Wait(pid);
    const auto ended = std::chrono::steady_clock::now();
    ::kill(rigctld.pid(), SIGCONT);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    // The watchdog's limit from the keying: the signal's 3.9 s and the margin of 3 s; and the watchdog's own wait for
    // its release.
    EXPECT_LT(ended - keyed, 6900ms + 1500ms);
    const std::string reason = "Cannot release the transmitter (rigctld 127.0.0.1:" + std::to_string(rigctld.port()) +
                               "): the rig does not answer";
    EXPECT_EQ(Stderr(), "velmar-signal: the signal was sent; the transmitter was not released: " + reason + "\n");
    EXPECT_EQ(LastLogLine(), "default\t0.0 dB\tplayed; the transmitter was not released: " + reason);
}

TEST_F(PttPlayTest, WatchdogReleasesWhenTheOutputStalls) {
    StalledSound();
    PttRecorder recorder(rigctld.port());
    const int status = Wait(Start({"--ptt", rigctld.PttOption(), "--ptt-lead", "0", "--ptt-tail", "0"}));
    EXPECT_FALSE(probe->Keyed());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    // The signal's 3.9 s up to its last signal sample and the margin of 3 s.
    EXPECT_EQ(Stderr(), "velmar-signal: The watchdog released the transmitter (rigctld 127.0.0.1:" +
                            std::to_string(rigctld.port()) + "): the sound output did not end within 6.9 s\n");
    const std::vector<PttEdge> edges = recorder.StopAfterEdges(2, 2s);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_GE(edges[1].by - edges[0].after, 6900ms);
}

} // namespace
} // namespace velmar
