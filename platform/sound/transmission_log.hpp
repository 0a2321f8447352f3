// The transmission log: one line per signal sent, appended to a file in the user's state directory.
#pragma once

#include "frame.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace velmar {

struct Transmission {
    std::chrono::system_clock::time_point time;
    Frame frame{};
    std::string device;
    double levelDb = 0.0;
    bool played = false;
    std::string failure;  // the reason, when not played; when played, what went wrong after the sound
    bool aborted = false; // stopped by the operator before its end (the transmitter released at once)
};

// $XDG_STATE_HOME/velmar/transmissions.log, with ~/.local/state for an unset or relative XDG_STATE_HOME.
std::filesystem::path TransmissionLogPath();

// One line, tab-separated: local time with its offset (2026-12-12T23:05:01+0100), the 16 frame bytes in
// hexadecimal, the device, the level ("-6.0 dB"), and "played", "played; REASON" (something failed after the
// whole sound, such as the release), "aborted" or "failed: REASON" (tabs and line breaks of the reason become
// spaces).
std::string TransmissionLine(const Transmission& transmission);

// Appends the line to the log, creating its directory; throws FileError naming the file and the reason.
void AppendTransmission(const Transmission& transmission, const std::filesystem::path& path = TransmissionLogPath());

} // namespace velmar
