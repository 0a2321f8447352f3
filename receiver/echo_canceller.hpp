// Echo cancellation: learns the channel (the main path and its echoes) from a decided transmission rebuilt as it
// was sent, and takes what the echoes add away from the received samples.
#pragma once

#include "timing.hpp"
#include "tuning.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmar::receiver {

// The low-pass filter that brings the input to the echo canceller's baseband: windowed sinc (Blackman), 600 Hz,
// flat to about 370 Hz and 74 dB down from 830 Hz; unit gain at 0 Hz.
const std::array<double, 2 * kEchoFilterHalf + 1>& EchoLowPass();

// The decisions of a transmission made one symbol after the other, each with what the decided past adds to its
// slot taken away.
struct FeedbackDecision {
    std::array<std::uint8_t, kSymbolCount> symbols{};
    std::vector<int> starts; // grid points from the data start, on the sender's timeline
};

// One window of received samples, learnt from and cleaned as often as the decisions change.
class EchoCanceller {
public:
    // `window` holds the absolute samples from `windowStart` on; the tones are received at `ratio` times their
    // nominal frequencies.
    EchoCanceller(std::span<const float> window, std::int64_t windowStart, double ratio);

    // The window with the echoes taken away that the channel learnt from `symbols`, starting at the grid points
    // `starts` from the timing's data start, adds. Nothing when the fit fails or finds no echo.
    std::optional<std::vector<float>> Cancel(const Timing& timing,
                                             const std::array<std::uint8_t, kSymbolCount>& symbols,
                                             const std::vector<int>& starts) const;

    // A room: the channel learnt from the preamble and the known start, then each symbol decided by what the decided
    // past and it would leave, the channel learnt again from every decision.
    std::optional<FeedbackDecision> DecideWithFeedback(const Timing& timing) const;

    // The window with everything after the main path taken away that the channel learnt from `symbols` over the
    // room's reach adds (every tap kept).
    std::optional<std::vector<float>> CancelRoom(const Timing& timing,
                                                 const std::array<std::uint8_t, kSymbolCount>& symbols,
                                                 const std::vector<int>& starts) const;

private:
    // A decision rebuilt as it was sent, with `taps` values of history before the window, and the received values a
    // fit takes in.
    struct Rebuilt {
        std::vector<Complex> sent;
        std::size_t fitStart = kEchoFilterHalf / kEchoDecimation + 1; // past the low-pass filter's reach at the start
        std::size_t fitEnd = 0;
    };
    // Nothing when the decision is not a whole frame or leaves fewer than four values per tap to fit.
    std::optional<Rebuilt> Rebuild(const Timing& timing, const std::array<std::uint8_t, kSymbolCount>& symbols,
                                   const std::vector<int>& starts, std::size_t taps) const;

    std::span<const float> window_;
    std::int64_t windowStart_;
    double omega_;                  // radians per sample of the baseband's centre
    std::vector<Complex> received_; // the window as one baseband, 2000 values per second
};

} // namespace velmar::receiver
