// Frame decoding: the orchestration of the stages for one transmission.
#include "frame_decoder.hpp"

#include "check_code_repair.hpp"
#include "echo_canceller.hpp"
#include "frame_fields.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmar::receiver {

Attempt FrameDecoder::Decode(std::span<const float> samples, std::int64_t first, const Candidate& candidate) {
    Attempt attempt;
    const std::int64_t available = first + static_cast<std::int64_t>(samples.size());
    const std::int64_t preambleB = candidate.preambleEnd - kSearchBefore - kBlock;
    const std::int64_t preambleA = std::max({candidate.runStart + 2 * kBlock, preambleB - kSampleRate, first});
    if (preambleB - preambleA < 2000) {
        return attempt;
    }
    const double ratio = EstimateRate(samples, first, preambleA, preambleB);
    const double scale = 1.0 / ratio;
    const std::int64_t windowStart = preambleA;
    const std::int64_t windowEnd = std::min(available, candidate.preambleEnd + kSamplesAfter);
    sums_.Build(samples, first, windowStart, windowEnd, ratio);
    const bool cut = available < candidate.preambleEnd + kSamplesAfter;
    // Without the known start: reported only when the stream ends where the preamble or the known start should
    // still be going on.
    const auto withoutStart = [&] {
        Attempt none;
        if (cut && available < candidate.preambleEnd + kSearchAfter + 16 * 340 &&
            available - candidate.runStart < kPreambleSamples + 2 * kSampleRate / 3 &&
            (available - candidate.preambleEnd <= 2 * kBlock ||
             DataTonesFollow(sums_, preambleA, preambleB, candidate.preambleEnd - kSearchBefore, available, scale))) {
            // The stream ends with the preamble or inside the known start: a transmission, but nothing of its data.
            none.found = true;
            none.frame.rateFactor = ratio;
            // Only the start of the preamble is known, roughly (to a detection block); its data would follow 1 s on.
            none.frame.time = static_cast<double>(std::max<std::int64_t>(candidate.runStart, 0)) / kRate;
            none.frame.dataTime = none.frame.time + kPreambleSamples * scale / kRate;
            none.frame.symbolsReceived = 0;
            none.frame.esN0Db = 0.0;
            none.endSample = available;
        }
        return none;
    };
    std::optional<EchoCanceller> canceller; // made when the first echo pass or the room needs it
    const auto ensureCanceller = [&]() -> EchoCanceller& {
        if (!canceller) {
            canceller.emplace(samples.subspan(static_cast<std::size_t>(windowStart - first),
                                              static_cast<std::size_t>(windowEnd - windowStart)),
                              windowStart, ratio);
        }
        return *canceller;
    };
    // The data start that the preamble's onset tells, for a room's decisions with feedback (made when first needed).
    std::optional<std::optional<std::int64_t>> onsetStart;
    const auto startFromOnset = [&]() -> std::optional<std::int64_t> {
        if (!onsetStart) {
            const std::optional<std::int64_t> onset = FindPreambleOnset(samples, first, candidate.runStart, ratio);
            const std::int64_t start = onset ? *onset + Round(kPreambleSamples * scale) + kOnsetStartLate : 0;
            // The data start lies after the preamble's steady part, and not far after the search range (the window
            // holds the longest frame from there).
            onsetStart =
                onset && start > preambleB && start < candidate.preambleEnd + kSearchAfter + 2 * kToneSymbols[0].samples
                    ? std::optional<std::int64_t>(start)
                    : std::nullopt;
        }
        return *onsetStart;
    };
    const std::optional<Timing> timing =
        AcquireTiming(sums_, candidate.preambleEnd, preambleA, preambleB, ratio, KnownStartNeeded::kRoomFew);
    // A known start that a room's tail hides from the slot comparisons: only the decisions with feedback, and a
    // frame only with a good check code. Also where the window looks cut: the tail lengthens the preamble's run, so a
    // stream that ends soon after the transmission ends before the window reaches its full length from there; the
    // decisions need only the frame itself, and fail where the window does not hold it.
    if (timing && timing->fewKnownMatches) {
        int tried = 0;
        if (std::optional<Attempt> room =
                DecideRoom(ensureCanceller, *timing, candidate, preambleA, preambleB, startFromOnset, tried)) {
            return *room;
        }
        return withoutStart();
    }
    if (!timing) {
        // A room's tail can fill the known start's slots past finding: the decisions with feedback from the data
        // start that the preamble's onset tells (where the window looks cut too, as above).
        const std::optional<std::int64_t> start = startFromOnset();
        if (start) {
            if (const std::optional<Timing> atOnset = TimingAtStart(sums_, *start, preambleA, preambleB, ratio)) {
                int tried = 0;
                if (std::optional<Attempt> room = DecideRoom(
                        ensureCanceller, *atOnset, candidate, preambleA, preambleB, [&] { return start; }, tried)) {
                    return *room;
                }
            }
        }
        return withoutStart();
    }
    attempt = DetectSequence(*timing, Repair::kFull);
    if (attempt.found && attempt.frame.checkGood) {
        return attempt;
    }
    // A codec may have lost the level of a few symbols, noise and all, where a tone taken at its level throughout
    // looks absent: decide again with every slot's level free to drop. Only when the check code fails, so a clean
    // channel pays nothing; the echo passes below take the tones at their level again.
    if (attempt.found && attempt.frame.symbolsReceived == kSymbolCount) {
        Timing levelFree = *timing;
        levelFree.levelMayDrop = true;
        Attempt again = DetectSequence(levelFree, Repair::kFull);
        if (again.found && again.frame.checkGood) {
            again.frame.candidatesTried += attempt.frame.candidatesTried;
            return again;
        }
        attempt.frame.candidatesTried += again.frame.candidatesTried;
    }
    // A room's tail fills the slots of the tones a symbol does not use far above the preamble's noise: decide
    // again with the noise the data shows. The echo passes below start from the first decision first: a double
    // echo's cancellation mends its errors more often than those of this one; then from this one.
    std::optional<Attempt> noisyAttempt; // that decision, where it was made and failed
    std::optional<Timing> noisyTiming;
    if (attempt.found && attempt.frame.symbolsReceived == kSymbolCount) {
        if (const std::optional<Timing> noisy =
                WithNoiseOfData(sums_, *timing, attempt.frame.symbols, attempt.starts)) {
            Attempt again = DetectSequence(*noisy, Repair::kFull);
            if (again.found && again.frame.checkGood) {
                again.frame.candidatesTried += attempt.frame.candidatesTried;
                return again;
            }
            attempt.frame.candidatesTried += again.frame.candidatesTried;
            if (again.found && again.frame.symbolsReceived == kSymbolCount) {
                noisyAttempt = std::move(again);
                noisyTiming = noisy;
            }
        }
    }
    // Echoes and room reverberation: learn the channel from the decisions, take away what it adds to each
    // symbol from the others, and decide again. Only when the check code fails, so a clean channel pays nothing.
    // The check-code repair tries single changes in every pass and pairs in the last only: every sequence tried
    // is another chance for noise to pass. A pass that does not end with a good check code is not reported: the
    // first decision stands.
    const auto cancel = [&](const Timing& from, const std::array<std::uint8_t, kSymbolCount>& symbols,
                            const std::vector<int>& starts) {
        return CancelEchoes(ensureCanceller(), from, symbols, starts, candidate, preambleA, preambleB);
    };
    int tried = attempt.frame.candidatesTried;
    // The echo passes and the list of alternatives from one decision; the frame when one ends with a good check code.
    const auto mend = [&](const Attempt& first, const Timing& firstTiming) -> std::optional<Attempt> {
        Attempt latest = first;
        Timing latestTiming = firstTiming;
        Timing alternativesTiming = firstTiming; // the data start that the alternatives' grid starts count from
        int passes = 0;
        for (int pass = 0; pass < kEchoPasses && latest.found && !latest.frame.checkGood &&
                           latest.frame.esN0Db >= kRepairMinEsN0Db && latest.frame.symbolsReceived == kSymbolCount;
             ++pass) {
            const std::array<std::uint8_t, kSymbolCount> learntSymbols = latest.frame.symbols;
            const std::vector<int> learntStarts = latest.starts;
            const std::int64_t learntStart = latestTiming.dataStart;
            const std::optional<Timing> cleaned = cancel(latestTiming, learntSymbols, learntStarts);
            if (!cleaned) {
                break;
            }
            latestTiming = *cleaned;
            const Repair repair = pass + 1 == kEchoPasses ? Repair::kFull : Repair::kSingles;
            latest = DetectSequence(latestTiming, repair);
            // What the cancellation left of a room's tail is noise the preamble does not show.
            if (latest.found && !latest.frame.checkGood && latest.frame.symbolsReceived == kSymbolCount) {
                if (const std::optional<Timing> noisy =
                        WithNoiseOfData(sums_, latestTiming, latest.frame.symbols, latest.starts)) {
                    tried += latest.frame.candidatesTried;
                    latestTiming = *noisy;
                    latest = DetectSequence(latestTiming, repair);
                }
            }
            alternativesTiming = latestTiming;
            ++passes;
            tried += latest.frame.candidatesTried;
            if (latest.found && latest.frame.checkGood) {
                latest.frame.echoesCancelled = true;
                latest.frame.candidatesTried = tried;
                return std::optional<Attempt>(std::move(latest));
            }
            // The same decisions at the same start as those the pass learnt from: every further pass of single
            // repairs would learn the same channel and decide the same again, so only the last one (with pairs) is
            // left.
            if (latest.found && latest.frame.symbols == learntSymbols && latest.starts == learntStarts &&
                latestTiming.dataStart == learntStart && pass + 2 < kEchoPasses) {
                pass = kEchoPasses - 2;
            }
        }
        // List decoding with the channel in the loop: a wrong decision spoils the cancellation on the slots its
        // echoes fall on, where single repairs then fail too. Each of the least certain alternatives of the last
        // pass is taken as the decision to learn the channel from and cancel with, and the frame decided again
        // (with single and pair repairs).
        if (passes > 0 && latest.found && !latest.frame.checkGood && latest.frame.symbolsReceived == kSymbolCount) {
            const std::vector<SymbolPath>& list = latest.alternatives;
            for (std::size_t i = 0; i < std::min<std::size_t>(list.size(), kEchoListSize); ++i) {
                std::array<std::uint8_t, kSymbolCount> symbols{};
                std::copy(list[i].symbols.begin(), list[i].symbols.end(), symbols.begin());
                const std::optional<Timing> cleaned = cancel(alternativesTiming, symbols, list[i].starts);
                if (!cleaned) {
                    continue;
                }
                Attempt trial = DetectSequence(*cleaned, Repair::kFull);
                tried += trial.frame.candidatesTried;
                if (trial.found && trial.frame.checkGood) {
                    trial.frame.echoesCancelled = true;
                    trial.frame.candidatesTried = tried;
                    return std::optional<Attempt>(std::move(trial));
                }
            }
        }
        return std::nullopt;
    };
    // A room whose tail is stronger than the direct sound leaves too many wrong decisions to learn its channel
    // from: decide one symbol after the other first (only where the known start shows a strong signal and the
    // channel learnt from it explains it). Before the echo passes: those try hundreds of sequences against the
    // check code, and in such a room one of them can fit it with a wrong frame, where these decisions try a few.
    if (attempt.found && attempt.frame.symbolsReceived == kSymbolCount) {
        if (std::optional<Attempt> room =
                DecideRoom(ensureCanceller, *timing, candidate, preambleA, preambleB, startFromOnset, tried)) {
            return *room;
        }
    }
    if (std::optional<Attempt> mended = mend(attempt, *timing)) {
        return *mended;
    }
    // A strong room's tail: the passes once more from the decision with the noise of the data, whose errors are
    // fewer there (a double echo's are mended more often from the first decision, so that one goes first). Only
    // where the known start shows a strong signal: in plain noise more sequences tried would only add chances of
    // a wrong frame that fits the check code.
    if (noisyAttempt && noisyAttempt->frame.symbols != attempt.frame.symbols &&
        timing->KnownEsN0Db() >= kSecondChainMinEsN0Db) {
        if (std::optional<Attempt> mended = mend(*noisyAttempt, *noisyTiming)) {
            return *mended;
        }
    }
    // A known start found only as echoes leave it makes a frame only with a good check code.
    if (timing->uncertainStart) {
        return withoutStart();
    }
    attempt.frame.candidatesTried = tried; // the first decision stands, after all that was tried to mend it
    return attempt;
}

std::optional<Timing> FrameDecoder::CancelEchoes(const EchoCanceller& canceller, const Timing& timing,
                                                 const std::array<std::uint8_t, kSymbolCount>& symbols,
                                                 const std::vector<int>& starts, const Candidate& candidate,
                                                 std::int64_t preambleA, std::int64_t preambleB) {
    const std::optional<std::vector<float>> cleaned = canceller.Cancel(timing, symbols, starts);
    if (!cleaned) {
        return std::nullopt;
    }
    sums_.Build(*cleaned, sums_.WindowStart(), sums_.WindowStart(), sums_.WindowEnd(), timing.ratio);
    return AcquireTiming(sums_, candidate.preambleEnd, preambleA, preambleB, timing.ratio);
}

std::optional<Attempt> FrameDecoder::DecideRoom(const std::function<const EchoCanceller&()>& makeCanceller,
                                                const Timing& timing, const Candidate& candidate,
                                                std::int64_t preambleA, std::int64_t preambleB,
                                                const std::function<std::optional<std::int64_t>()>& findOnsetStart,
                                                int& tried) {
    if (timing.KnownEsN0Db() < kSecondChainMinEsN0Db) {
        return std::nullopt;
    }
    const EchoCanceller& canceller = makeCanceller();
    // The frame of a decision with feedback from the data start of `from`, when it fits the check code; the decision
    // itself in `fed`.
    const auto decide = [&](const Timing& from, std::optional<FeedbackDecision>& fed) -> std::optional<Attempt> {
        fed = canceller.DecideWithFeedback(from);
        if (!fed) {
            return std::nullopt;
        }
        ++tried;
        const std::optional<Frame> decoded = FrameFromSymbols(fed->symbols);
        if (!decoded || !CheckCodeGood(*decoded)) {
            return std::nullopt;
        }
        Attempt attempt;
        attempt.found = true;
        DecodedFrame& frame = attempt.frame;
        frame.rateFactor = from.ratio;
        frame.dataTime = static_cast<double>(from.dataStart) / kRate;
        frame.time = std::max(0.0, static_cast<double>(from.dataStart) - kPreambleSamples * from.scale) / kRate;
        frame.esN0Db = EstimateEsN0(sums_, from, SymbolPath{{fed->symbols.begin(), fed->symbols.end()}, fed->starts});
        frame.bytes = *decoded;
        frame.checkGood = true;
        frame.echoesCancelled = true;
        frame.candidatesTried = tried;
        std::copy(fed->symbols.begin(), fed->symbols.end(), frame.symbols.begin());
        attempt.starts = fed->starts;
        attempt.endSample = from.SampleAt(
            static_cast<double>(fed->starts.back() * kGrid + kToneSymbols[fed->symbols.back()].samples + kTailSamples));
        return attempt;
    };
    std::optional<FeedbackDecision> fed;
    if (std::optional<Attempt> found = decide(timing, fed)) {
        return found;
    }
    if (fed) {
        // The room's tail taken away as those decisions show it, then the frame decided and repaired as usual.
        if (const std::optional<std::vector<float>> cleaned = canceller.CancelRoom(timing, fed->symbols, fed->starts)) {
            sums_.Build(*cleaned, sums_.WindowStart(), sums_.WindowStart(), sums_.WindowEnd(), timing.ratio);
            if (const std::optional<Timing> roomTiming =
                    AcquireTiming(sums_, candidate.preambleEnd, preambleA, preambleB, timing.ratio)) {
                Attempt trial = DetectSequence(*roomTiming, Repair::kFull);
                tried += trial.frame.candidatesTried;
                if (trial.found && trial.frame.checkGood) {
                    trial.frame.candidatesTried = tried;
                    trial.frame.echoesCancelled = true;
                    return trial;
                }
            }
        }
    }
    // A room's tail can make the known start match best a symbol or two late, or early: the decisions with feedback
    // from the data start that the preamble's onset tells, where it lies elsewhere; without it, from two symbols
    // earlier and later (the known start alternates 0 and 2). Each to its check code only.
    std::vector<std::int64_t> otherStarts;
    if (const std::optional<std::int64_t> onsetStart = findOnsetStart()) {
        if (std::abs(*onsetStart - timing.dataStart) > kOnsetStartAgrees) {
            otherStarts.push_back(*onsetStart);
        }
    } else {
        for (const double symbols : {-1.0, 1.0}) {
            otherStarts.push_back(timing.dataStart +
                                  Round(symbols * (kToneSymbols[0].samples + kToneSymbols[2].samples) * timing.scale));
        }
    }
    for (const std::int64_t start : otherStarts) {
        Timing moved = timing;
        moved.dataStart = start;
        std::optional<FeedbackDecision> otherFed;
        if (std::optional<Attempt> attempt = decide(moved, otherFed)) {
            return attempt;
        }
    }
    return std::nullopt;
}

Attempt FrameDecoder::DecodeCut(const Timing& timing) const {
    Attempt attempt;
    const std::optional<SequenceDetector::CutPath> path = detector_.BestCutPath(sums_, timing);
    if (!path) {
        return attempt;
    }
    const int last = path->received - 1;
    DecodedFrame& frame = attempt.frame;
    attempt.found = true;
    frame.rateFactor = timing.ratio;
    frame.dataTime = static_cast<double>(timing.dataStart) / kRate;
    frame.time = std::max(0.0, static_cast<double>(timing.dataStart) - kPreambleSamples * timing.scale) / kRate;
    frame.symbolsReceived = path->received;
    std::copy(path->symbols.begin(), path->symbols.end(), frame.symbols.begin());
    // Bytes from the symbols received, as the encoding reads them: a 2 repeats the bit before it.
    int bit = -1;
    for (int k = 0; k <= last; ++k) {
        const std::uint8_t symbol = path->symbols[static_cast<std::size_t>(k)];
        bit = symbol == 2 ? bit : symbol;
        if (bit > 0 && (k / 8 + 1) * 8 <= last + 1) {
            frame.bytes[static_cast<std::size_t>(k / 8)] |= static_cast<std::uint8_t>(1u << (7 - k % 8));
        }
    }
    attempt.endSample = sums_.WindowEnd();
    return attempt;
}

Attempt FrameDecoder::DetectSequence(const Timing& timing, Repair repair) {
    Attempt attempt;
    detector_.Run(sums_, timing);
    // The most likely ending, with the closing tone after it.
    const std::optional<Ending> ending = detector_.BestEnding();
    if (!ending) {
        return DecodeCut(timing); // the stream ends inside the frame
    }
    const SymbolPath decision = detector_.Backtrack(kSymbolCount - 1, ending->value, ending->start);
    const auto& symbols = decision.symbols;
    attempt.starts = decision.starts;

    DecodedFrame& frame = attempt.frame;
    attempt.found = true;
    frame.rateFactor = timing.ratio;
    frame.dataTime = static_cast<double>(timing.dataStart) / kRate;
    frame.time = std::max(0.0, static_cast<double>(timing.dataStart) - kPreambleSamples * timing.scale) / kRate;
    frame.esN0Db = EstimateEsN0(sums_, timing, decision);
    const auto decoded = FrameFromSymbols(symbols);
    frame.bytes = decoded.value_or(Frame{});
    frame.checkGood = decoded.has_value() && CheckCodeGood(*decoded);
    std::copy(symbols.begin(), symbols.end(), frame.symbols.begin());
    attempt.endSample = timing.SampleAt(
        static_cast<double>((decision.starts.back() + kGridLength[symbols.back()]) * kGrid + kTailSamples));

    if (frame.checkGood || frame.esN0Db < kRepairMinEsN0Db || repair == Repair::kNone) {
        return attempt;
    }
    detector_.RunBackward();
    const std::vector<Alternative> distinct = LeastCertain(detector_.Alternatives(decision, ending->score));
    for (const Alternative& alternative : distinct) {
        attempt.alternatives.push_back(alternative.path);
    }
    const RepairOutcome repaired = RepairByCheckCode(symbols, distinct, repair);
    frame.candidatesTried += repaired.tried;
    if (repaired.frame) {
        frame.bytes = *repaired.frame;
        frame.checkGood = true;
        frame.repairedSymbols = repaired.changed;
        std::copy(repaired.symbols.begin(), repaired.symbols.end(), frame.symbols.begin());
    }
    return attempt;
}

} // namespace velmar::receiver
