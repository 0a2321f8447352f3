// Watching a sound input's level: peak and RMS per quarter second, and notices of clipping and of silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmar {

// The level of one quarter second of input.
struct LevelBlock {
    double endTime = 0.0;    // seconds from the start of the input to the end of the block
    double peakDbfs = 0.0;   // the largest sample against full scale (32768); -infinity for a block of zeros
    double rmsDbfs = 0.0;    // the root mean square against full scale; -infinity for a block of zeros
    std::size_t clipped = 0; // samples at full scale (32767 or -32768)
};

// Something about the input worth telling the operator.
struct InputNotice {
    enum class Kind {
        Clipping,  // samples at full scale: `clipped` of them in the `seconds` up to `time`
        Silence,   // no sound above kSilenceDbfs since `time`, for `seconds` (kSilenceSeconds) so far
        SoundBack, // sound again at `time` after `seconds` of silence
    };
    Kind kind = Kind::Clipping;
    double time = 0.0;
    double seconds = 0.0;
    std::size_t clipped = 0;
};

// Measures 16-bit samples at 16000 per second in blocks of a quarter second. Clipping is told at once and then at
// most every kClippingRepeatSeconds while it goes on, with the count since the last notice; silence (every sample
// at or below kSilenceDbfs) once it has lasted kSilenceSeconds, and again when sound returns. Times count samples,
// not the clock, so the notices are the same for a recording and for the live input it was made from.
class InputLevel {
public:
    static constexpr std::size_t kBlockSamples = 4000;
    static constexpr double kSilenceDbfs = -60.0;
    static constexpr double kSilenceSeconds = 5.0;
    static constexpr double kClippingRepeatSeconds = 5.0;

    void Add(std::span<const std::int16_t> samples);
    // The blocks completed since the last call, oldest first.
    std::vector<LevelBlock> TakeBlocks();
    // The notices since the last call, oldest first.
    std::vector<InputNotice> TakeNotices();

private:
    void FinishBlock();

    std::uint64_t samples_ = 0; // samples added, ever
    // The block being measured.
    std::size_t blockCount_ = 0;
    int blockPeak_ = 0;
    double blockSquares_ = 0.0;
    std::size_t blockClipped_ = 0;
    // Clipping not told yet, and when it was told last.
    std::size_t pendingClipped_ = 0;
    double pendingSince_ = 0.0;
    double lastClippingNotice_ = -1.0;
    // Where the silence going on began (the end of the last block with sound), and whether it was told.
    double silentSince_ = 0.0;
    bool silenceTold_ = false;
    std::vector<LevelBlock> blocks_;
    std::vector<InputNotice> notices_;
};

} // namespace velmar
