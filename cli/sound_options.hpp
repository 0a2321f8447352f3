// The sound options of play and tone: the device and the output level.
#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace velmar::cli {

class SoundOptions {
public:
    // Adds --device NAME and --level-db DB.
    void AddTo(CLI::App& command, bool writesFiles = true);
    // The device: --device, else VELMAR_ALSA_DEVICE, else "default".
    std::string Device() const;
    // The level from -40 to 0 dB (0 when not given); UsageError for anything else.
    double LevelDb() const;

private:
    std::optional<std::string> device_;
    std::optional<std::string> levelDb_;
};

} // namespace velmar::cli
