// Sample-rate conversion to 16000 samples per second by a polyphase filter for rates in a simple ratio to it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmar {

// Converts one channel from `inputRate` to 16000 samples per second, streaming. The ratio 16000 / inputRate in
// lowest terms is L / M; the input is (conceptually) raised L times, filtered and every M-th sample kept, which
// a table of L filter phases does without the raised signal. Flat (within 0.01 dB) up to 0.15 of the lower of
// the two rates (2.4 kHz for recordings at 16 kHz or more); what would fold back below that is attenuated by
// 80 dB or more; above, the output may hold folded sound (the decoder's own filter keeps only 250..1300 Hz).
// No delay: output sample n is the input at time n / 16000.
class RateConverter {
public:
    // False when the table of phases would be unreasonably large (a rate in no simple ratio to 16000).
    static bool Supports(int inputRate);

    explicit RateConverter(int inputRate);

    // Appends to `output` what `input` completes; `last` flushes the end of the stream.
    void Process(std::span<const float> input, bool last, std::vector<float>& output);

private:
    std::int64_t up_ = 1;   // L
    std::int64_t down_ = 1; // M
    int taps_ = 0;          // per phase, a multiple of 4
    std::int64_t delay_ = 0;
    std::vector<float> phases_; // L rows of taps_ coefficients, each row reversed to run over ascending input
    std::vector<float> history_;
    std::int64_t historyStart_ = 0; // input index of history_[0]; the stream is preceded by zeros
    std::int64_t received_ = 0;     // input samples so far
    std::int64_t produced_ = 0;     // output samples so far
    bool ended_ = false;
};

} // namespace velmar
