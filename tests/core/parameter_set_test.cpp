// Parameter set files: the format, round trips, every kind of refused file, and writes that fail half-way.
#include "file_access.hpp"
#include "file_error.hpp"
#include "frame_check.hpp"
#include "parameter_set.hpp"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace velmar {
namespace {

namespace fs = std::filesystem;
using Problem = ParameterSetError::Problem;

// Makes a uniquely named folder under the system temporary directory and removes it, with all its
// contents, when the test ends.
class TemporaryFolder {
public:
    // mkdtemp creates the folder and writes the six X's over in the buffer it is given, so the
    // pattern must be a writable std::string and not a literal.
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "velmar-set-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Some tests take away rights from the folder or from a file in it, so owner rights come back
    // first, or remove_all could fail. The error codes are dropped so that the destructor never
    // throws.
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Reads the bytes as they are, with no newline translation, so a comparison sees exactly what the
// writer stored.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A set whose text needs escaping: Cyrillic and guillemets in the name, and a line break, double
// quotes, a backslash and a tab in the comment. Two gates are cleared so that false check boxes
// travel through the file as well.
ParameterSet SomeSet() {
    ParameterSet set;
    set.name = "Гора «Северная» 7";
    set.comment = "смена частоты\n\"кавычки\" и \\ обратная черта\tтаб";
    const std::array<std::int32_t, 12> values{100, 64, 0, 1, 255, 0, 5, 1, 1900, 25, 2, 24};
    set.panel.values = values;
    set.panel.SetGate(5, false);
    set.panel.SetGate(9, false);
    return set;
}

// Start values as the file holds them: the format every set file follows.
constexpr std::string_view kStartSetText = R"({
    "format": "velmar-parameter-set",
    "version": 1,
    "name": "",
    "comment": "",
    "parameters": {
        "vox-threshold": 5,
        "tx-on-delay": 1,
        "tx-off-delay": 30,
        "min-pause": 1,
        "max-tx-time": 60,
        "pause-enter": 60,
        "pause-exit": 20,
        "max-active": 50,
        "open-tone": 1750,
        "ptt1": 2,
        "ptt-pause": 3,
        "ptt2": 4
    },
    "enabled": {
        "max-tx-time": true,
        "pause-enter": true,
        "max-active": true,
        "open-tone": true,
        "ptt1": true
    }
}
)";

// The writer's output must equal this text byte for byte, including indentation, field order and
// the final newline. Parsing that text must give the default set.
TEST(ParameterSet, TheStartValuesFile) {
    EXPECT_EQ(ParameterSetText(ParameterSet{}), kStartSetText);
    EXPECT_EQ(ParseParameterSet(kStartSetText, "start.json"), ParameterSet{});
}

TEST(ParameterSet, RoundTripThroughTextAndFile) {
    const ParameterSet set = SomeSet();
    EXPECT_EQ(ParseParameterSet(ParameterSetText(set), "set.json"), set);

    TemporaryFolder folder;
    // A Cyrillic file name checks that paths pass through as UTF-8.
    const fs::path file = folder.path() / "гора.velmar.json";
    WriteParameterSet(file, set);
    EXPECT_EQ(ReadParameterSet(file), set);
    // Writing again replaces the file and leaves nothing else in the folder.
    ParameterSet changed = set;
    // One value changes so that the second write has different content to replace.
    changed.panel.Value(1) = 7;
    WriteParameterSet(file, changed);
    EXPECT_EQ(ReadParameterSet(file), changed);
    // Exactly one entry after two writes: replacing the file leaves no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// Values outside a parameter's range are not refused on writing. The text holds what the frame
// would carry: 500 for parameter 1 comes back as 100, and -3 for parameter 9 as 300, the low end
// of the 300..1900 that the frame error below names for open-tone.
TEST(ParameterSet, ValuesOutsideTheRangeAreWrittenAsTheFrameReadsThem) {
    ParameterSet set;
    set.panel.Value(1) = 500;
    set.panel.Value(9) = -3;
    const ParameterSet read = ParseParameterSet(ParameterSetText(set), "set.json");
    EXPECT_EQ(read.panel.Value(1), 100);
    EXPECT_EQ(read.panel.Value(9), 300);
}

TEST(ParameterSet, OptionalNameAndCommentAndAByteOrderMark) {
    std::string text(kStartSetText);
    // 15 and 18 characters remove each line up to and including its comma but keep its line break,
    // so only whitespace is left in its place.
    text.erase(text.find("    \"name\": \"\",\n"), 15);
    text.erase(text.find("    \"comment\": \"\",\n"), 18);
    EXPECT_EQ(ParseParameterSet(text, "set.json"), ParameterSet{});
    // A single UTF-8 byte order mark before the text is accepted; a second one is refused further
    // down.
    EXPECT_EQ(ParseParameterSet("\xEF\xBB\xBF" + text, "set.json"), ParameterSet{});
}

// The start values' text with one piece replaced.
std::string Edited(std::string_view from, std::string_view to) {
    std::string text(kStartSetText);
    const std::size_t at = text.find(from);
    // If the piece is missing, the failure names it here; replace at npos then throws
    // std::out_of_range and ends the test.
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// One refused text and what its error must report. The field is the dotted path, such as
// "parameters.ptt2", and stays empty for syntax faults and faults of the whole document. The
// message is searched for as a substring, and an empty one matches any text.
struct BadText {
    const char* what;
    std::string text;
    Problem problem;
    std::string field;
    std::string message; // a piece of what()
};

TEST(ParameterSet, RefusesEveryTextThatIsNotASet) {
    // 100 opening brackets, far past the 16 levels the parser allows.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    const std::vector<BadText> cases{
        {"empty", "", Problem::Syntax, "", "line 1, column 1: the document ends too early"},
        {"truncated", std::string(kStartSetText.substr(0, 300)), Problem::Syntax, "", "the document ends too early"},
        {"not JSON", "velmar", Problem::Syntax, "", "expected a value"},
        {"trailing text", std::string(kStartSetText) + "}", Problem::Syntax, "", "line 28, column 1"},
        {"a list", "[1, 2]", Problem::NotASet, "", "lacks \"format\""},
        {"another format", Edited("velmar-parameter-set", "velmar-settings"), Problem::NotASet, "format", ""},
        {"no format", Edited("\"format\": \"velmar-parameter-set\",", ""), Problem::NotASet, "format", ""},
        {"wrong version", Edited("\"version\": 1", "\"version\": 2"), Problem::Version, "version",
         "field \"version\" is 2, this program reads version 1"},
        {"version as text", Edited("\"version\": 1", "\"version\": \"1\""), Problem::WrongType, "version", ""},
        {"no version", Edited("\"version\": 1,", ""), Problem::Missing, "version", ""},
        {"a string where a number is", Edited("\"open-tone\": 1750", "\"open-tone\": \"1750\""), Problem::WrongType,
         "parameters.open-tone", "field \"parameters.open-tone\" is \"1750\", expected a whole number"},
        {"0 where 1..255", Edited("\"max-active\": 50", "\"max-active\": 0"), Problem::OutOfRange,
         "parameters.max-active", "field \"parameters.max-active\" is 0, outside 1..255"},
        {"256 where 1..255", Edited("\"max-active\": 50", "\"max-active\": 256"), Problem::OutOfRange,
         "parameters.max-active", "is 256, outside 1..255"},
        {"a duration the frame cannot carry", Edited("\"ptt2\": 4", "\"ptt2\": 26"), Problem::OutOfRange,
         "parameters.ptt2", "outside 2..25"},
        {"a negative value", Edited("\"tx-off-delay\": 30", "\"tx-off-delay\": -1"), Problem::OutOfRange,
         "parameters.tx-off-delay", ""},
        {"a huge number", Edited("\"vox-threshold\": 5", "\"vox-threshold\": 123456789012345678901234567890"),
         Problem::OutOfRange, "parameters.vox-threshold", ""},
        {"a fraction", Edited("\"vox-threshold\": 5", "\"vox-threshold\": 5.0"), Problem::WrongType,
         "parameters.vox-threshold", "is 5.0, expected a whole number"},
        {"an exponent", Edited("\"vox-threshold\": 5", "\"vox-threshold\": 5e0"), Problem::WrongType,
         "parameters.vox-threshold", ""},
        {"null", Edited("\"vox-threshold\": 5", "\"vox-threshold\": null"), Problem::WrongType,
         "parameters.vox-threshold", ""},
        {"a missing parameter", Edited("\"ptt2\": 4", "\"ptt3\": 4"), Problem::Unknown, "parameters.ptt3", ""},
        {"a parameter left out", Edited(",\n        \"ptt2\": 4", ""), Problem::Missing, "parameters.ptt2",
         "field \"parameters.ptt2\" is missing"},
        {"a missing check box", Edited(",\n        \"ptt1\": true", ""), Problem::Missing, "enabled.ptt1", ""},
        {"a check box as a number", Edited("\"open-tone\": true", "\"open-tone\": 1"), Problem::WrongType,
         "enabled.open-tone", "expected true or false"},
        {"a check box as text", Edited("\"open-tone\": true", "\"open-tone\": \"true\""), Problem::WrongType,
         "enabled.open-tone", ""},
        {"a check box for an ungated parameter", Edited("\"ptt1\": true", "\"ptt1\": true, \"ptt2\": true"),
         Problem::Unknown, "enabled.ptt2", ""},
        {"no check boxes", Edited("\"enabled\"", "\"disabled\""), Problem::Unknown, "disabled", ""},
        {"a field twice", Edited("\"ptt2\": 4", "\"ptt2\": 4, \"ptt2\": 5"), Problem::Duplicate, "parameters.ptt2",
         "appears more than once"},
        {"parameters given twice", Edited("\"format\"", "\"parameters\": [], \"format\""), Problem::Duplicate,
         "parameters", ""},
        {"a name too long", Edited("\"name\": \"\"", "\"name\": \"" + std::string(101, 'x') + "\""), Problem::TooLong,
         "name", "longer than 100 characters"},
        {"a line break in the name", Edited("\"name\": \"\"", "\"name\": \"a\\nb\""), Problem::ControlCharacter, "name",
         ""},
        {"a name as a number", Edited("\"name\": \"\"", "\"name\": 7"), Problem::WrongType, "name", ""},
        {"a comment too long", Edited("\"comment\": \"\"", "\"comment\": \"" + std::string(4001, 'x') + "\""),
         Problem::TooLong, "comment", ""},
        {"a bell in the comment", Edited("\"comment\": \"\"", "\"comment\": \"\\u0007\""), Problem::ControlCharacter,
         "comment", ""},
        {"bytes that are not UTF-8", Edited("\"name\": \"\"", "\"name\": \"\xC0\xAF\""), Problem::Syntax, "",
         "not valid UTF-8"},
        {"half a character", Edited("\"name\": \"\"", "\"name\": \"\\ud800\""), Problem::Syntax, "", "surrogate"},
        {"nested too deep", deep, Problem::Syntax, "", "nested more than 16 levels"},
        {"text after a zero byte", std::string(kStartSetText) + std::string(1, '\0') + "}", Problem::Syntax, "",
         "line 28, column 1: unexpected text after the end"},
        {"a second byte order mark", "\xEF\xBB\xBF\xEF\xBB\xBF" + std::string(kStartSetText), Problem::Syntax, "",
         "line 1, column 1: expected a value"},
        {"a leading zero", Edited("\"ptt2\": 4", "\"ptt2\": 04"), Problem::Syntax, "",
         "line 18, column 18: a number must not start with 0"},
        {"a number beyond any range", Edited("\"vox-threshold\": 5", "\"vox-threshold\": 1e999"), Problem::Syntax, "",
         "a number too large for any value"},
        {"more than a set can be", std::string(kMaxParameterSetBytes + 1, ' '), Problem::TooLarge, "",
         "more than the 65536 that any set can have"},
    };
    // Every text must throw ParameterSetError. The error carries the problem, the field and the
    // given path, and its message starts with the quoted path.
    for (const BadText& bad : cases) {
        SCOPED_TRACE(bad.what);
        try {
            ParseParameterSet(bad.text, "/sets/bad.json");
            ADD_FAILURE() << "accepted";
        } catch (const ParameterSetError& error) {
            EXPECT_EQ(error.problem(), bad.problem) << error.what();
            EXPECT_EQ(error.field(), bad.field) << error.what();
            EXPECT_EQ(error.path(), "/sets/bad.json");
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with("\"/sets/bad.json\" is not a parameter set: ")) << message;
            EXPECT_NE(message.find(bad.message), std::string::npos) << message;
        }
    }
}

TEST(ParameterSet, SyntaxFaultsSayWhere) {
    try {
        ParseParameterSet(Edited("\"ptt2\": 4", "\"ptt2\": 4,"), "bad.json");
        ADD_FAILURE() << "accepted";
    } catch (const ParameterSetError& error) {
        EXPECT_EQ(error.line(), 19);
        EXPECT_EQ(error.column(), 5);
        EXPECT_EQ(error.found(), "expected a field name in double quotes");
    }
    // Columns count characters, not bytes.
    try {
        // The x is character 15. Counted in bytes it would be 17, since ё and ж take two bytes
        // each in UTF-8.
        ParseParameterSet("{\"name\": \"ёж\" x}", "bad.json");
        ADD_FAILURE() << "accepted";
    } catch (const ParameterSetError& error) {
        EXPECT_EQ(error.column(), 15);
    }
}

// What reading a path that is no readable set file throws: FileError with this code, or ParameterSetError.
struct BadFile {
    const char* what;
    // Builds the bad path inside the case's own folder and returns it.
    std::function<fs::path(const fs::path& folder)> make;
    // A default error_code, which converts to false, marks the one case expected to throw
    // ParameterSetError with Problem::TooLarge.
    std::error_code code; // empty: ParameterSetError::Problem::TooLarge
};

TEST(ParameterSet, RefusesFilesThatCannotBeASet) {
    const std::vector<BadFile> cases{
        {"missing", [](const fs::path& folder) { return folder / "none.json"; },
         std::make_error_code(std::errc::no_such_file_or_directory)},
        {"a directory",
         [](const fs::path& folder) {
             // A directory sits where the file is looked for.
             fs::create_directory(folder / "set.json");
             return folder / "set.json";
         },
         std::make_error_code(std::errc::is_a_directory)},
        {"no permission",
         [](const fs::path& folder) {
             WriteAll(folder / "locked.json", std::string(kStartSetText));
             // The owner can no longer read the file; the folder's destructor restores its rights
             // before removing it.
             fs::permissions(folder / "locked.json", fs::perms::none);
             return folder / "locked.json";
         },
         std::make_error_code(std::errc::permission_denied)},
        {"a named pipe (must not wait for a writer)",
         [](const fs::path& folder) {
             ::mkfifo((folder / "pipe.json").c_str(), 0666);
             // Reading must refuse the FIFO with FileProblem::Fifo instead of blocking in open
             // until a writer appears.
             return folder / "pipe.json";
         },
         make_error_code(FileProblem::Fifo)},
        {"a device", [](const fs::path&) { return fs::path("/dev/zero"); }, make_error_code(FileProblem::Device)},
        {"10 MB of JSON",
         [](const fs::path& folder) {
             // Grows by 11 bytes until it passes 10,000,000, far beyond the parameter set limit.
             // The syntax is valid JSON, so only the size can refuse it.
             std::string text = "[";
             while (text.size() < 10'000'000) {
                 text += "1234567890,";
             }
             WriteAll(folder / "big.json", text + "0]");
             return folder / "big.json";
         },
         {}},
    };
    for (const BadFile& bad : cases) {
        SCOPED_TRACE(bad.what);
        // A fresh folder for each case, so the names the cases reuse never meet.
        TemporaryFolder folder;
        const fs::path path = bad.make(folder.path());
        // Taken after make has run, so it covers only the read.
        const test::WithoutFileOverride asOtherUsers;
        try {
            ReadParameterSet(path);
            ADD_FAILURE() << "accepted";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), bad.code) << error.what();
            EXPECT_EQ(error.operation(), FileError::Operation::Read);
            // The error message must name the path that failed.
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        } catch (const ParameterSetError& error) {
            // Only the case with a default code may end here.
            EXPECT_FALSE(bad.code) << error.what();
            EXPECT_EQ(error.problem(), Problem::TooLarge);
            // found() holds the size as decimal text, which must exceed the limit.
            EXPECT_GT(std::stoul(error.found()), kMaxParameterSetBytes);
        }
    }
}

// A save that fails leaves the earlier file as it was and no temporary file beside it.
void ExpectEarlierFileIntact(const fs::path& file, const std::string& earlier) {
    // Two conditions hold after a failed save: the earlier bytes are unchanged, and the folder
    // holds only that file. Any other entry, ".tmp" or not, makes the count fail.
    EXPECT_EQ(ReadAll(file), earlier);
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(ParameterSet, ASaveIntoAReadOnlyFolderKeepsTheEarlierFile) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "set.json";
    WriteParameterSet(file, SomeSet());
    const std::string earlier = ReadAll(file);
    // Read and search rights only: the existing file can be read, but no new file can be created
    // in the folder, so the save fails before anything is replaced.
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    {
        const test::WithoutFileOverride asOtherUsers;
        try {
            WriteParameterSet(file, ParameterSet{});
            ADD_FAILURE() << "written";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), std::make_error_code(std::errc::permission_denied));
            // The error names the target file, not any temporary path.
            EXPECT_EQ(error.path(), file);
        }
    }
    // Write rights come back before the checks, so that only the save ran without them.
    fs::permissions(folder.path(), fs::perms::owner_all);
    ExpectEarlierFileIntact(file, earlier);
}

TEST(ParameterSet, ASaveOntoAFullDiskKeepsTheEarlierFile) {
    TemporaryFolder folder;
    // A small tmpfs mounted under the folder; the test is skipped where mounting is not permitted.
    const test::SmallDisk disk(folder.path() / "disk");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "no permission to mount a small tmpfs";
    }
    const fs::path file = disk.folder() / "set.json";
    WriteParameterSet(file, SomeSet());
    const std::string earlier = ReadAll(file);
    // Fill the rest of the disk.
    {
        std::ofstream filler(disk.folder() / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Writes up to 64 blocks of 4096 bytes, 256 KiB, flushing each so that the disk fills, and
        // stops as soon as the stream fails.
        for (int i = 0; i < 64 && filler; ++i) {
            filler << block << std::flush;
        }
    }
    ParameterSet longer = SomeSet();
    // A 3000-character comment makes the new text larger than the earlier file, so it cannot fit
    // in what little space is left.
    longer.comment = std::string(3000, 'y');
    try {
        WriteParameterSet(file, longer);
        ADD_FAILURE() << "written";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_space_on_device));
        EXPECT_EQ(error.operation(), FileError::Operation::Write);
    }
    // The filler goes before the check, which requires the set file to be the only entry.
    fs::remove(disk.folder() / "filler");
    ExpectEarlierFileIntact(file, earlier);
}

TEST(ParameterSet, ASaveBeyondTheFileSizeLimitKeepsTheEarlierFile) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "set.json";
    WriteParameterSet(file, SomeSet());
    const std::string earlier = ReadAll(file);
    ParameterSet longer = SomeSet();
    longer.comment = std::string(3000, 'y');
    // The kernel refuses the write past the limit as on a full disk (EFBIG instead of a signal, which is ignored).
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    // 1024 bytes is below the size of the longer set, with its 3000-character comment. The earlier
    // file was written before the limit applied.
    limit.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
        WriteParameterSet(file, longer);
        ADD_FAILURE() << "written";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::file_too_large));
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ExpectEarlierFileIntact(file, earlier);
}

TEST(ParameterSet, RefusesToReplaceWhatIsNoRegularFile) {
    // Renaming over /dev/full would replace the device; writing into it would fail anyway.
    try {
        // /dev/full must be refused as a device before anything is written or renamed over it.
        WriteParameterSet("/dev/full", SomeSet());
        ADD_FAILURE() << "written";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), make_error_code(FileProblem::Device));
        EXPECT_EQ(error.path(), "/dev/full");
    }
    struct stat status {};
    ASSERT_EQ(::stat("/dev/full", &status), 0);
    // Still a character device afterwards, so nothing was renamed onto its path.
    EXPECT_TRUE(S_ISCHR(status.st_mode));

    TemporaryFolder folder;
    fs::create_directory(folder.path() / "set.json");
    // A directory at the target path is refused, and it is still a directory afterwards.
    EXPECT_THROW(WriteParameterSet(folder.path() / "set.json", SomeSet()), FileError);
    EXPECT_TRUE(fs::is_directory(folder.path() / "set.json"));
}

} // namespace
} // namespace velmar

namespace velmar {
namespace {

// Assembles the panel into a fresh transmit array from InitialTransmitArray and returns the frame
// part of it. Comparing frames, not panels, leaves out anything a frame does not carry.
Frame AssembledFrame(const PanelValues& panel) {
    TransmitArray bytes = InitialTransmitArray();
    AssembleFrame(bytes, panel);
    return FrameOf(bytes);
}

TEST(PanelOfFrame, GivesBackThePanelOfEveryValue) {
    for (const ParameterInfo& parameter : kParameters) {
        // Each parameter runs through every value from its minimum to its maximum, the others at
        // their start values. Reading the frame back must rebuild the same frame.
        for (std::int32_t value = parameter.minValue; value <= parameter.maxValue; ++value) {
            PanelValues panel = PanelValues::StartValues();
            panel.Value(parameter.number) = value;
            const Frame frame = AssembledFrame(panel);
            ASSERT_EQ(AssembledFrame(PanelOfFrame(frame)), frame) << parameter.option << " " << value;
        }
    }
    PanelValues cleared = SomeSet().panel;
    // Gates 5 and 9 are already cleared in SomeSet, and gate 10 is cleared here. The frame must
    // bring back all three as off, while gate 8 stays on.
    cleared.SetGate(10, false);
    const PanelValues read = PanelOfFrame(AssembledFrame(cleared));
    EXPECT_FALSE(read.Gate(5));
    EXPECT_FALSE(read.Gate(9));
    EXPECT_FALSE(read.Gate(10));
    EXPECT_TRUE(read.Gate(8));
    EXPECT_EQ(AssembledFrame(read), AssembledFrame(cleared));
}

TEST(PanelOfFrame, RefusesFramesNoPanelMakes) {
    const Frame start = AssembledFrame(PanelValues::StartValues());
    // Changes one byte and then writes a fresh CRC-16/CCITT-FALSE of the first 14 bytes into bytes
    // 14 (high) and 15 (low). The check code still matches, so only the changed value can cause
    // the refusal.
    auto withByte = [&start](std::size_t index, std::uint8_t value) {
        Frame frame = start;
        frame[index] = value;
        const std::uint16_t code = Crc16CcittFalse(std::span(frame).first(14));
        frame[14] = static_cast<std::uint8_t>(code >> 8);
        frame[15] = static_cast<std::uint8_t>(code & 0xFF);
        return frame;
    };
    // The messages state the byte together with what it stands for, as 200 read as 2000 Hz against
    // the 300..1900 the panel takes.
    const std::vector<std::pair<Frame, std::string>> cases{
        {withByte(13, 25), "group 10 ptt2: byte 25 (2.5 s)"},
        {withByte(2, 0), "group 1 vox-threshold: byte 0"},
        {withByte(10, 200), "group 9 open-tone: byte 200 (2000 Hz) is no value of the panel, which takes 300..1900"},
        {withByte(0, 9), "starts with 09 02"},
        {[&start] {
             Frame frame = start;
             // Flipping the low bit of byte 15 without recomputing leaves every value valid and
             // only the check code wrong.
             frame[15] ^= 1;
             return frame;
         }(),
         "check code"},
    };
    for (const auto& [frame, message] : cases) {
        try {
            PanelOfFrame(frame);
            ADD_FAILURE() << message;
        } catch (const FrameNotAPanelError& error) {
            // Each message is searched for as a substring of what().
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace velmar
