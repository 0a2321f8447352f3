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
    // Not played: the reason. Played: what went wrong after the whole signal (a release that failed), else empty.
    std::string failure;
    bool aborted = false; // stopped by the operator before its end (the transmitter released at once)
    // Not played: the outcome's word instead of "failed": "aborted" (a stop or a signal), "refused" (the keying
    // interface refused before any sound), "watchdog".
    std::string ending{};
};

// $XDG_STATE_HOME/velmar/transmissions.log, with ~/.local/state for an unset or relative XDG_STATE_HOME; empty when
// there is neither an absolute XDG_STATE_HOME nor an absolute HOME (a service's user): there is no log then.
std::filesystem::path TransmissionLogPath();

// One line, tab-separated: local time with its offset (2026-12-12T23:05:01+0100), the 16 frame bytes in
// hexadecimal, the device, the level ("-6.0 dB"), and the outcome: "played", "played; REASON" (something failed
// after the whole sound, such as the release), "aborted" (by the operator), "failed: REASON" or "ENDING: REASON". Tabs
// and line breaks of the reason become spaces; every other control character of the device and the reason is written as
// \xNN.
std::string TransmissionLine(const Transmission& transmission);

// Appends the line to the log, creating its directory; an empty path logs nothing. Never waits: the log is opened
// without blocking and only a regular file is written to (a FIFO at its place is refused). The line goes in one
// append; when the file system takes only part of it, the part is cut off again, so the log holds whole lines only.
// Throws FileError naming the file and the system's reason (ENOSPC stays "No space left on device").
void AppendTransmission(const Transmission& transmission, const std::filesystem::path& path = TransmissionLogPath());

} // namespace velmar
