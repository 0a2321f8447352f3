// The WAVE file and the sample table: constant layout, content, and every way writing them can fail.
#include "file_error.hpp"
#include "wave_file.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Same start frame as the synthesizer tests, used here as the content of the written files.
Frame StartFrame() {
    TransmitArray transmitArray = InitialTransmitArray();
    AssembleFrame(transmitArray, PanelValues::StartValues());
    return FrameOf(transmitArray);
}

// Reads the whole file in binary mode; a file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so pattern holds the created directory's name
    // afterwards.
    void SetUp() override {
        char pattern[] = "/tmp/velmar-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Owner rights are restored before removal, and errors are ignored so that teardown cannot
        // fail a test.
        fs::permissions(dir, fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

using WaveFile = TempDir;

TEST(WaveHeader, IsTheConstantHeader) {
    const std::array<std::uint8_t, 44> expected{0x52, 0x49, 0x46, 0x46, 0x84, 0x67, 0x02, 0x00, 0x57, 0x41, 0x56,
                                                0x45, 0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                                                0x01, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x7D, 0x00, 0x00, 0x02,
                                                0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x60, 0x67, 0x02, 0x00};
    EXPECT_EQ(WaveHeader(), expected);
    // A growing file's header differs only in its two sizes: 36 + 2n and 2n bytes for n samples.
    for (const std::uint32_t samples : {0u, 1333u, static_cast<std::uint32_t>(kMaxWaveSamples)}) {
        std::array<std::uint8_t, 44> sized = expected;
        for (int i = 0; i < 4; ++i) {
            // Both sizes are stored little-endian: the RIFF size at offset 4 and the data size at
            // offset 40.
            sized[4 + i] = static_cast<std::uint8_t>((36 + 2 * samples) >> (8 * i));
            sized[40 + i] = static_cast<std::uint8_t>((2 * samples) >> (8 * i));
        }
        EXPECT_EQ(WaveHeader(samples), sized) << samples;
    }
    // With kMaxWaveSamples samples, the RIFF size 36 + 2n is 0xFFFFFFFE, the largest even value
    // that fits in 32 bits.
    EXPECT_EQ(36 + 2 * kMaxWaveSamples, 0xFFFFFFFFu - 1); // the largest even size a RIFF header holds
}

TEST_F(WaveFile, HoldsTheRunThenSilenceAndIsAlwaysTheSameSize) {
    Synthesizer synth;
    const WrittenSignal written = WriteSignalFiles(dir, synth, StartFrame(), true);
    const OutputPaths& paths = written.paths;
    const std::vector<std::int16_t>& run = written.signal.samples;
    EXPECT_EQ(paths.wave, dir / "_qq.wav");
    const std::string wave = ReadAll(paths.wave);
    // 157580 bytes is the 44-byte header plus 157536 data bytes, that is 78768 samples of 2 bytes
    // each, whatever the run length.
    ASSERT_EQ(wave.size(), 157580u);
    const auto header = WaveHeader();
    EXPECT_EQ(wave.substr(0, 44), std::string(header.begin(), header.end()));
    for (std::size_t i = 0; i < kWaveSamples; ++i) {
        const auto lo = static_cast<std::uint8_t>(wave[44 + 2 * i]);
        const auto hi = static_cast<std::uint8_t>(wave[45 + 2 * i]);
        // Each sample is two bytes, low byte first, reassembled as a signed 16-bit value.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        // The run comes first and every sample after its end is zero.
        ASSERT_EQ(sample, i < run.size() ? run[i] : 0) << i;
    }
    // The bytes on disk are the bytes of the run that is played.
    const std::vector<std::byte> bytes = WaveFileBytes(run);
    EXPECT_EQ(wave, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const std::string table = ReadAll(paths.table);
    EXPECT_EQ(table.size(), 42020u);
    EXPECT_EQ(table, SampleTableText(run));
    // The table is the same whether it is built from the run or from the zero-padded wave samples.
    EXPECT_EQ(table, SampleTableText(WaveSamples(run)));

    // A second output of another frame: same sizes, other content.
    Frame other = StartFrame();
    // Flipping every bit of byte 5 makes a frame with other content but the same file sizes.
    other[5] ^= 0xFF;
    WriteSignalFiles(dir, synth, other, false);
    EXPECT_EQ(fs::file_size(paths.wave), 157580u);
    EXPECT_EQ(fs::file_size(paths.table), 42020u);
    EXPECT_NE(ReadAll(paths.wave), wave);
}

TEST_F(WaveFile, AfterALongerRunHoldsOnlyTheNewRunThenSilence) {
    Frame shortFrame{};
    // 0x55 alternates bits, so its run is shorter than the run of the zero frame.
    shortFrame.fill(0x55); // alternating bits: symbols 0 and 1 only, shorter than a frame of zeros
    const Frame zeroFrame{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x58, 0xCD};
    Synthesizer synth;
    const std::size_t longRun = WriteSignalFiles(dir, synth, zeroFrame, true).signal.samples.size();
    const std::vector<std::int16_t> run = WriteSignalFiles(dir, synth, shortFrame, true).signal.samples;
    ASSERT_LT(run.size(), longRun);
    const std::string wave = ReadAll(dir / "_qq.wav");
    // Every byte past the new run is zero, so nothing from the longer earlier run remains.
    for (std::size_t i = run.size(); i < kWaveSamples; ++i) {
        ASSERT_EQ(wave[44 + 2 * i], 0) << i;
        ASSERT_EQ(wave[45 + 2 * i], 0) << i;
    }
}

TEST(SampleTable, IsACArrayOfScaledSamples) {
    Synthesizer synth;
    const std::string text = SampleTableText(synth.Synthesize(StartFrame(), true).samples);
    ASSERT_EQ(text.size(), 42020u);
    // The table is C source text with CRLF line endings.
    const std::string head = "const signed char FM[8*64*16] = {\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // Each value is right-aligned in four characters and followed by a comma, sixteen to a line:
    // 16 × 5 characters plus CRLF makes 82.
    EXPECT_EQ(text.substr(head.size(), 82),
              "  53,  26,  -1, -29, -55, -78, -97,-109,-116,-116,-109, -95, -76, -53, -27,   0,\r\n");
    // The table has 512 lines of 16 values, 8192 in all. The last value has no comma, giving 35 +
    // 512 × 82 − 1 + 2 = 42020 characters.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n};");
    EXPECT_NE(text[text.size() - 5], ',');

    // Division by 256 truncates towards zero.
    std::vector<std::int16_t> buf(kWaveSamples, 0);
    const std::int16_t samples[] = {-200, 200, 255, -255, 256, -256, -30000, 30000, 13568, -256 * 116};
    const char* texts[] = {"   0", "   0", "   0", "   0", "   1", "  -1", "-117", " 117", "  53", "-116"};
    // The table starts at sample 15936 of the padded buffer, so these values become its first ten
    // entries.
    std::copy(std::begin(samples), std::end(samples), buf.begin() + 15936);
    const std::string scaled = SampleTableText(buf);
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        // -255 and 255 give 0, ±256 give ±1, and -30000 gives -117, because -117.19 is truncated
        // towards zero.
        EXPECT_EQ(scaled.substr(head.size() + 5 * i, 5), std::string(texts[i]) + ",") << samples[i];
    }
}

TEST_F(WaveFile, UnwritableDirectoryWritesNothingAndSynthesizesNothing) {
    std::vector<fs::path> unwritable{dir / "missing", "/proc"};
    // Root ignores permission bits, so the read-only case runs only for other users.
    if (::geteuid() != 0) {
        fs::create_directory(dir / "readonly");
        fs::permissions(dir / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
        unwritable.push_back(dir / "readonly");
    }
    for (const fs::path& target : unwritable) {
        Synthesizer synth;
        try {
            WriteSignalFiles(target, synth, StartFrame(), true);
            ADD_FAILURE() << "no error for " << target;
        } catch (const FileError& error) {
            // The failure comes from creating "_qq.wav" and names both the path and the system
            // reason.
            EXPECT_EQ(error.operation(), FileError::Operation::Create);
            EXPECT_EQ(error.path(), target / "_qq.wav");
            EXPECT_NE(std::string(error.what()).find((target / "_qq.wav").string()), std::string::npos);
            EXPECT_NE(std::string(error.what()).find(error.code().message()), std::string::npos);
        }
        // A phase of 0 and no table show that the wave file is opened before any synthesis starts.
        EXPECT_EQ(synth.Phase(), 0.0);
        EXPECT_FALSE(fs::exists(target / "9_fmsig.h"));
    }
}

// Files larger than this fail to write with EFBIG, as on a full disk, for as long as it lives.
class FileSizeLimit {
public:
    // Lowers only the soft limit on file size, keeping the hard limit so the destructor can
    // restore the saved values.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The destructor puts this earlier handler back.
        previous_ = std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

// Sorted so the listing can be compared with a fixed vector regardless of directory order.
std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(WaveFile, FailedWriteLeavesTheEarlierFilesWholeAndNoTemporaryFile) {
    Synthesizer synth;
    WriteSignalFiles(dir, synth, StartFrame(), true);
    const std::string wave = ReadAll(dir / "_qq.wav");
    const std::string table = ReadAll(dir / "9_fmsig.h");

    Frame other = StartFrame();
    other[5] ^= 0xFF;
    // The limits are 0 bytes, the header size, partway through the data, and one byte short of the
    // full 157580.
    for (const rlim_t limit : {rlim_t(0), rlim_t(44), rlim_t(102400), rlim_t(157579)}) {
        SCOPED_TRACE(limit);
        try {
            FileSizeLimit full(limit);
            WriteSignalFiles(dir, synth, other, false);
            ADD_FAILURE() << "a failed write went unnoticed";
        } catch (const FileError& error) {
            EXPECT_EQ(error.operation(), FileError::Operation::Write);
            EXPECT_EQ(error.path(), dir / "_qq.wav");
            // Even one byte short is reported as file_too_large on "_qq.wav", so every partial
            // write is caught.
            EXPECT_EQ(error.code(), std::errc::file_too_large);
            EXPECT_NE(std::string(error.what()).find((dir / "_qq.wav").string()), std::string::npos);
        }
        // Both earlier files remain byte for byte, and only the two names are present, so no
        // partial or temporary file survives a failure.
        EXPECT_EQ(ReadAll(dir / "_qq.wav"), wave);
        EXPECT_EQ(ReadAll(dir / "9_fmsig.h"), table);
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"9_fmsig.h", "_qq.wav"}));
    }

    // The table alone: the earlier one stays when the new one cannot be written whole.
    const Signal signal = synth.Synthesize(other, false);
    try {
        FileSizeLimit full(20000);
        // The 20000-byte limit is below the table's 42020 bytes.
        WriteSampleTable(dir, signal.samples);
        ADD_FAILURE() << "a failed write went unnoticed";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), FileError::Operation::Write);
        EXPECT_EQ(error.path(), dir / "9_fmsig.h");
    }
    EXPECT_EQ(ReadAll(dir / "9_fmsig.h"), table);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"9_fmsig.h", "_qq.wav"}));
}

// What may stand at either name: a link is replaced by the new file and its target left alone; a pipe,
// device, socket or directory is refused and left as it is, nothing is written through it.
TEST_F(WaveFile, WhatStandsAtTheNameIsReplacedOrRefusedNeverWrittenThrough) {
    enum class Kind { LinkToVictim, DanglingLink, LinkToDevice, Fifo, Device, Socket, Directory };
    struct Case {
        const char* name;
        Kind kind;
        // An empty code means the name is to be replaced; otherwise it is the expected reason for
        // refusal.
        std::error_code refusal; // empty: replaced
    };
    const Case cases[] = {
        {"link to another file", Kind::LinkToVictim, {}},
        {"dangling link", Kind::DanglingLink, {}},
        {"link to /dev/full", Kind::LinkToDevice, {}},
        {"named pipe", Kind::Fifo, FileProblem::Fifo},
        {"device", Kind::Device, FileProblem::Device},
        {"socket", Kind::Socket, FileProblem::Socket},
        {"directory", Kind::Directory, std::make_error_code(std::errc::is_a_directory)},
    };
    const std::string victimText = "the victim's own text";
    for (const Case& c : cases) {
        // Each obstacle is tried at each output name in turn.
        for (const std::string_view name : {kWaveFileName, kSampleTableFileName}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::string(name));
            const fs::path out = dir / "out";
            // A fresh output directory for each case, so one case's obstacle cannot affect the
            // next.
            fs::remove_all(out);
            fs::create_directory(out);
            const fs::path victim = dir / "victim.txt";
            std::ofstream(victim) << victimText;
            const fs::path at = out / name;
            int socket = -1;
            switch (c.kind) {
            case Kind::LinkToVictim:
                // The relative target resolves from the link's directory to the victim file next
                // to "out".
                fs::create_symlink("../victim.txt", at);
                break;
            case Kind::DanglingLink:
                // If anything wrote through this link, its target would appear and the check below
                // would catch it.
                fs::create_symlink(dir / "created-through-the-link", at);
                break;
            case Kind::LinkToDevice:
                // Writing through a link to this device would fail, so success shows that the link
                // itself was replaced.
                fs::create_symlink("/dev/full", at);
                break;
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
                break;
            case Kind::Device:
                // This case is skipped when the node cannot be made.
                if (::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
                    continue; // making a device needs root
                }
                break;
            case Kind::Socket: {
                socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                // A Unix socket path must fit in sun_path, including the terminating NUL.
                ASSERT_LT(at.string().size(), sizeof address.sun_path);
                std::strcpy(address.sun_path, at.c_str());
                ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                break;
            }
            case Kind::Directory:
                fs::create_directory(at);
                break;
            }
            struct stat before {};
            // lstat records the name's own inode and type without following a link.
            ASSERT_EQ(::lstat(at.c_str(), &before), 0);

            Synthesizer synth;
            std::error_code refused;
            try {
                WriteSignalFiles(out, synth, StartFrame(), true);
            } catch (const FileError& error) {
                EXPECT_EQ(error.operation(), FileError::Operation::Create);
                EXPECT_EQ(error.path(), at);
                refused = error.code();
            }
            // The socket is closed only after the write attempt, so it is bound at the name while
            // the files are written.
            if (socket >= 0) {
                ::close(socket);
            }
            EXPECT_EQ(refused, c.refusal) << refused.message();
            EXPECT_EQ(ReadAll(victim), victimText);
            EXPECT_FALSE(fs::exists(dir / "created-through-the-link"));
            if (!c.refusal) {
                // symlink_status shows that the name itself is now a regular file, not a link to
                // one.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
                EXPECT_EQ(fs::file_size(at), name == kWaveFileName ? 157580u : 42020u);
            } else {
                // Left as it was: the same inode of the same type.
                struct stat after {};
                ASSERT_EQ(::lstat(at.c_str(), &after), 0);
                // Same inode and same type prove that the refused object was neither replaced nor
                // recreated.
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
                // A refused "_qq.wav" stops the output before synthesis; a refused table comes after a
                // complete "_qq.wav".
                if (name == kWaveFileName) {
                    EXPECT_EQ(synth.Phase(), 0.0);
                    EXPECT_FALSE(fs::exists(out / kSampleTableFileName));
                } else {
                    EXPECT_EQ(fs::file_size(out / kWaveFileName), 157580u);
                }
            }
            // Nothing but the two names: no temporary file is left behind.
            for (const std::string& entry : Entries(out)) {
                EXPECT_TRUE(entry == kWaveFileName || entry == kSampleTableFileName) << entry;
            }
        }
    }
}

TEST(FileError, OurReasonsReadAsReasons) {
    // The message names the operation, the quoted path and the reason.
    const FileError error(FileError::Operation::Create, "/tmp/x/_qq.wav", FileProblem::Fifo);
    EXPECT_EQ(std::string(error.what()),
              "cannot create file \"/tmp/x/_qq.wav\": not a regular file but a named pipe (FIFO), left as it is");
    EXPECT_EQ(SpecialFileProblem(S_IFCHR), FileProblem::Device);
    EXPECT_EQ(SpecialFileProblem(S_IFBLK), FileProblem::Device);
    // A regular file maps to the empty code, meaning no problem.
    EXPECT_EQ(SpecialFileProblem(S_IFREG), std::error_code());
}

} // namespace
} // namespace velmar
