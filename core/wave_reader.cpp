// Reading a WAVE file of our format back into samples, refusing every other file with the reason.
#include "wave_reader.hpp"

#include "regular_file.hpp"

#include <string_view>

namespace velmar {

namespace {

constexpr std::size_t kHeaderSize = 44;
// Far beyond the 4.9 s that an output writes; a longer file is not one of ours and is not read into memory.
constexpr std::size_t kLargestFile = 64u << 20;

// Callers must make sure that at + 3 is inside bytes. CheckWaveHeader checks the 44-byte minimum
// before any of these reads.
std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Both bytes are promoted to int before the shift, so the high byte is not lost.
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool TagAt(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view tag) {
    for (std::size_t i = 0; i < tag.size(); ++i) {
        if (bytes[at + i] != static_cast<std::uint8_t>(tag[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// The same absolute, normalized path goes into both the message and path().
WaveFormatError::WaveFormatError(const std::filesystem::path& path, const std::string& reason)
    : std::runtime_error("cannot play \"" + std::filesystem::absolute(path).lexically_normal().string() +
                         "\": " + reason),
      path_(std::filesystem::absolute(path).lexically_normal()) {}

// The checks run in order and the first one that fails gives the reason. Only this exact layout is
// accepted, so a file with any other chunk between "fmt " and "data" is refused.
std::string CheckWaveHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) {
        return "shorter than a WAVE header (" + std::to_string(bytes.size()) + " bytes)";
    }
    if (!TagAt(bytes, 0, "RIFF") || !TagAt(bytes, 8, "WAVE")) {
        return "not a RIFF WAVE file";
    }
    if (!TagAt(bytes, 12, "fmt ") || Le32(bytes, 16) != 16 || !TagAt(bytes, 36, "data")) {
        return "not the 44-byte header of 16-bit mono PCM (\"fmt \" of 16 bytes, then \"data\")";
    }
    if (Le16(bytes, 20) != 1 || Le16(bytes, 22) != 1 || Le32(bytes, 24) != 16000 || Le32(bytes, 28) != 32000 ||
        Le16(bytes, 32) != 2 || Le16(bytes, 34) != 16) {
        return "not 16-bit mono PCM at 16000 samples per second";
    }
    const std::uint32_t dataSize = Le32(bytes, 40);
    if (dataSize % 2 != 0) {
        return "odd data size " + std::to_string(dataSize);
    }
    // The subtraction cannot wrap, because at least 44 bytes were checked above. Bytes after the
    // declared data are allowed.
    if (dataSize > bytes.size() - kHeaderSize) {
        return "cut short: the header declares " + std::to_string(dataSize) + " bytes of samples, the file holds " +
               std::to_string(bytes.size() - kHeaderSize);
    }
    return {};
}

// The count comes from the header's data size, not from the file's length, so trailing bytes are
// ignored.
std::vector<std::int16_t> WaveSamples(std::span<const std::uint8_t> bytes) {
    const std::string reason = CheckWaveHeader(bytes);
    if (!reason.empty()) {
        throw std::invalid_argument(reason);
    }
    const std::size_t count = Le32(bytes, 40) / 2;
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Casting back to int16 restores negative samples, so FE FF reads as -2.
        samples[i] = static_cast<std::int16_t>(Le16(bytes, kHeaderSize + 2 * i));
    }
    return samples;
}

// Only FileTooLargeError is translated here. Every other error from ReadRegularFile passes through
// unchanged.
std::vector<std::int16_t> ReadWaveFile(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = ReadRegularFile(path, kLargestFile);
    } catch (const FileTooLargeError&) {
        throw WaveFormatError(path, "larger than 64 MiB, far longer than a programming signal");
    }
    try {
        // The string's characters are viewed as unsigned bytes, without a copy.
        return WaveSamples(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    } catch (const std::invalid_argument& e) {
        throw WaveFormatError(path, e.what());
    }
}

} // namespace velmar
