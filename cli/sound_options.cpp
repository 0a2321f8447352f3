// Reading the sound options: the device name and the level in dB, checked before anything is written.
#include "sound_options.hpp"

#include "alsa_output.hpp"
#include "message_language.hpp"
#include "parameter_options.hpp"
#include "sound_output.hpp"

#include <charconv>
#include <cmath>

namespace velmar::cli {

std::string SoundOptions::Device() const {
    return device_ && !device_->empty() ? *device_ : DefaultAlsaDevice();
}

double SoundOptions::LevelDb() const {
    if (!levelDb_) {
        return 0.0;
    }
    const std::string& text = *levelDb_;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value) ||
        value < kLowestLevelDb || value > kHighestLevelDb) {
        throw UsageError(Fill(Tr("--level-db expects a number from -40 to 0, not '{1}'"), {text}));
    }
    return value == 0.0 ? 0.0 : value;
}

} // namespace velmar::cli
