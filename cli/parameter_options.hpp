// The panel's twelve parameters and the synthesizer's settings as command-line options, checked like the panel.
#pragma once

#include "frame.hpp"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace velmar::cli {

// A value the tool refuses: the message names the option and what it accepts.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ParameterOptions {
public:
    // Adds --set FILE and --vox-threshold .. --ptt2 to a command.
    void AddTo(CLI::App& command);
    // The panel those options describe: the set's values (or the start values without --set), overridden by each
    // parameter option given; a number given for a gated parameter ticks its check box. Throws FileError or
    // ParameterSetError for a set that cannot be read.
    PanelValues Panel() const;

private:
    std::optional<std::string> set_;
    std::array<std::optional<std::string>, 12> values_;
};

class SignalOptions {
public:
    // Adds --filter on|off and --alpha A.
    void AddTo(CLI::App& command);
    bool FilterOn() const;
    double Alpha() const;

private:
    std::string filter_ = "on";
    std::optional<std::string> alpha_;
};

// A whole number within [minValue, maxValue] for the option's text, or UsageError naming the option.
std::int32_t WholeNumberOption(const std::string& option, const std::string& text, std::int32_t minValue,
                               std::int32_t maxValue, bool offAllowed = false);

} // namespace velmar::cli
