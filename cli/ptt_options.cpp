// The push-to-talk options of play, checked before anything is written or played.
#include "ptt_options.hpp"

#include "parameter_options.hpp"

namespace velmar::cli {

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
