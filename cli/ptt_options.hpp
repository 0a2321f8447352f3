// Keying the transmitter from the command line: --ptt METHOD:WHERE, --ptt-lead MS and --ptt-tail MS of play.
#pragma once

#include "ptt_settings.hpp"

#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace velmar::cli {

class PttOptions {
public:
    void AddTo(CLI::App& command);
    // Throws UsageError for a text ParsePttOption refuses or a time out of range.
    PttSettings Settings() const;
    KeyingTimes Times() const;

private:
    std::string option_ = "none";
    std::string lead_ = "300";
    std::string tail_ = "100";
};

} // namespace velmar::cli
