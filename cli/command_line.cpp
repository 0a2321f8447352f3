// velmar-signal's commands and options, parsed by CLI11; its --help laid out for an 80-column terminal and for
// help2man.
#include "command_line.hpp"

#include "frame.hpp"
#include "help_format.hpp"
#include "message_language.hpp"

#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>
#include <sstream>
#include <utility>

namespace velmar::cli {

namespace {

// Exit code for a command line that does not parse, and for the fallback when no command turns out
// to be parsed.
constexpr int kExitUsage = 2;
// Passed through Tr wherever an option joins the group, so --set and every parameter option share
// one heading.
const char* const kParameterGroup =
    TrLater("Repeater parameters (left out: the set's value, else the window's start value)");

// Option names in a column of their own, descriptions wrapped beside it, no parser labels after positional
// arguments.
class HelpFormat : public CLI::Formatter {
public:
    // Option names get a column of kHelpNameColumn characters, which the wrapping widths below
    // subtract from kHelpWidth.
    HelpFormat() { column_width(kHelpNameColumn); }

    std::string make_description(const CLI::App* app) const override {
        const std::string description = CLI::Formatter::make_description(app);
        // An empty description stays empty, so a command without one gets no blank line; otherwise
        // it is wrapped to the full width and followed by a blank line.
        return description.empty() ? description : WrapText(description, kHelpWidth) + "\n";
    }

    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        // The command's name goes in the name column and its description is wrapped to the width
        // left beside it, kHelpWidth - kHelpNameColumn.
        CLI::detail::format_help(out, sub->get_display_name(true),
                                 WrapText(sub->get_description(), kHelpWidth - kHelpNameColumn), kHelpNameColumn);
        return out.str();
    }

    // A positional argument's name says it all; the parser's own labels ("TEXT ... REQUIRED") would only repeat the
    // usage line in its words.
    std::string make_option_opts(const CLI::Option* option) const override {
        return option->nonpositional() ? CLI::Formatter::make_option_opts(option) : std::string();
    }

    std::string make_option_desc(const CLI::Option* option) const override {
        // Wrapped to the same width as a command's description, so every description lines up in
        // one column.
        return WrapText(CLI::Formatter::make_option_desc(option), kHelpWidth - kHelpNameColumn);
    }
};

} // namespace

// Adds --set, then one option per entry of kParameters, all in one group; option i writes
// values_[i], so values_ needs an entry for every parameter.
void ParameterOptions::AddTo(CLI::App& command) {
    command
        .add_option("--set", set_,
                    Tr("start from the values of a parameter set file (JSON, as the window saves it); parameter "
                       "options given as well override the set's values"))
        ->option_text("FILE")
        ->group(Tr(kParameterGroup));
    for (std::size_t i = 0; i < kParameters.size(); ++i) {
        const ParameterInfo& parameter = kParameters[i];
        // A nonzero gate marks a parameter that can be switched off: its option text becomes N|off
        // and its help gains the sentence on 'off'.
        const bool gated = parameter.gate != 0;
        // The meaning and unit come from the table as they stand; only the 'off' sentence below
        // goes through Tr.
        std::string description = "group " + std::to_string(parameter.group) + ": " + std::string(parameter.meaning) +
                                  ", in " + std::string(parameter.unit) + ", " + std::to_string(parameter.minValue) +
                                  ".." + std::to_string(parameter.maxValue) + " (default " +
                                  std::to_string(parameter.startValue) + ")";
        if (gated) {
            description += Tr("; 'off' disables the function (the frame carries 0)");
        }
        command.add_option("--" + std::string(parameter.option), values_[i], description)
            ->option_text(gated ? "N|off" : "N")
            ->group(Tr(kParameterGroup));
    }
}

void SignalOptions::AddTo(CLI::App& command) {
    command
        .add_option("--filter", filter_, Tr("modulation filter that softens the tone changes: on or off (default on)"))
        ->option_text("on|off");
    command
        .add_option("--alpha", alpha_,
                    Tr("coefficient of the modulation filter, a number from 0 to 1; smaller is softer (default 0.2)"))
        ->option_text("A");
}

void PttOptions::AddTo(CLI::App& command) {
    command
        .add_option("--ptt", option_,
                    Tr("key the transmitter around the sound: none (default), rts:PORT or dtr:PORT (a serial port's "
                       "line, e.g. rts:/dev/ttyUSB0), cm108:HIDRAW[:GPIO] (a CM108 sound card's pin, GPIO 3 when left "
                       "out, e.g. cm108:/dev/hidraw0), rig:MODEL:PORT[:SPEED] (CAT of a hamlib rig model, e.g. "
                       "rig:1035:/dev/ttyUSB0:38400) or rigctld:HOST[:PORT] (e.g. rigctld:localhost:4532)"))
        ->option_text("METHOD:WHERE");
    command.add_option("--ptt-lead", lead_, Tr("milliseconds from keying to the first sample (default 300)"))
        ->option_text("MS");
    command.add_option("--ptt-tail", tail_, Tr("milliseconds from the last sample to the release (default 100)"))
        ->option_text("MS");
}

// writesFiles: whether the command also writes the signal files, which the level leaves as they are.
void SoundOptions::AddTo(CLI::App& command, bool writesFiles) {
    command
        .add_option(
            "--device", device_,
            Tr("ALSA device to play through, as 'velmar-signal devices' lists them (default: VELMAR_ALSA_DEVICE, "
               "else \"default\")"))
        ->option_text("NAME");
    // Only the help wording depends on writesFiles; both forms bind --level-db to the same
    // levelDb_, and tone passes false since it writes no files.
    command
        .add_option("--level-db", levelDb_,
                    writesFiles
                        ? Tr("output level in dB from -40 to 0 (default 0); only the sound is scaled, the files "
                             "stay as made")
                        : Tr("output level in dB from -40 to 0 (default 0)"))
        ->option_text("DB");
}

// Builds the whole command tree, parses once, and returns the filled CommandLine with exit code 0,
// or no command line with the code to end with: CLI11's own after printing help or the version, 2
// for any other parse error.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CommandLine line;
    CLI::App app{Tr("Makes the programming signal of the Velmar repeater: a 16-byte parameter frame with its check "
                    "code, sent as a three-tone audio signal (470, 615 and 889 Hz at 16000 samples per second)."),
                 "velmar-signal"};
    app.formatter(std::make_shared<HelpFormat>()); // before the commands, which take their parent's
    // Exactly one command is required; a command line with none raises a ParseError and so exits
    // 2, and the lookup at the end finds the one given.
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", Tr("show the help of every command"));
    // VELMAR_VERSION is pasted into the literal at compile time, so it has to expand to a string
    // literal.
    app.set_version_flag("--version", "velmar-signal " VELMAR_VERSION, Tr("print the version and exit"));

    CLI::App* frame = app.add_subcommand("frame", Tr("print the 16 bytes of the parameter frame in hexadecimal"));
    // The same ParameterOptions is bound to frame, generate and play; since only one command
    // parses, its values come from that command's options.
    line.parameters.AddTo(*frame);
    frame->add_flag("--listings", line.listings,
                    Tr("also print the parameter listing, the frame listing and the check-code listing"));

    CLI::App* generate = app.add_subcommand(
        "generate", Tr("write the signal as \"_qq.wav\" (16-bit mono, 16000 Hz, 4.923 s) and the C sample table "
                       "\"9_fmsig.h\""));
    line.parameters.AddTo(*generate);
    line.signal.AddTo(*generate);
    generate->add_option("--dir", line.dir, Tr("directory to write both files into (default: the current directory)"))
        ->option_text("DIR");
    generate
        ->add_option("--outputs", line.outputs,
                     Tr("write the N-th output since program start: the tone phase runs on from one output to the "
                        "next, so outputs differ in their samples (default 1)"))
        ->option_text("N");

    CLI::App* play = app.add_subcommand(
        "play", Tr("write \"_qq.wav\" and \"9_fmsig.h\" into the current directory like generate, then play the "
                   "signal just written, up to its last signal sample (not the file's trailing silence), through the "
                   "sound card (ALSA device \"default\", VELMAR_ALSA_DEVICE or --device) and return when the sound has "
                   "ended; each play is appended to the transmission log "
                   "($XDG_STATE_HOME/velmar/transmissions.log)"));
    line.parameters.AddTo(*play);
    line.signal.AddTo(*play);
    line.ptt.AddTo(*play);
    // play alone gets all four option sets; tone below gets only the sound options.
    line.sound.AddTo(*play);

    CLI::App* tone = app.add_subcommand(
        "tone", Tr("play the signal's 615 Hz tone at its full amplitude, to set the transmitter's input level with"));
    line.sound.AddTo(*tone, false);
    tone->add_option("--seconds", line.toneSeconds, Tr("how long, 1 to 60 s (default 3)"))->option_text("N");

    CLI::App* devices = app.add_subcommand(
        "devices", Tr("list the sound devices to play through: the name to give --device, a tab, a description"));
    devices->add_flag("--capture", line.capture, Tr("list the devices to record from instead"));

    CLI::App* decode = app.add_subcommand(
        "decode",
        Tr("report the frames that recordings of the signal carry: time, the 16 bytes, check code, the twelve "
           "parameters and the signal quality. Exit 0 when every file holds a frame with a good check code, "
           "3 when a file's frames all fail the check, 4 when a file holds no transmission, 1 when a file "
           "cannot be read"));
    // A name without dashes makes FILE positional; required() turns a decode without files into a
    // parse error, exit 2.
    decode
        ->add_option("FILE", line.decodeFiles,
                     Tr("recordings: WAVE, FLAC, OGG and more, mono or stereo, any sample rate"))
        ->required();
    decode->add_flag("--json", line.decodeJson, Tr("print one JSON object per frame, one per line"));
    decode
        ->add_option(
            "--save-set", line.decodeSaveSet,
            Tr("write the parameters of the first frame with a good check code as a parameter set file; exit 6 "
               "when that frame carries a value that the panel cannot hold"))
        ->option_text("FILE");
    decode
        ->add_option(
            "--expect", line.decodeExpect,
            Tr("compare every frame found with the frame of this parameter set; each differing parameter is "
               "reported on stderr and the exit code is 5. Exit 0 only when every frame found is the set's frame"))
        ->option_text("FILE");

    CLI::App* listen = app.add_subcommand(
        "listen",
        Tr("decode the signal live from a sound card: every frame is printed as decode prints it the moment "
           "it is found, the input level is shown and clipping and silence are warned of on stderr. Ctrl+C "
           "(SIGINT), SIGTERM or SIGHUP end it with exit 0; exit 1 when the device cannot be opened or fails, "
           "or the recording cannot be written. Frame times are seconds from the start of listening"));
    // listen has its own --device, bound to line.listen.device and not to SoundOptions.
    listen
        ->add_option("--device", line.listen.device,
                     Tr("ALSA device to record from, as 'velmar-signal devices --capture' lists them (default: "
                        "VELMAR_ALSA_DEVICE, else \"default\")"))
        ->option_text("NAME");
    listen->add_flag("--json", line.listen.json, Tr("print one JSON object per frame, one per line"));
    listen
        ->add_option("--record", line.listen.record,
                     Tr("keep everything heard in this WAVE file (16-bit mono, 16000 Hz), complete at every moment"))
        ->option_text("FILE");

    try {
        // Help, full help and version arrive as exceptions out of parse.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // app.exit prints the help to out and returns CLI11's exit code for it.
        return {std::nullopt, app.exit(e, out, err)};
    } catch (const CLI::CallForAllHelp& e) {
        return {std::nullopt, app.exit(e, out, err)};
    } catch (const CLI::CallForVersion& e) {
        return {std::nullopt, app.exit(e, out, err)};
    } catch (const CLI::ParseError& e) {
        // In CLI11 the help and version exceptions derive from CLI::ParseError, so they have to be
        // caught above first; any other parse error prints its message and the --help hint to err
        // and exits 2.
        err << "velmar-signal: " << e.what() << '\n' << Tr("Run 'velmar-signal --help' for usage.") << '\n';
        return {std::nullopt, kExitUsage};
    }
    // Maps each command object back to its Command; the order does not matter, as only one command
    // can be parsed.
    const std::pair<const CLI::App*, Command> commands[] = {
        {frame, Command::Frame},     {generate, Command::Generate}, {play, Command::Play},     {tone, Command::Tone},
        {devices, Command::Devices}, {decode, Command::Decode},     {listen, Command::Listen},
    };
    for (const auto& [command, name] : commands) {
        if (command->parsed()) {
            line.command = name;
            return {std::move(line), 0};
        }
    }
    // Reached only when none of the listed commands reports parsed.
    return {std::nullopt, kExitUsage};
}

} // namespace velmar::cli
