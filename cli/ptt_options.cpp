// The push-to-talk options of play, checked before anything is written or played.
#include "ptt_options.hpp"

#include "parameter_options.hpp"

namespace velmar::cli {

void PttOptions::AddTo(CLI::App& command) {
    command
        .add_option("--ptt", option_,
                    "key the transmitter around the sound: none (default), rts:PORT or dtr:PORT (a serial port's "
                    "line, e.g. rts:/dev/ttyUSB0), cm108:HIDRAW[:GPIO] (a CM108 sound card's pin, GPIO 3 when left "
                    "out, e.g. cm108:/dev/hidraw0), rig:MODEL:PORT[:SPEED] (CAT of a hamlib rig model, e.g. "
                    "rig:1035:/dev/ttyUSB0:38400) or rigctld:HOST[:PORT] (e.g. rigctld:localhost:4532)")
        ->option_text("METHOD:WHERE");
    command.add_option("--ptt-lead", lead_, "milliseconds from keying to the first sample (default 300)")
        ->option_text("MS");
    command.add_option("--ptt-tail", tail_, "milliseconds from the last sample to the release (default 100)")
        ->option_text("MS");
}

PttSettings PttOptions::Settings() const {
    try {
        return ParsePttOption(option_);
    } catch (const PttOptionError& error) {
        throw UsageError(error.what());
    }
}

KeyingTimes PttOptions::Times() const {
    KeyingTimes times;
    times.lead = std::chrono::milliseconds(WholeNumberOption("ptt-lead", lead_, 0, kLongestKeyingTime));
    times.tail = std::chrono::milliseconds(WholeNumberOption("ptt-tail", tail_, 0, kLongestKeyingTime));
    return times;
}

} // namespace velmar::cli
