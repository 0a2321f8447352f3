// Frame decoding: one transmission from a window of samples, through the stages in turn (clock, slot sums,
// timing, sequence detection, repair) and, when the check code fails, the echo passes and the list of
// alternatives.
#pragma once

#include "demodulator.hpp"
#include "preamble_detector.hpp"
#include "sequence_detector.hpp"
#include "slot_sums.hpp"
#include "timing.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace velmar::receiver {

class EchoCanceller;
enum class Repair;

// The outcome of decoding one candidate; no frame when the known start of the frame is not there.
struct Attempt {
    bool found = false;
    DecodedFrame frame;
    std::int64_t endSample = 0; // end of the closing tone
    std::vector<int> starts;    // grid point of each symbol's start on the most likely path
    // The least certain other sequences that the repair tried, most likely first (none when it did not run).
    std::vector<SymbolPath> alternatives;
};

// Holds its working memory for reuse from transmission to transmission.
class FrameDecoder {
public:
    // The transmission of `candidate` from `samples`, whose first is absolute sample `first`.
    Attempt Decode(std::span<const float> samples, std::int64_t first, const Candidate& candidate);

private:
    Attempt DetectSequence(const Timing& timing, Repair repair);
    Attempt DecodeCut(const Timing& timing) const;
    // A room: the decisions with feedback, then the frame decided again with the room's tail taken away; a frame
    // only with a good check code, and only where the known start shows a strong signal (the canceller and the data
    // start that the preamble's onset tells, tried where it is not the timing's, are asked for only then). `tried`
    // counts on the sequences tried against the check code.
    std::optional<Attempt> DecideRoom(const std::function<const EchoCanceller&()>& canceller, const Timing& timing,
                                      const Candidate& candidate, std::int64_t preambleA, std::int64_t preambleB,
                                      const std::function<std::optional<std::int64_t>()>& onsetStart, int& tried);
    // The slot sums of the window cleaned of echoes learnt from a decision, and the timing found on them.
    std::optional<Timing> CancelEchoes(const EchoCanceller& canceller, const Timing& timing,
                                       const std::array<std::uint8_t, kSymbolCount>& symbols,
                                       const std::vector<int>& starts, const Candidate& candidate,
                                       std::int64_t preambleA, std::int64_t preambleB);

    SlotSums sums_; // of the window as received, or as the last echo cancellation left it
    SequenceDetector detector_;
};

} // namespace velmar::receiver
