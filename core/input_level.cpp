// The level meter of a sound input: per-block peak, RMS and clipped samples, and the notices drawn from them.
#include "input_level.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace velmar {

namespace {

constexpr double kFullScale = 32768.0;
constexpr double kRate = 16000.0;

double Dbfs(double amplitude) {
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude / kFullScale) : -std::numeric_limits<double>::infinity();
}

} // namespace

void InputLevel::Add(std::span<const std::int16_t> samples) {
    for (const std::int16_t sample : samples) {
        // Widening to int lets -32768 give 32768, which an int16 cannot hold.
        const int magnitude = std::abs(int{sample});
        blockPeak_ = std::max(blockPeak_, magnitude);
        blockSquares_ += double(sample) * double(sample);
        blockClipped_ += sample == 32767 || sample == -32768 ? 1 : 0;
        ++samples_;
        // A block closes after exactly 4000 samples, even in the middle of a span; the rest of the
        // span starts the next block.
        if (++blockCount_ == kBlockSamples) {
            FinishBlock();
        }
    }
}

void InputLevel::FinishBlock() {
    // Times come from the sample count: the block ending at sample 8000 spans 0.25 to 0.5 s.
    const double end = double(samples_) / kRate;
    const double start = end - double(kBlockSamples) / kRate;
    const LevelBlock block{end, Dbfs(blockPeak_), Dbfs(std::sqrt(blockSquares_ / double(kBlockSamples))),
                           blockClipped_};
    blocks_.push_back(block);
    blockCount_ = 0;
    blockPeak_ = 0;
    blockSquares_ = 0.0;
    blockClipped_ = 0;

    if (block.clipped > 0) {
        if (pendingClipped_ == 0) {
            pendingSince_ = start;
        }
        pendingClipped_ += block.clipped;
    }
    // Clipping is told at the end of its first block. Later clipping accumulates until 5 s after
    // the last notice, so after a notice at 0.25 s the next comes no sooner than 5.25 s.
    if (pendingClipped_ > 0 && (lastClippingNotice_ < 0.0 || end - lastClippingNotice_ >= kClippingRepeatSeconds)) {
        notices_.push_back({InputNotice::Kind::Clipping, end, end - pendingSince_, pendingClipped_});
        pendingClipped_ = 0;
        lastClippingNotice_ = end;
    }

    // A peak of 32 is about -60.2 dBFS and counts as silent, while 33 does not; an all-zero block
    // gives -infinity, which is silent too.
    const bool silent = block.peakDbfs <= kSilenceDbfs;
    if (!silent) {
        if (silenceTold_) {
            notices_.push_back({InputNotice::Kind::SoundBack, start, start - silentSince_, 0});
        }
        silenceTold_ = false;
        // Each block with sound moves the silence start to its end, so a Silence notice needs 5 s
        // of silent blocks after the last sound.
        silentSince_ = end;
    } else if (!silenceTold_ && end - silentSince_ >= kSilenceSeconds) {
        notices_.push_back({InputNotice::Kind::Silence, silentSince_, end - silentSince_, 0});
        silenceTold_ = true;
    }
}

std::vector<LevelBlock> InputLevel::TakeBlocks() {
    return std::exchange(blocks_, {});
}

std::vector<InputNotice> InputLevel::TakeNotices() {
    return std::exchange(notices_, {});
}

} // namespace velmar
