// Reading a bounded regular file and owning a descriptor, against real files, pipes, devices and folders.
#include "descriptor.hpp"
#include "file_access.hpp"
#include "file_error.hpp"
#include "regular_file.hpp"
#include "temporary_directory.hpp"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Writes count 'x' bytes, so a read can be compared with std::string(count, 'x').
void WriteBytes(const fs::path& path, std::size_t count) {
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

// Everything that is not a regular file within the bound is refused at once (a pipe without a writer would
// otherwise block), with the reason a message can name.
TEST(ReadRegularFile, RefusesAllButARegularFileWithTheReason) {
    const test::TemporaryDirectory dir("velmar-files");
    WriteBytes(dir.path() / "file", 10);
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder");
    // The link leads to a character device, which must be refused as a device, not followed into
    // an endless read.
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    WriteBytes(dir.path() / "secret", 10);
    // With no permissions at all, opening the file fails with permission denied.
    fs::permissions(dir.path() / "secret", fs::perms::none);
    const test::WithoutFileOverride unprivileged; // root, too, is refused a file without read permission

    const struct {
        const char* name;
        std::error_code reason;
    } cases[] = {
        {"missing", std::make_error_code(std::errc::no_such_file_or_directory)},
        {"pipe", FileProblem::Fifo},
        {"folder", std::make_error_code(std::errc::is_a_directory)},
        {"zero", FileProblem::Device},
        {"secret", std::make_error_code(std::errc::permission_denied)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The bound of 100 is above the 10 bytes of the real files, so each refusal comes from
            // the kind of file and not from its size.
            ReadRegularFile(dir.path() / c.name, 100);
            ADD_FAILURE() << "read";
        } catch (const FileError& e) {
            EXPECT_EQ(e.operation(), FileError::Operation::Read);
            // The expected codes mix the standard errc values with FileProblem, so the comparison
            // is between std::error_code values.
            EXPECT_EQ(e.code(), c.reason);
            EXPECT_EQ(e.path(), dir.path() / c.name);
        }
    }
}

TEST(ReadRegularFile, ReadsUpToTheBoundAndRefusesAByteMore) {
    const test::TemporaryDirectory dir("velmar-files");
    // Zero bytes, one byte and larger sizes are each read with a bound equal to their size, which
    // must succeed.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        const fs::path path = dir.path() / "file";
        WriteBytes(path, size);
        EXPECT_EQ(ReadRegularFile(path, size), std::string(size, 'x'));
        // A link is created anew for each size and removed afterwards, because create_symlink
        // fails where the name already exists.
        fs::create_symlink(path, dir.path() / "link");
        EXPECT_EQ(ReadRegularFile(dir.path() / "link", size).size(), size) << "a link is followed";
        fs::remove(dir.path() / "link");
        // A file of 0 bytes has no smaller bound to try.
        if (size > 0) {
            try {
                ReadRegularFile(path, size - 1);
                ADD_FAILURE() << "read";
            } catch (const FileTooLargeError& e) {
                // With 200000 bytes and a bound of 199999, the error carries 200000 as the size
                // and 199999 as the limit.
                EXPECT_EQ(e.size(), size);
                EXPECT_EQ(e.limit(), size - 1);
            }
        }
    }
}

// fcntl with F_GETFD fails with -1 on a descriptor that is not open.
bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(Descriptor, ClosesOnceWhateverWayItEnds) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        const Descriptor reader(ends[0]);
        Descriptor writer(ends[1]);
        // Moving hands over ends[1] and leaves writer owning nothing, so only moved may close it.
        Descriptor moved(std::move(writer));
        EXPECT_FALSE(writer.valid()); // NOLINT(bugprone-use-after-move): a moved-from descriptor owns nothing
        EXPECT_EQ(moved.get(), ends[1]);
        EXPECT_EQ(moved.Close(), 0);
        EXPECT_FALSE(IsOpen(ends[1]));
        // After the first Close, moved owns nothing, so a second Close returns 0 and cannot close
        // a descriptor number the system has since given to something else.
        EXPECT_EQ(moved.Close(), 0) << "closing again is no error and closes nothing";
        EXPECT_TRUE(IsOpen(ends[0]));
    }
    // The reader was never closed explicitly; its destructor at the end of the block closed
    // ends[0].
    EXPECT_FALSE(IsOpen(ends[0]));
}

} // namespace
} // namespace velmar
