// The receiver of one channel: input filter, preamble detection and frame decoding over a stream of samples,
// with a bounded history.
#pragma once

#include "demodulator.hpp"
#include "frame_decoder.hpp"
#include "input_filter.hpp"
#include "preamble_detector.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

namespace velmar::receiver {

class StreamDecoder {
public:
    // The filters run over the whole piece with their state in local copies (registers), which is what makes
    // the scan fast; sample by sample the result is the same as filtering, detecting and decoding in turn.
    void Push(std::span<const float> samples);
    // Pieces of one length to two channels at once: their input filters run side by side.
    static void PushTwo(StreamDecoder& first, StreamDecoder& second, std::span<const float> a,
                        std::span<const float> b);
    void Finish();
    std::vector<DecodedFrame> TakeFrames() { return std::exchange(frames_, {}); }

    // What the channels of one recording need to decode together (MultiChannelDemodulator): candidates wait
    // until the caller decodes or skips them.
    void SetDecodingDeferred() { deferred_ = true; }
    // Ends the stream for detection alone: a preamble still running is a candidate.
    void EndDetection();
    const std::deque<Candidate>& Pending() const { return pending_; }
    // Decodes the first pending candidate; true when it gave a frame with a good check code, whose end goes to
    // `endSample`.
    bool DecodeFirst(std::int64_t& endSample);
    // Takes the first pending candidate away as decoded elsewhere: the transmission ended at `endSample`.
    void SkipFirst(std::int64_t endSample) {
        pending_.pop_front();
        SkipTo(endSample);
    }
    // A transmission that this channel decoded in vain was decoded elsewhere and ended at `endSample`.
    void SkipTo(std::int64_t endSample) { SkipUntil(std::max(skipUntil_, endSample)); }
    // The absolute sample after the last one pushed.
    std::int64_t End() const { return bufferStart_ + static_cast<std::int64_t>(buffer_.size()); }

private:
    // Non-finite samples are silence; huge ones are limited so that energies stay finite.
    void Limit(std::span<const float> samples);
    // Detection and, unless deferred, decoding over the filtered piece.
    void Scan();
    void DecodePending();
    void SkipUntil(std::int64_t endSample);
    void Trim();

    InputFilter input_;
    std::vector<float> filtered_; // the piece being pushed, through input_
    std::vector<float> buffer_;
    std::int64_t bufferStart_ = 0;
    PreambleDetector detector_;
    bool deferred_ = false; // candidates are decoded by the caller
    std::int64_t skipUntil_ = -1;
    std::deque<Candidate> pending_;
    FrameDecoder decoder_;
    std::vector<DecodedFrame> frames_;
};

} // namespace velmar::receiver
