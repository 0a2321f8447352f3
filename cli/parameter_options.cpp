// The panel's parameters and the synthesizer's settings as command-line options.
#include "parameter_options.hpp"

#include "message_language.hpp"
#include "parameter_set.hpp"
#include "synthesizer.hpp"

#include <charconv>
#include <cmath>

namespace velmar::cli {

namespace {

// Builds the part of the usage message that says what the option accepts; with offAllowed it also
// offers 'off', which only a gated parameter's text may be.
std::string RangeText(std::int32_t minValue, std::int32_t maxValue, bool offAllowed) {
    return Fill(offAllowed ? Tr("a whole number from {1} to {2} or 'off'") : Tr("a whole number from {1} to {2}"),
                {std::to_string(minValue), std::to_string(maxValue)});
}

} // namespace

std::int32_t WholeNumberOption(const std::string& option, const std::string& text, std::int32_t minValue,
                               std::int32_t maxValue, bool offAllowed) {
    // Parsed into 64 bits so a text such as "3000000000" is still read and then refused by the
    // bounds check, and the cast at the end can never overflow.
    std::int64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars takes a '-' sign but not a '+', so a single leading '+' is skipped: "+5"
    // reads as 5, while "+" alone leaves first == last and is refused.
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, value);
    // Refuses an empty text, trailing characters ("12x" stops at 'x') and any value outside the
    // bounds; for example "--outputs 0" against 1..100000 fails here, and the message repeats the
    // text exactly as given.
    if (error != std::errc() || end != last || first == last || value < minValue || value > maxValue) {
        throw UsageError(
            Fill(Tr("--{1} expects {2}, not '{3}'"), {option, RangeText(minValue, maxValue, offAllowed), text}));
    }
    return static_cast<std::int32_t>(value);
}

PanelValues ParameterOptions::Panel() const {
    // Each call reads the set file again, so a set that cannot be read throws from every call, not
    // only the first.
    PanelValues panel = set_ ? ReadParameterSet(*set_).panel : PanelValues::StartValues();
    for (std::size_t i = 0; i < kParameters.size(); ++i) {
        if (!values_[i]) {
            continue;
        }
        const ParameterInfo& parameter = kParameters[i];
        const bool gated = parameter.gate != 0;
        // Only a parameter with a nonzero gate has a check box; "off" unticks it and leaves the
        // stored value as the set or the start values had it.
        if (gated && *values_[i] == "off") {
            panel.SetGate(parameter.gate, false);
            continue;
        }
        // For a gated parameter, offAllowed makes the refusal message offer 'off' as well; a
        // number that is accepted also ticks the box just below.
        panel.Value(parameter.number) = WholeNumberOption(std::string(parameter.option), *values_[i],
                                                          parameter.minValue, parameter.maxValue, gated);
        if (gated) {
            panel.SetGate(parameter.gate, true);
        }
    }
    return panel;
}

bool SignalOptions::FilterOn() const {
    // Only the exact lowercase words are accepted; "ON" or "1" is refused.
    if (filter_ != "on" && filter_ != "off") {
        throw UsageError(Fill(Tr("--filter expects 'on' or 'off', not '{1}'"), {filter_}));
    }
    return filter_ == "on";
}

double SignalOptions::Alpha() const {
    if (!alpha_) {
        return kStartFilterCoefficient;
    }
    double value = 0.0;
    const std::string& text = *alpha_;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse: a text such as "nan" compares false with both bounds, so
    // std::isfinite is what refuses it.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value) ||
        value < 0.0 || value > 1.0) {
        throw UsageError(Fill(Tr("--alpha expects a number from 0 to 1, not '{1}'"), {text}));
    }
    return value;
}

} // namespace velmar::cli
