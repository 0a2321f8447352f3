// The receiver of one channel.
#include "stream_decoder.hpp"

#include <algorithm>
#include <cmath>

namespace velmar::receiver {

void StreamDecoder::Push(std::span<const float> samples) {
    Limit(samples);
    input_.Run(filtered_, filtered_.data());
    Scan();
}

void StreamDecoder::PushTwo(StreamDecoder& first, StreamDecoder& second, std::span<const float> a,
                            std::span<const float> b) {
    first.Limit(a);
    second.Limit(b);
    InputFilter::RunTwo({&first.input_, &second.input_}, {first.filtered_.data(), second.filtered_.data()}, a.size(),
                        {first.filtered_.data(), second.filtered_.data()});
    first.Scan();
    second.Scan();
}

void StreamDecoder::Limit(std::span<const float> samples) {
    filtered_.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float raw = samples[i];
        filtered_[i] = std::isfinite(raw) ? std::clamp(raw, -1e6f, 1e6f) : 0.0f;
    }
}

void StreamDecoder::Scan() {
    for (std::size_t at = 0; at < filtered_.size();) {
        // Up to the end of the detection block, or to the sample that completes the next pending transmission.
        std::size_t stop = std::min(filtered_.size(), at + static_cast<std::size_t>(detector_.BlockRemaining()));
        if (!deferred_ && !pending_.empty()) {
            const std::int64_t due = pending_.front().preambleEnd + kSamplesAfter - End();
            stop = std::min(stop, at + static_cast<std::size_t>(std::max<std::int64_t>(due, 1)));
        }
        buffer_.insert(buffer_.end(), filtered_.begin() + static_cast<std::ptrdiff_t>(at),
                       filtered_.begin() + static_cast<std::ptrdiff_t>(stop));
        if (const auto candidate = detector_.Push(std::span(filtered_).subspan(at, stop - at), End(), skipUntil_)) {
            pending_.push_back(*candidate);
        }
        at = stop;
        if (!deferred_ && !pending_.empty() && End() >= pending_.front().preambleEnd + kSamplesAfter) {
            DecodePending();
        }
    }
    Trim();
}

void StreamDecoder::Finish() {
    EndDetection();
    while (!pending_.empty()) {
        DecodePending();
    }
}

void StreamDecoder::EndDetection() {
    if (const auto candidate = detector_.Finish()) {
        pending_.push_back(*candidate);
    }
}

bool StreamDecoder::DecodeFirst(std::int64_t& endSample) {
    const std::size_t before = frames_.size();
    DecodePending();
    if (frames_.size() == before || !frames_.back().checkGood) {
        return false;
    }
    endSample = skipUntil_;
    return true;
}

void StreamDecoder::DecodePending() {
    const Candidate candidate = pending_.front();
    pending_.pop_front();
    if (candidate.preambleEnd <= skipUntil_) {
        return;
    }
    const Attempt attempt = decoder_.Decode(buffer_, bufferStart_, candidate);
    if (!attempt.found) {
        return;
    }
    // A stream that ends with 615 Hz and nothing after is reported as a cut transmission only when that tone
    // began after the last transmission (not its closing tone) and lasted at least half a preamble.
    if (attempt.frame.symbolsReceived == 0 &&
        (candidate.runStart < skipUntil_ || candidate.preambleEnd - candidate.runStart < kPreambleSamples / 2)) {
        return;
    }
    frames_.push_back(attempt.frame);
    SkipUntil(attempt.endSample);
}

// The closing tone and anything that overlapped a transmission that ends there are not a new one. That
// includes a run that began inside it but ended after it: the 200 ms windows trail the signal, so the closing
// tone (with the last symbols, when they are mostly 615 Hz) can end its run up to a window and the bridged gap
// after the transmission, and decoded as a preamble it took the noise after it for a frame now and then, whose
// own end then hid the next transmission. A run of a later transmission has its first window end after it.
void StreamDecoder::SkipUntil(std::int64_t endSample) {
    skipUntil_ = endSample;
    detector_.ForgetRunBefore(skipUntil_);
    while (!pending_.empty() &&
           (pending_.front().preambleEnd <= skipUntil_ || pending_.front().runStart + kRunStartLead < skipUntil_)) {
        pending_.pop_front();
    }
}

void StreamDecoder::Trim() {
    if (buffer_.size() < 2 * static_cast<std::size_t>(kHistory)) {
        return;
    }
    std::int64_t keepFrom = End() - kHistory;
    if (!pending_.empty()) {
        keepFrom = std::min(keepFrom, pending_.front().preambleEnd - kSearchBefore - 2 * kSampleRate);
    }
    const std::int64_t drop =
        std::clamp<std::int64_t>(keepFrom - bufferStart_, 0, static_cast<std::int64_t>(buffer_.size()));
    buffer_.erase(buffer_.begin(), buffer_.begin() + drop);
    bufferStart_ += drop;
}

} // namespace velmar::receiver
