// velmar-signal's command line: the commands, their options and --help, read into plain values. This is the only
// source that includes CLI11, which is compiled once for the whole tool; the option classes' AddTo are defined here.
#pragma once

#include "listen_command.hpp"
#include "parameter_options.hpp"
#include "ptt_options.hpp"
#include "sound_options.hpp"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace velmar::cli {

enum class Command { Frame, Generate, Play, Tone, Devices, Decode, Listen };

// What the command line asked for. Only the given command's options are read; frame, generate and play share the
// parameter options, generate and play the signal options, play and tone the sound options.
struct CommandLine {
    Command command = Command::Frame;
    ParameterOptions parameters;
    SignalOptions signal;
    PttOptions ptt;
    SoundOptions sound;
    bool listings = false;         // frame --listings
    std::string dir = ".";         // generate --dir
    std::string outputs = "1";     // generate --outputs
    std::string toneSeconds = "3"; // tone --seconds
    bool capture = false;          // devices --capture
    std::vector<std::string> decodeFiles;
    bool decodeJson = false;
    std::string decodeSaveSet;
    std::string decodeExpect;
    ListenSettings listen;
};

struct ParsedCommandLine {
    std::optional<CommandLine> commandLine; // empty: nothing to run, end with exitCode
    int exitCode = 0;                       // 0 after --help, --help-all or --version; 2 for a usage error
};

// Reads argv. --help, --help-all and --version are printed to out, usage errors to err.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace velmar::cli
