// The listen command: decodes the programming signal live from a sound card, as decode does a recording.
#pragma once

#include <iosfwd>
#include <string>

namespace velmar::cli {

struct ListenSettings {
    std::string device;           // the ALSA capture device
    bool json = false;            // frames as JSON lines instead of text
    std::string record;           // a WAVE file to keep what was heard in; empty for none
    bool levelOnTerminal = false; // stderr is a terminal: the level as one line redrawn four times a second
};

// Captures from the device until SIGINT, SIGTERM or SIGHUP, printing every frame to `out` as it is found (flushed at
// once), the level, clipping and silence to `err`, and writing every sample into the recording. Returns 0 when
// ended by a signal; 1 when the device fails while capturing, the recording cannot be written or `out` breaks,
// after decoding what arrived and closing the recording complete. Throws SoundError when the device cannot be
// opened and FileError when the recording cannot be created, before anything is captured.
int RunListen(const ListenSettings& settings, std::ostream& out, std::ostream& err);

} // namespace velmar::cli
